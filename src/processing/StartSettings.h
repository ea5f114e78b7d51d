#pragma once
// The settings as read once at start (app/StartSettings.h reads them from
// the settings file), one plain struct per section, handed to whatever
// needs them. The defaults are the table's (SettingsTable.h); the values
// are as stored, and each reader decides what one outside its range does.
// The window's [Vantrel] entries are not here: it reads and writes them
// itself while it runs.

#include <string>
#include <utility>
#include <vector>

#include "processing/QualityRules.h"
#include "processing/SettingsTable.h"

namespace processing {

struct ForwardEntries {
  std::wstring targets{settings::ForwardTargets.text};
  bool verbose = settings::ForwardVerbose.number != 0;
};

struct MqttEntries {
  std::wstring host{settings::MqttHost.text};
  int port = settings::MqttPort.number;
  std::wstring user{settings::MqttUser.text};
  std::wstring password{settings::MqttPassword.text};
  bool tls = settings::MqttTls.number != 0;
  std::wstring caFile{settings::MqttCaFile.text};
  std::wstring topic{settings::MqttTopic.text};
  bool discovery = settings::MqttDiscovery.number != 0;
  std::wstring discoveryPrefix{settings::MqttDiscoveryPrefix.text};
  int expireAfterSeconds = settings::MqttExpireAfter.number;
  bool legacyDiscovery = settings::MqttLegacyDiscovery.number != 0;
};

struct HistoryEntries {
  bool enabled = settings::HistoryEnabled.number != 0;
  int keepDays = settings::HistoryKeepDays.number;
  int dayStart = settings::HistoryDayStart.number;
};

// [Reports], as written; ReportSettingsOf (ClimateSummary.h) reads them.
struct ReportsEntries {
  std::wstring units{settings::ReportsUnits.text};
  std::wstring heatingBase{settings::ReportsHeatingBase.text};
  std::wstring coolingBase{settings::ReportsCoolingBase.text};
};

struct WebEntries {
  int port = settings::WebPort.number;
  std::wstring address{settings::WebAddress.text};
  bool metrics = settings::WebMetrics.number != 0;
  // [Labels]: reading name -> the owner's name for it, as stored; only the
  // readings that have one.
  std::vector<std::pair<std::string, std::wstring>> labels;
};

struct InfluxEntries {
  std::wstring url{settings::InfluxUrl.text};
  std::wstring database{settings::InfluxDatabase.text};
  std::wstring user{settings::InfluxUser.text};
  std::wstring password{settings::InfluxPassword.text};
  std::wstring org{settings::InfluxOrg.text};
  std::wstring bucket{settings::InfluxBucket.text};
  std::wstring token{settings::InfluxToken.text};
};

struct EcowittEntries {
  // The station of an upload in Ecowitt form (StationIdOf); empty: its
  // model, else "ecowitt".
  std::wstring stationId{settings::EcowittStationId.text};
};

struct StationEntries {
  std::wstring name{settings::StationName.text};
  // As written; processing/ServiceSettings.h reads the numbers.
  std::wstring latitude{settings::StationLatitude.text};
  std::wstring longitude{settings::StationLongitude.text};
  std::wstring altitude{settings::StationAltitude.text};
};

// One weather network's section: its two credentials (the account or
// station, and its key or password; for CWOP the passcode), its interval
// and its address (for CWOP the server as host:port).
struct ServiceEntries {
  std::wstring account;
  std::wstring key;
  int intervalSeconds = 0;
  std::wstring url;
};

inline ServiceEntries ServiceDefaultsOf(const Setting& key, const Setting& interval, const Setting& url) {
  return ServiceEntries{{}, std::wstring(key.text), interval.number, std::wstring(url.text)};
}

struct ServicesEntries {
  bool verbose = settings::ServicesVerbose.number != 0;
  ServiceEntries wunderground = ServiceDefaultsOf(settings::WundergroundKey, settings::WundergroundInterval,
                                                  settings::WundergroundUrl);
  ServiceEntries windy = ServiceDefaultsOf(settings::WindyPassword, settings::WindyInterval, settings::WindyUrl);
  ServiceEntries pwsweather =
      ServiceDefaultsOf(settings::PwsweatherKey, settings::PwsweatherInterval, settings::PwsweatherUrl);
  ServiceEntries wow = ServiceDefaultsOf(settings::WowKey, settings::WowInterval, settings::WowUrl);
  ServiceEntries awekas = ServiceDefaultsOf(settings::AwekasPassword, settings::AwekasInterval, settings::AwekasUrl);
  ServiceEntries cwop = ServiceDefaultsOf(settings::CwopPasscode, settings::CwopInterval, settings::CwopServer);
  ServiceEntries weathercloud =
      ServiceDefaultsOf(settings::WeathercloudKey, settings::WeathercloudInterval, settings::WeathercloudUrl);
  ServiceEntries openWeatherMap = ServiceDefaultsOf(settings::OpenWeatherMapKey, settings::OpenWeatherMapInterval,
                                                    settings::OpenWeatherMapUrl);
};

struct QualityEntries {
  // Every other entry of [Calibrate], and every entry of [Quality], as
  // written (UTF-8), for ReadQualityRules.
  std::vector<SettingEntry> calibrate, quality;
  // Corrections and checks also for the window's panel and the files.
  bool applyToFiles = settings::CalibrateApplyToFiles.number != 0;
};

struct StartSettings {
  ForwardEntries forward;
  MqttEntries mqtt;
  HistoryEntries history;
  WebEntries web;
  InfluxEntries influx;
  EcowittEntries ecowitt;
  StationEntries station;
  ReportsEntries reports;
  ServicesEntries services;
  QualityEntries quality;
};

} // namespace processing
