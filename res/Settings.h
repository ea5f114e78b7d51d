#pragma once
// Every entry of the settings section (res::SettingsSection): its key, its
// type and its default, in one table. The dialog loads them at start; the
// command buttons write them.

namespace res {

struct IntSetting {
  const wchar_t* key;
  int defaultValue;
};

struct PathSetting {
  const wchar_t* key;
  // The default, below the user's home folder.
  const wchar_t* defaultBelowHome;
};

inline constexpr PathSetting OutputPathSetting = {L"DefaultPath", L"WeatherDisplay/ws1001.json"};
inline constexpr IntSetting PortSetting = {L"DefaultPort", 85};
inline constexpr IntSetting RefreshSecondsSetting = {L"DefaultRate", 5};
// Any stored value other than 0 switches logging on.
inline constexpr IntSetting SaveLogSetting = {L"SaveLog", 0};

} // namespace res
