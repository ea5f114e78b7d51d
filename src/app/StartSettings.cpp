#include "app/StartSettings.h"

#include <string>

#include "platform/Console.h"
#include "platform/Settings.h"
#include "processing/Readings.h"
#include "processing/TextCodec.h"

namespace {

int Number(const processing::Setting& s) { return platform::GetProfileInt(s.section, s.key, s.number); }
bool Switch(const processing::Setting& s) { return Number(s) != 0; }
std::wstring Text(const processing::Setting& s) { return platform::GetProfileString(s.section, s.key, s.text); }

processing::ServiceEntries Service(const processing::Setting& account, const processing::Setting& key,
                                   const processing::Setting& interval, const processing::Setting& url) {
  return processing::ServiceEntries{Text(account), Text(key), Number(interval), Text(url)};
}

// A section of free keys, each entry as written.
std::vector<processing::SettingEntry> Section(std::wstring_view section, std::wstring_view except = {}) {
  std::vector<processing::SettingEntry> entries;
  for (const auto& [key, value] : platform::GetProfileSection(section))
    if (key != except)
      entries.push_back({processing::WideToUtf8(key), processing::WideToUtf8(value)});
  return entries;
}

} // namespace

processing::StartSettings ReadStartSettings() {
  namespace table = processing::settings;
  processing::StartSettings s;
  s.forward.targets = Text(table::ForwardTargets);
  s.forward.verbose = Switch(table::ForwardVerbose);

  s.mqtt.host = Text(table::MqttHost);
  s.mqtt.port = Number(table::MqttPort);
  s.mqtt.user = Text(table::MqttUser);
  s.mqtt.password = Text(table::MqttPassword);
  s.mqtt.tls = Switch(table::MqttTls);
  s.mqtt.caFile = Text(table::MqttCaFile);
  s.mqtt.topic = Text(table::MqttTopic);
  s.mqtt.discovery = Switch(table::MqttDiscovery);
  s.mqtt.discoveryPrefix = Text(table::MqttDiscoveryPrefix);
  s.mqtt.expireAfterSeconds = Number(table::MqttExpireAfter);
  s.mqtt.legacyDiscovery = Switch(table::MqttLegacyDiscovery);

  s.history.enabled = Switch(table::HistoryEnabled);
  s.history.keepDays = Number(table::HistoryKeepDays);
  s.history.dayStart = Number(table::HistoryDayStart);
  s.reports.units = Text(table::ReportsUnits);
  s.reports.heatingBase = Text(table::ReportsHeatingBase);
  s.reports.coolingBase = Text(table::ReportsCoolingBase);

  s.web.port = Number(table::WebPort);
  s.web.address = Text(table::WebAddress);
  s.web.metrics = Switch(table::WebMetrics);
  // A key that names no reading would name nothing.
  for (auto& [key, label] : platform::GetProfileSection(table::LabelsSection)) {
    std::string name = processing::WideToUtf8(key);
    if (processing::FindReading(name) && !label.empty())
      s.web.labels.emplace_back(std::move(name), std::move(label));
  }

  s.influx.url = Text(table::InfluxUrl);
  s.influx.database = Text(table::InfluxDatabase);
  s.influx.user = Text(table::InfluxUser);
  s.influx.password = Text(table::InfluxPassword);
  s.influx.org = Text(table::InfluxOrg);
  s.influx.bucket = Text(table::InfluxBucket);
  s.influx.token = Text(table::InfluxToken);

  s.ecowitt.stationId = Text(table::EcowittStationId);

  s.station.name = Text(table::StationName);
  s.station.latitude = Text(table::StationLatitude);
  s.station.longitude = Text(table::StationLongitude);
  s.station.altitude = Text(table::StationAltitude);

  s.services.verbose = Switch(table::ServicesVerbose);
  s.services.wunderground =
      Service(table::WundergroundStation, table::WundergroundKey, table::WundergroundInterval, table::WundergroundUrl);
  s.services.windy = Service(table::WindyStation, table::WindyPassword, table::WindyInterval, table::WindyUrl);
  s.services.pwsweather =
      Service(table::PwsweatherStation, table::PwsweatherKey, table::PwsweatherInterval, table::PwsweatherUrl);
  s.services.wow = Service(table::WowSite, table::WowKey, table::WowInterval, table::WowUrl);
  s.services.awekas = Service(table::AwekasUser, table::AwekasPassword, table::AwekasInterval, table::AwekasUrl);
  s.services.cwop = Service(table::CwopStation, table::CwopPasscode, table::CwopInterval, table::CwopServer);
  s.services.weathercloud =
      Service(table::WeathercloudId, table::WeathercloudKey, table::WeathercloudInterval, table::WeathercloudUrl);
  s.services.openWeatherMap = Service(table::OpenWeatherMapStation, table::OpenWeatherMapKey,
                                      table::OpenWeatherMapInterval, table::OpenWeatherMapUrl);
  s.quality.calibrate = Section(table::CalibrateSection, table::CalibrateApplyToFiles.key);
  s.quality.quality = Section(table::QualitySection);
  s.quality.applyToFiles = Switch(table::CalibrateApplyToFiles);
  return s;
}

void WarnIfSettingsExposeASecret() {
  for (const processing::Setting* s : processing::settings::All) {
    if (s->secret && platform::SettingsFileExposesPassword(s->key)) {
      const std::wstring file = platform::SettingsFilePath();
      platform::PrintError(L"Vantrel: " + file + L" holds a password and can be read by other users (chmod 600 " +
                           file + L")");
      return;
    }
  }
}
