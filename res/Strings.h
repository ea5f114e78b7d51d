#pragma once
// The texts the receiver shows or prints, and the names of the settings
// store. Texts in Catalan and Spanish are the program's own and stay as
// they are.

namespace res {

// Company key of the per-user settings store: the folder (the registry key
// on Windows) the settings live under.
inline constexpr const wchar_t* CompanyKey = L"Aplicaciones generadas con el Asistente para aplicaciones local";

// The status line.
inline constexpr const wchar_t* StatusStarting = L"Idel...";
inline constexpr const wchar_t* StatusListeningFormat = L"Escoltant en el port %lld..."; // the port
// Nothing listens: the first and the last port tried, then ": " and the
// system's reason when one is known.
inline constexpr const wchar_t* StatusNoPortFormat = L"No s'ha pogut escoltar en cap port del %lld al %lld";
inline constexpr const wchar_t* StatusConnected = L"Connected: "; // + the local address
// Inserted into the output path when the listener had to fall back.
inline constexpr const wchar_t* PortSuffixFormat = L"_p%lld";

// Message boxes.
inline constexpr const wchar_t* SavingLogMessage = L"Guardando log: "; // + the log file's name
inline constexpr const wchar_t* NotSavingLogMessage = L"NO guardando log";
inline constexpr const wchar_t* EnterIntegerMessage = L"Please enter an integer.";

// Standard error.
inline constexpr const wchar_t* CreatedFolderLine = L"Created the folder for the files: ";
inline constexpr const wchar_t* CannotCreateFolderLine = L"Cannot create the folder for the files, "; // folder: why
inline constexpr const wchar_t* CannotWriteLine = L"Vantrel: cannot write ";                      // path: why
inline constexpr const wchar_t* SinkFailedLine = L"Vantrel: an outbound integration failed: ";
inline constexpr const wchar_t* SignalLineStart = L"Vantrel: ";
inline constexpr const wchar_t* SignalLineEnd = L" received, ending"; // after the signal's name

// What --help says about the program, then where its settings are.
inline constexpr const wchar_t* HelpDescription =
    L"Receives the uploads of a Wi-Fi weather station (Weather Underground protocol) on TCP\n"
    L"port 85 or the one in the settings, answers the station and writes the readings to\n"
    L"~/WeatherDisplay/ws1001.json and ws1001.json.csv unless the settings name another path.\n";
inline constexpr const wchar_t* HelpSettingsStart = L"Settings: ~/.config/"; // + the company key
inline constexpr const wchar_t* HelpSettingsEnd = L"/vantrel.conf\nMore in vantrel(1).";

} // namespace res
