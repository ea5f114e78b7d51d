#pragma once
// The string table and the version resource.

namespace res {

// String 103: shown when the socket layer cannot start.
inline constexpr const wchar_t* SocketsInitFailedText = L"Error de inicializaci\u00f3n de Windows Sockets.";

inline constexpr const wchar_t* FileDescription = L"Vantrel";
inline constexpr const wchar_t* InternalName = L"Vantrel.exe";
inline constexpr const wchar_t* ProductVersion = L"1.0.0.1";
inline constexpr int VersionParts[4] = {1, 0, 0, 1};

} // namespace res
