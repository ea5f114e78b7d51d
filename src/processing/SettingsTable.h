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
// The hour local time the day of the records and the reports starts at (9
// for the meteorological day); a month and a year start at that hour too.
inline constexpr Setting HistoryDayStart{L"History", L"DayStart", SettingType::Number, 0, {}, 0, 23};

// [Reports]: the climate summaries. Units "metric" or "imperial"; the
// degree-day bases in the report's units, text since a number here is
// whole; empty: 18.3 (°C) or 65 (°F).
inline constexpr Setting ReportsUnits{L"Reports", L"Units", SettingType::Text, 0, L"metric"};
inline constexpr Setting ReportsHeatingBase{L"Reports", L"HeatingBase", SettingType::Text};
inline constexpr Setting ReportsCoolingBase{L"Reports", L"CoolingBase", SettingType::Text};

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

// [Station]: the station's place, for the services that want a position
// (CWOP, AWEKAS). Latitude and Longitude in decimal degrees, north and east
// positive; Altitude in metres. Text, as a number here is whole.
inline constexpr Setting StationName{L"Station", L"Name", SettingType::Text};
inline constexpr Setting StationLatitude{L"Station", L"Latitude", SettingType::Text};
inline constexpr Setting StationLongitude{L"Station", L"Longitude", SettingType::Text};
inline constexpr Setting StationAltitude{L"Station", L"Altitude", SettingType::Text};

// The weather networks, each in its own protocol: a section runs when its
// credentials are set. Interval is in seconds; its lowest is the least the
// service allows (a smaller one is raised to it). Url points the service at
// another address that speaks the same protocol.
inline constexpr Setting ServicesVerbose{L"Services", L"Verbose", SettingType::Switch, 0};

inline constexpr Setting WundergroundStation{L"Wunderground", L"Station", SettingType::Text};
inline constexpr Setting WundergroundKey{L"Wunderground", L"Key", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};
inline constexpr Setting WundergroundInterval{L"Wunderground", L"Interval", SettingType::Number, 0, {}, 0, INT_MAX};
inline constexpr Setting WundergroundUrl{L"Wunderground", L"Url", SettingType::Text, 0,
    L"https://rtupdate.wunderground.com/weatherstation/updateweatherstation.php"};

inline constexpr Setting WindyStation{L"Windy", L"Station", SettingType::Text};
inline constexpr Setting WindyPassword{L"Windy", L"Password", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};
inline constexpr Setting WindyInterval{L"Windy", L"Interval", SettingType::Number, 300, {}, 300, INT_MAX};
inline constexpr Setting WindyUrl{L"Windy", L"Url", SettingType::Text, 0, L"https://wu.windy.com/wu"};

inline constexpr Setting PwsweatherStation{L"PWSweather", L"Station", SettingType::Text};
inline constexpr Setting PwsweatherKey{L"PWSweather", L"Key", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};
inline constexpr Setting PwsweatherInterval{L"PWSweather", L"Interval", SettingType::Number, 60, {}, 60, INT_MAX};
inline constexpr Setting PwsweatherUrl{L"PWSweather", L"Url", SettingType::Text, 0,
    L"https://www.pwsweather.com/pwsupdate/pwsupdate.php"};

inline constexpr Setting WowSite{L"WOW", L"Site", SettingType::Text};
inline constexpr Setting WowKey{L"WOW", L"Key", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};
inline constexpr Setting WowInterval{L"WOW", L"Interval", SettingType::Number, 300, {}, 60, INT_MAX};
inline constexpr Setting WowUrl{L"WOW", L"Url", SettingType::Text, 0, L"https://wow.metoffice.gov.uk/automaticreading"};

inline constexpr Setting AwekasUser{L"AWEKAS", L"User", SettingType::Text};
inline constexpr Setting AwekasPassword{L"AWEKAS", L"Password", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};
inline constexpr Setting AwekasInterval{L"AWEKAS", L"Interval", SettingType::Number, 300, {}, 300, INT_MAX};
inline constexpr Setting AwekasUrl{L"AWEKAS", L"Url", SettingType::Text, 0, L"https://data.awekas.at/eingabe_pruefung.php"};

// CWOP: APRS-IS over TCP; Server is host:port. A Passcode only for a ham
// call that has one (-1 otherwise); it is no secret of the owner's.
inline constexpr Setting CwopStation{L"CWOP", L"Station", SettingType::Text};
inline constexpr Setting CwopPasscode{L"CWOP", L"Passcode", SettingType::Text, 0, L"-1"};
inline constexpr Setting CwopInterval{L"CWOP", L"Interval", SettingType::Number, 600, {}, 300, INT_MAX};
inline constexpr Setting CwopServer{L"CWOP", L"Server", SettingType::Text, 0, L"cwop.aprs.net:14580"};

inline constexpr Setting WeathercloudId{L"Weathercloud", L"Id", SettingType::Text};
inline constexpr Setting WeathercloudKey{L"Weathercloud", L"Key", SettingType::Text, 0, {}, INT_MIN, INT_MAX, true};
inline constexpr Setting WeathercloudInterval{L"Weathercloud", L"Interval", SettingType::Number, 600, {}, 600,
                                              INT_MAX};
inline constexpr Setting WeathercloudUrl{L"Weathercloud", L"Url", SettingType::Text, 0,
    L"https://api.weathercloud.net/v01/set"};

inline constexpr Setting OpenWeatherMapStation{L"OpenWeatherMap", L"Station", SettingType::Text};
inline constexpr Setting OpenWeatherMapKey{L"OpenWeatherMap", L"Key", SettingType::Text, 0, {}, INT_MIN, INT_MAX,
                                           true};
inline constexpr Setting OpenWeatherMapInterval{L"OpenWeatherMap", L"Interval", SettingType::Number, 60, {}, 60,
                                                INT_MAX};
inline constexpr Setting OpenWeatherMapUrl{L"OpenWeatherMap", L"Url", SettingType::Text, 0,
    L"https://api.openweathermap.org/data/3.0/measurements"};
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
    &HistoryEnabled,  &HistoryKeepDays, &HistoryDayStart,
    &ReportsUnits,    &ReportsHeatingBase, &ReportsCoolingBase,
    &WebPort,         &WebAddress,      &WebMetrics,
    &InfluxUrl,       &InfluxDatabase,  &InfluxUser,      &InfluxPassword,
    &InfluxOrg,       &InfluxBucket,    &InfluxToken,
    &EcowittStationId,
    &StationName,     &StationLatitude, &StationLongitude, &StationAltitude,
    &ServicesVerbose,
    &WundergroundStation, &WundergroundKey, &WundergroundInterval, &WundergroundUrl,
    &WindyStation,    &WindyPassword,   &WindyInterval,   &WindyUrl,
    &PwsweatherStation, &PwsweatherKey, &PwsweatherInterval, &PwsweatherUrl,
    &WowSite,         &WowKey,          &WowInterval,     &WowUrl,
    &AwekasUser,      &AwekasPassword,  &AwekasInterval,  &AwekasUrl,
    &CwopStation,     &CwopPasscode,    &CwopInterval,    &CwopServer,
    &WeathercloudId,  &WeathercloudKey, &WeathercloudInterval, &WeathercloudUrl,
    &OpenWeatherMapStation, &OpenWeatherMapKey, &OpenWeatherMapInterval, &OpenWeatherMapUrl,
    &CalibrateApplyToFiles,
};

} // namespace settings

} // namespace processing
