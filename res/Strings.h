#pragma once
// The string table and the names of the settings store.

namespace res {

// String 103: shown when the socket layer cannot start.
inline constexpr const wchar_t* SocketsInitFailedText = L"Error de inicializaci\u00f3n de Windows Sockets.";

// Company key of the per-user settings store: the folder (the registry key
// on Windows) the settings live under.
inline constexpr const wchar_t* CompanyKey = L"Aplicaciones generadas con el Asistente para aplicaciones local";
// The settings store's section for every entry of the receiver.
inline constexpr const wchar_t* SettingsSection = L"Vantrel";

} // namespace res
