#pragma once
// The per-user settings store: company key, application key, section,
// entry. On Linux this is the INI file
// $XDG_CONFIG_HOME/<company>/<application>.conf with one [section] group.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Integers are read as signed 32-bit; a stored value that is not a number
// (or does not fit) reads as absent and gives |defaultValue|.
int GetProfileInt(std::wstring_view section, std::wstring_view entry, int defaultValue);
std::wstring GetProfileString(std::wstring_view section, std::wstring_view entry, std::wstring_view defaultValue);
// Every entry of |section| with its value as text, in the file's key order.
// A value the INI reader split at its commas comes back whole, so a message
// about it can quote it as the user wrote it ("1,03*x").
std::vector<std::pair<std::wstring, std::wstring>> GetProfileSection(std::wstring_view section);
// Write and flush at once. Return false when the store could not be written.
// The file never ends up readable by more users than before the write.
bool WriteProfileInt(std::wstring_view section, std::wstring_view entry, int value);
bool WriteProfileString(std::wstring_view section, std::wstring_view entry, std::wstring_view value);

// Where the store lives, for messages and the README's sake.
std::wstring SettingsFilePath();

// True when the store's file holds a non-empty entry named |secretKey| in
// any section and its mode lets the group or others read it.
bool SettingsFileExposesPassword(std::wstring_view secretKey);

} // namespace platform

namespace platform {
// Tests: keep the store in |folder| instead of the user's real one.
void SetSettingsFolderForTesting(const std::wstring& folder);
} // namespace platform
