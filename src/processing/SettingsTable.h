#pragma once
// Every setting the receiver reads, in one table: its section and key in the
// settings file, its type, its default and the range a number may take. No
// other file names a section or a key; scripts/check-layers holds the
// sources to that. Plain data, so every layer may include it.
//
// What a value outside its range does is the reader's affair (MQTT stays
// off, the history keeps its default, ...); the range itself is here, so
// the check and the message that names it cannot disagree.

#include <climits>
#include <string_view>

namespace processing {

enum class SettingType {
  Number, // a whole number; one that is not a number reads as absent
  Switch, // a number: 0 off, anything else on
  Text,
  Path,   // a file's path; a default is below the user's home folder
};

struct Setting {
  std::wstring_view section;
  std::wstring_view key;
  SettingType type;
  int number = 0;                // the default of a Number or a Switch
  std::wstring_view text = {};   // the default of a Text or a Path
  int lowest = INT_MIN;          // a Number's range, both ends included
  int highest = INT_MAX;
  bool secret = false;           // the file must not be readable by others while it holds one
};

namespace settings {

// [Vantrel]: the window's own entries. It reads them when it opens and
// writes them from its buttons.
inline constexpr Setting OutputPath{L"Vantrel", L"DefaultPath", SettingType::Path, 0, L"WeatherDisplay/ws1001.json"};
inline constexpr Setting StationPort{L"Vantrel", L"DefaultPort", SettingType::Number, 85};
inline constexpr Setting RefreshSeconds{L"Vantrel", L"DefaultRate", SettingType::Number, 5};
inline constexpr Setting SaveLog{L"Vantrel", L"SaveLog", SettingType::Switch, 0};

// [Forward]: targets separated by blanks.
inline constexpr Setting ForwardTargets{L"Forward", L"Targets", SettingType::Text};
inline constexpr Setting ForwardVerbose{L"Forward", L"Verbose", SettingType::Switch, 0};

// [Mqtt]: nothing of MQTT runs without a Host.
inline constexpr Setting MqttHost{L"Mqtt", L"Host", SettingType::Text};
inline constexpr Setting MqttPort{L"Mqtt", L"Port", SettingType::Number, 1883, {}, 1, 65535};
inline constexpr Setting MqttUser{L"Mqtt", L"User", SettingType::Text};
inline constexpr Setting MqttPassword{L"Mqtt", L"Password", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};
inline constexpr Setting MqttTls{L"Mqtt", L"Tls", SettingType::Switch, 0};
inline constexpr Setting MqttCaFile{L"Mqtt", L"CaFile", SettingType::Path};
inline constexpr Setting MqttTopic{L"Mqtt", L"Topic", SettingType::Text, 0, L"vantrel"};
inline constexpr Setting MqttDiscovery{L"Mqtt", L"Discovery", SettingType::Switch, 1};
inline constexpr Setting MqttDiscoveryPrefix{L"Mqtt", L"DiscoveryPrefix", SettingType::Text, 0, L"homeassistant"};
inline constexpr Setting MqttExpireAfter{L"Mqtt", L"ExpireAfter", SettingType::Number, 600, {}, 0, INT_MAX};
inline constexpr Setting MqttLegacyDiscovery{L"Mqtt", L"LegacyDiscovery", SettingType::Switch, 0};

// [History]
inline constexpr Setting HistoryEnabled{L"History", L"Enabled", SettingType::Switch, 1};
inline constexpr Setting HistoryKeepDays{L"History", L"KeepDays", SettingType::Number, 30, {}, 1, 36500};

// [Web]: the page; port 0 turns it off.
inline constexpr Setting WebPort{L"Web", L"Port", SettingType::Number, 8085, {}, 0, 65535};
inline constexpr Setting WebAddress{L"Web", L"Address", SettingType::Text};
// /metrics on the page's port, for Prometheus; 0: that path is not served.
inline constexpr Setting WebMetrics{L"Web", L"Metrics", SettingType::Switch, 1};

// [Influx]: nothing of InfluxDB runs without a Url. Database (with User
// and Password) writes to a 1.x server, Org and Bucket (with Token) to 2.x.
inline constexpr Setting InfluxUrl{L"Influx", L"Url", SettingType::Text};
inline constexpr Setting InfluxDatabase{L"Influx", L"Database", SettingType::Text};
inline constexpr Setting InfluxUser{L"Influx", L"User", SettingType::Text};
inline constexpr Setting InfluxPassword{L"Influx", L"Password", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};
inline constexpr Setting InfluxOrg{L"Influx", L"Org", SettingType::Text};
inline constexpr Setting InfluxBucket{L"Influx", L"Bucket", SettingType::Text};
inline constexpr Setting InfluxToken{L"Influx", L"Token", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};

// [Ecowitt]: the station of an upload in Ecowitt form, which carries no ID.
inline constexpr Setting EcowittStationId{L"Ecowitt", L"StationId", SettingType::Text};

// [Calibrate] and [Quality]: besides ApplyToFiles, one entry per reading,
// under its name in the table of readings (Readings.h), read whole and
// checked by ReadQualityRules ("temperature=-0.8", "temperature.step=10").
inline constexpr Setting CalibrateApplyToFiles{L"Calibrate", L"ApplyToFiles", SettingType::Switch, 0};
inline constexpr std::wstring_view CalibrateSection = CalibrateApplyToFiles.section;
inline constexpr std::wstring_view QualitySection = L"Quality";

// [Labels]: the owner's names of readings, one a line under the reading's
// name in the table of readings (temperature_1=Greenhouse); text, none by
// default. Its keys are the readings' own, so the section stands alone.
inline constexpr std::wstring_view LabelsSection = L"Labels";

inline constexpr const Setting* All[] = {
    &OutputPath,      &StationPort,     &RefreshSeconds,  &SaveLog,
    &ForwardTargets,  &ForwardVerbose,
    &MqttHost,        &MqttPort,        &MqttUser,        &MqttPassword,
    &MqttTls,         &MqttCaFile,      &MqttTopic,       &MqttDiscovery,
    &MqttDiscoveryPrefix, &MqttExpireAfter, &MqttLegacyDiscovery,
    &HistoryEnabled,  &HistoryKeepDays,
    &WebPort,         &WebAddress,      &WebMetrics,
    &InfluxUrl,       &InfluxDatabase,  &InfluxUser,      &InfluxPassword,
    &InfluxOrg,       &InfluxBucket,    &InfluxToken,
    &EcowittStationId,
    &CalibrateApplyToFiles,
};

} // namespace settings

} // namespace processing
