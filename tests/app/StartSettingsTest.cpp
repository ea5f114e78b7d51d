// The settings file as a user writes it (the sections and keys the README
// documents, typed here as such, not taken from the table) read at start
// into the structs each part takes.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/StartSettings.h"
#include "platform/Application.h"
#include "platform/Settings.h"
#include "res/Strings.h"
#include "support/TestSupport.h"

namespace {

class StartSettingsTest : public testing::Test {
protected:
  void SetUp() override {
    platform::Application::SetRegistryKey(res::CompanyKey);
    testsupport::ClearSettings();
  }
  void TearDown() override { testsupport::ClearSettings(); }

  static void WriteFile(const char* text) {
    const QString path = QString::fromStdWString(platform::SettingsFilePath());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
};

TEST_F(StartSettingsTest, WithoutAFileEveryEntryHasTheDefaultTheReadmeGives) {
  const processing::StartSettings s = ReadStartSettings();
  EXPECT_EQ(s.forward.targets, L"");
  EXPECT_FALSE(s.forward.verbose);
  EXPECT_EQ(s.mqtt.host, L"");
  EXPECT_EQ(s.mqtt.port, 1883);
  EXPECT_EQ(s.mqtt.user, L"");
  EXPECT_EQ(s.mqtt.password, L"");
  EXPECT_FALSE(s.mqtt.tls);
  EXPECT_EQ(s.mqtt.caFile, L"");
  EXPECT_EQ(s.mqtt.topic, L"vantrel");
  EXPECT_TRUE(s.mqtt.discovery);
  EXPECT_EQ(s.mqtt.discoveryPrefix, L"homeassistant");
  EXPECT_EQ(s.mqtt.expireAfterSeconds, 600);
  EXPECT_FALSE(s.mqtt.legacyDiscovery);
  EXPECT_TRUE(s.history.enabled);
  EXPECT_EQ(s.history.keepDays, 30);
  EXPECT_EQ(s.web.port, 8085);
  EXPECT_EQ(s.web.address, L"");
  EXPECT_TRUE(s.web.metrics);
  EXPECT_EQ(s.ecowitt.stationId, L"");
  for (const std::wstring* v : {&s.influx.url, &s.influx.database, &s.influx.user, &s.influx.password, &s.influx.org,
                                &s.influx.bucket, &s.influx.token})
    EXPECT_EQ(*v, L"");
  EXPECT_FALSE(s.quality.applyToFiles);
  EXPECT_TRUE(s.quality.calibrate.empty());
  EXPECT_TRUE(s.quality.quality.empty());
}

// Every entry set to something other than its default comes back in its
// own field: a key misspelt in the table, or read from the wrong section,
// gives the default instead.
TEST_F(StartSettingsTest, EveryEntryIsReadFromItsOwnSectionAndKey) {
  WriteFile("[Vantrel]\nDefaultPort=86\n"
            "[Forward]\nTargets=http://127.0.0.1:9/a http://[::1]:9/b\nVerbose=1\n"
            "[Mqtt]\nHost=broker.lan\nPort=8883\nUser=ana\nPassword=s3cret\nTls=1\nCaFile=/etc/jos\xC3\xA9/ca.pem\n"
            "Topic=home/wx\nDiscovery=0\nDiscoveryPrefix=ha\nExpireAfter=0\nLegacyDiscovery=1\n"
            "[History]\nEnabled=0\nKeepDays=400\n"
            "[Web]\nPort=0\nAddress=127.0.0.1\nMetrics=0\n"
            "[Ecowitt]\nStationId=garden\n"
            "[Influx]\nUrl=http://nas:8086\nDatabase=wx\nUser=influx\nPassword=pw\nOrg=home\nBucket=b\nToken=t0k\n"
            "[Calibrate]\nApplyToFiles=1\ntemperature=-0.8\nhumidity=1,03*x\n"
            "[Quality]\ntemperature.step=10\nuv=\n");
  const processing::StartSettings s = ReadStartSettings();
  EXPECT_EQ(s.forward.targets, L"http://127.0.0.1:9/a http://[::1]:9/b");
  EXPECT_TRUE(s.forward.verbose);
  EXPECT_EQ(s.mqtt.host, L"broker.lan");
  EXPECT_EQ(s.mqtt.port, 8883);
  EXPECT_EQ(s.mqtt.user, L"ana");
  EXPECT_EQ(s.mqtt.password, L"s3cret");
  EXPECT_TRUE(s.mqtt.tls);
  EXPECT_EQ(s.mqtt.caFile, L"/etc/jos\u00e9/ca.pem");
  EXPECT_EQ(s.mqtt.topic, L"home/wx");
  EXPECT_FALSE(s.mqtt.discovery);
  EXPECT_EQ(s.mqtt.discoveryPrefix, L"ha");
  EXPECT_EQ(s.mqtt.expireAfterSeconds, 0);
  EXPECT_TRUE(s.mqtt.legacyDiscovery);
  EXPECT_FALSE(s.history.enabled);
  EXPECT_EQ(s.history.keepDays, 400);
  EXPECT_EQ(s.web.port, 0);
  EXPECT_EQ(s.web.address, L"127.0.0.1");
  EXPECT_FALSE(s.web.metrics);
  EXPECT_EQ(s.ecowitt.stationId, L"garden");
  EXPECT_EQ(s.influx.url, L"http://nas:8086");
  EXPECT_EQ(s.influx.database, L"wx");
  EXPECT_EQ(s.influx.user, L"influx");
  EXPECT_EQ(s.influx.password, L"pw");
  EXPECT_EQ(s.influx.org, L"home");
  EXPECT_EQ(s.influx.bucket, L"b");
  EXPECT_EQ(s.influx.token, L"t0k");
  EXPECT_TRUE(s.quality.applyToFiles);
  // The readings' entries as written, a value split at its comma whole again.
  ASSERT_EQ(s.quality.calibrate.size(), 2u);
  EXPECT_EQ(s.quality.calibrate[0].key, "humidity");
  EXPECT_EQ(s.quality.calibrate[0].value, "1,03*x");
  EXPECT_EQ(s.quality.calibrate[1].key, "temperature");
  EXPECT_EQ(s.quality.calibrate[1].value, "-0.8");
  ASSERT_EQ(s.quality.quality.size(), 2u);
  EXPECT_EQ(s.quality.quality[0].key, "temperature.step");
  EXPECT_EQ(s.quality.quality[1].key, "uv");
  EXPECT_EQ(s.quality.quality[1].value, "");
}

// A number that is not one gives the default, whatever the entry; one of
// the same name in another section is not taken.
TEST_F(StartSettingsTest, ANumberThatIsNotOneGivesItsDefault) {
  WriteFile("[Vantrel]\nPort=1\n"
            "[Forward]\nVerbose=yes\n"
            "[Mqtt]\nPort=eighty\nTls=on\nDiscovery=\nExpireAfter=10 min\n"
            "[History]\nEnabled=no\nKeepDays=1e3\n"
            "[Web]\nPort=99999999999\n");
  const processing::StartSettings s = ReadStartSettings();
  EXPECT_FALSE(s.forward.verbose);
  EXPECT_EQ(s.mqtt.port, 1883);
  EXPECT_FALSE(s.mqtt.tls);
  EXPECT_TRUE(s.mqtt.discovery);
  EXPECT_EQ(s.mqtt.expireAfterSeconds, 600);
  EXPECT_TRUE(s.history.enabled);
  EXPECT_EQ(s.history.keepDays, 30);
  EXPECT_EQ(s.web.port, 8085);
}

// The station's place and every network's section, as the README writes
// them; absent, each network has the address and interval of its own.
TEST_F(StartSettingsTest, TheStationsPlaceAndEveryNetworksSection) {
  {
    const processing::StartSettings s = ReadStartSettings();
    EXPECT_EQ(s.station.latitude, L"");
    EXPECT_FALSE(s.services.verbose);
    EXPECT_EQ(s.services.wunderground.intervalSeconds, 0);
    EXPECT_EQ(s.services.wunderground.url,
              L"https://rtupdate.wunderground.com/weatherstation/updateweatherstation.php");
    EXPECT_EQ(s.services.windy.intervalSeconds, 300);
    EXPECT_EQ(s.services.windy.url, L"https://wu.windy.com/wu");
    EXPECT_EQ(s.services.pwsweather.intervalSeconds, 60);
    EXPECT_EQ(s.services.wow.intervalSeconds, 300);
    EXPECT_EQ(s.services.wow.url, L"https://wow.metoffice.gov.uk/automaticreading");
    EXPECT_EQ(s.services.awekas.intervalSeconds, 300);
    EXPECT_EQ(s.services.awekas.url, L"https://data.awekas.at/eingabe_pruefung.php");
    EXPECT_EQ(s.services.cwop.intervalSeconds, 600);
    EXPECT_EQ(s.services.cwop.key, L"-1");
    EXPECT_EQ(s.services.cwop.url, L"cwop.aprs.net:14580");
    EXPECT_EQ(s.services.weathercloud.intervalSeconds, 600);
    EXPECT_EQ(s.services.weathercloud.url, L"https://api.weathercloud.net/v01/set");
    EXPECT_EQ(s.services.openWeatherMap.intervalSeconds, 60);
    EXPECT_EQ(s.services.openWeatherMap.url, L"https://api.openweathermap.org/data/3.0/measurements");
  }
  WriteFile("[Station]\nName=Garden \xC3\xA9\nLatitude=42.3408\nLongitude=-71.4764\nAltitude=61.5\n"
            "[Services]\nVerbose=1\n"
            "[Wunderground]\nStation=KMAHOPKI3\nKey=wukey\nInterval=16\nUrl=http://127.0.0.1:1/wu\n"
            "[Windy]\nStation=f0a1\nPassword=windypw\n"
            "[PWSweather]\nStation=PWS1\nKey=pwskey\n"
            "[WOW]\nSite=123456\nKey=654321\n"
            "[AWEKAS]\nUser=ana\nPassword=awekaspw\n"
            "[CWOP]\nStation=CW0003\nPasscode=12345\nServer=127.0.0.1:14580\n"
            "[Weathercloud]\nId=wcid\nKey=wckey\n"
            "[OpenWeatherMap]\nStation=owmstation\nKey=owmkey\nInterval=120\n");
  const processing::StartSettings s = ReadStartSettings();
  EXPECT_EQ(s.station.name, L"Garden \u00e9");
  EXPECT_EQ(s.station.latitude, L"42.3408");
  EXPECT_EQ(s.station.longitude, L"-71.4764");
  EXPECT_EQ(s.station.altitude, L"61.5");
  EXPECT_TRUE(s.services.verbose);
  EXPECT_EQ(s.services.wunderground.account, L"KMAHOPKI3");
  EXPECT_EQ(s.services.wunderground.key, L"wukey");
  EXPECT_EQ(s.services.wunderground.intervalSeconds, 16);
  EXPECT_EQ(s.services.wunderground.url, L"http://127.0.0.1:1/wu");
  EXPECT_EQ(s.services.windy.account, L"f0a1");
  EXPECT_EQ(s.services.windy.key, L"windypw");
  EXPECT_EQ(s.services.pwsweather.key, L"pwskey");
  EXPECT_EQ(s.services.wow.account, L"123456");
  EXPECT_EQ(s.services.wow.key, L"654321");
  EXPECT_EQ(s.services.awekas.account, L"ana");
  EXPECT_EQ(s.services.awekas.key, L"awekaspw");
  EXPECT_EQ(s.services.cwop.account, L"CW0003");
  EXPECT_EQ(s.services.cwop.key, L"12345");
  EXPECT_EQ(s.services.cwop.url, L"127.0.0.1:14580");
  EXPECT_EQ(s.services.weathercloud.account, L"wcid");
  EXPECT_EQ(s.services.weathercloud.key, L"wckey");
  EXPECT_EQ(s.services.openWeatherMap.account, L"owmstation");
  EXPECT_EQ(s.services.openWeatherMap.key, L"owmkey");
  EXPECT_EQ(s.services.openWeatherMap.intervalSeconds, 120);
}

TEST_F(StartSettingsTest, TheLabelsAreTheReadingsNamedInTheirSection) {
  // Keys of readings only, as written, UTF-8 in the file; one without text
  // and one of no reading are left out.
  WriteFile("[Labels]\ntemperature_1=Greenhouse\nhumidity_2=Gew\xc3\xa4" "chshaus\nsoil_moisture_1=\nsnow_depth=Snow\n"
            "[Web]\ntemperature_3=Not a label\n");
  processing::StartSettings s = ReadStartSettings();
  std::sort(s.web.labels.begin(), s.web.labels.end());
  const std::vector<std::pair<std::string, std::wstring>> expected = {{"humidity_2", L"Gew\u00e4chshaus"},
                                                                      {"temperature_1", L"Greenhouse"}};
  EXPECT_EQ(s.web.labels, expected);
}

} // namespace
