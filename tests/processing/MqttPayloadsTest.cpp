#include "processing/MqttPayloads.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/QueryParser.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::MqttNaming;
using processing::RawReadings;

RawReadings Parse(const std::wstring& query) {
  return processing::ParseUpload(processingtest::UploadWithQuery(query)).readings;
}

// 2024-01-31T12:00:00Z
constexpr std::int64_t Receipt = 1706702400;

TEST(MqttStateTest, WorkedUploadInMetricUnitsAsNumbers) {
  const RawReadings r = Parse(L"ID=KTEST1&PASSWORD=secret&tempf=70.5&humidity=56&baromin=29.92&windspeedmph=5.0"
                              L"&windgustmph=10&winddir=270&dailyrainin=0.12&yearlyrainin=16.82&UV=3"
                              L"&solarradiation=123.45&dateutc=2024-01-31%2012:00:00");
  EXPECT_EQ(processing::MqttStateJson(r, 0),
            "{\"temperature\":21.4,\"humidity\":56,\"pressure\":1013.2,\"wind_speed\":8,\"wind_gust\":16.1,"
            "\"wind_direction\":270,\"rain_day\":3.05,\"rain_year\":427.23,\"solar_radiation\":123.45,\"uv\":3,"
            "\"time\":\"2024-01-31T12:00:00Z\"}");
}

TEST(MqttStateTest, ConversionsMatchThePanelsFormulas) {
  struct Case {
    const wchar_t* query;
    const char* key;
    double expected;
  } cases[] = {
      {L"tempf=32", "temperature", 0.0},         {L"tempf=-40", "temperature", -40.0},
      {L"indoortempf=72", "indoor_temperature", 22.2}, {L"dewptf=50", "dew_point", 10.0},
      {L"windchillf=14", "wind_chill", -10.0},   {L"baromin=29.92", "pressure", 1013.2},
      {L"windspeedmph=1", "wind_speed", 1.6},    {L"rainin=1", "rain_rate", 25.4},
      {L"weeklyrainin=0.5", "rain_week", 12.7},  {L"monthlyrainin=0.01", "rain_month", 0.25},
      {L"indoorhumidity=40", "indoor_humidity", 40},
  };
  for (const Case& c : cases) {
    const RawReadings r = Parse(c.query);
    const processing::MqttReading* reading = nullptr;
    for (const auto& m : processing::MqttReadings())
      if (std::string(m.key) == c.key)
        reading = &m;
    ASSERT_NE(reading, nullptr) << c.key;
    auto v = processing::MqttReadingValue(*reading, r);
    ASSERT_TRUE(v.has_value()) << c.key;
    EXPECT_NEAR(*v, c.expected, 0.051) << c.key;
  }
}

TEST(MqttStateTest, LeavesOutWhatIsNotAWholeNumberOrMarksAbsence) {
  // Each of these is dropped; only "time" remains.
  for (const wchar_t* q : {L"tempf=-9999", L"tempf=-9999.0", L"tempf=", L"tempf=abc", L"tempf=71.5F",
                           L"tempf=%2071", L"tempf=inf", L"tempf=nan", L"tempf=0x10", L"tempf=1e999",
                           L"TempF=70", L"uv=3", L"tempf=7-1"}) {
    EXPECT_EQ(processing::MqttStateJson(Parse(q), Receipt), "{\"time\":\"2024-01-31T12:00:00Z\"}") << q;
  }
  // Signs and exponents are numbers; -0 is written as 0. Values are not
  // percent-decoded: no station escapes a number.
  EXPECT_EQ(processing::MqttStateJson(Parse(L"humidity=%2B5&UV=1e1&winddir=-0"), Receipt),
            "{\"wind_direction\":0,\"uv\":10,\"time\":\"2024-01-31T12:00:00Z\"}");
  EXPECT_EQ(processing::MqttStateJson(Parse(L"humidity=+5"), Receipt),
            "{\"humidity\":5,\"time\":\"2024-01-31T12:00:00Z\"}");
}

TEST(MqttStateTest, TimeFromTheStationOrFromReceipt) {
  struct Case {
    const wchar_t* query;
    std::int64_t receivedAt;
    const char* expected;
  } cases[] = {
      {L"dateutc=2024-01-31%2012:00:00", 0, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-01-31+12:00:00", 0, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-01-31%2012%3A00%3A00", 0, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-02-29%2023:59:59", 0, "2024-02-29T23:59:59Z"},
      {L"dateutc=now", Receipt, "2024-01-31T12:00:00Z"},
      {L"", Receipt + 43199, "2024-01-31T23:59:59Z"},
      {L"", Receipt - 43201, "2024-01-30T23:59:59Z"},
      {L"", 0, "1970-01-01T00:00:00Z"},
      // Not a date and time: the receipt time instead.
      {L"dateutc=2023-02-29%2012:00:00", Receipt, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-01-31%2024:00:00", Receipt, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-01-31", Receipt, "2024-01-31T12:00:00Z"},
      {L"dateutc=%22%7D%2C%22x", Receipt, "2024-01-31T12:00:00Z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(processing::MqttTimeText(Parse(c.query), c.receivedAt), c.expected) << c.query;
}

TEST(MqttStateTest, RealStationRequestsGiveNoSecretAndEveryReadingTheyCarry) {
  for (const char* file : {"wh2600-2.2.5.txt", "acurite-hub-224-wu.txt", "observerip-2.2.3.txt"}) {
    const std::wstring request = processingtest::StationRequest(file);
    ASSERT_FALSE(request.empty()) << file;
    const RawReadings r = processing::ParseUpload(request).readings;
    const std::string json = processing::MqttStateJson(r, Receipt);
    EXPECT_EQ(json.find("XXXX"), std::string::npos) << file;
    EXPECT_EQ(json.find("PASS"), std::string::npos) << file;
    for (const std::string& key : processing::MqttReadingsPresent(r))
      EXPECT_NE(json.find("\"" + key + "\":"), std::string::npos) << file << " " << key;
  }
  const RawReadings r = processing::ParseUpload(processingtest::StationRequest("wh2600-2.2.5.txt")).readings;
  EXPECT_EQ(processing::MqttStateJson(r, Receipt),
            "{\"temperature\":-3.1,\"indoor_temperature\":13.6,\"dew_point\":-4.8,\"wind_chill\":-5.3,"
            "\"humidity\":88,\"indoor_humidity\":25,\"pressure\":1011.2,\"wind_speed\":5.4,\"wind_gust\":7.9,"
            "\"wind_direction\":17,\"rain_rate\":0,\"rain_day\":0,\"rain_week\":0,\"rain_month\":7.11,"
            "\"rain_year\":427.23,\"solar_radiation\":0,\"uv\":0,\"time\":\"2022-11-21T13:29:52Z\"}");
}

TEST(MqttTopicTest, StationIdIsOneSafeTopicLevel) {
  struct Case {
    const wchar_t* query;
    const char* expected;
  } cases[] = {
      {L"ID=KTEST1", "KTEST1"},       {L"tempf=1", "unknown"},         {L"ID=", "unknown"},
      {L"ID=a/b", "a_b"},             {L"ID=a%2Fb", "a_b"},            {L"ID=%23%2B", "__"},
      {L"ID=my%20station", "my_station"}, {L"ID=my+station", "my_station"}, {L"ID=st_1-x", "st_1-x"},
      {L"ID=%C3%A9", "__"},           {L"id=lower", "unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(processing::MqttStationId(Parse(c.query)), c.expected) << c.query;
  EXPECT_EQ(processing::MqttStationId(Parse(L"ID=" + std::wstring(100, L'k'))).size(), 64u);
  // An upload in Ecowitt form: the setting, else its model, else "ecowitt",
  // made safe the same way.
  const struct {
    const wchar_t* query;
    const wchar_t* setting;
    const char* expected;
  } ecowitt[] = {
      {L"PASSKEY=k&model=GW2000A", L"", "GW2000A"},       {L"PASSKEY=k&model=GW2000A", L"Roof/1", "Roof_1"},
      {L"PASSKEY=k", L"", "ecowitt"},                     {L"passkey=k&model=a%2Fb", L"", "a_b"},
      {L"PASSKEY=k&ID=K1&model=GW2000A", L"Roof", "K1"},  {L"PASSKEY=k&ID=&model=GW2000A", L"Roof", "unknown"},
  };
  for (const auto& c : ecowitt)
    EXPECT_EQ(processing::MqttStationId(Parse(c.query), c.setting), c.expected) << c.query;
}

TEST(MqttTopicTest, ConfiguredPrefixes) {
  std::string problem;
  EXPECT_EQ(processing::NormaliseTopicPrefix("vantrel", &problem), "vantrel");
  EXPECT_EQ(processing::NormaliseTopicPrefix("/home/weather/", &problem), "home/weather");
  for (const char* bad : {"", "/", "a/+/b", "a/#", "x\xff"}) {
    problem.clear();
    EXPECT_EQ(processing::NormaliseTopicPrefix(bad, &problem), "") << bad;
    EXPECT_FALSE(problem.empty()) << bad;
  }
  MqttNaming naming;
  naming.topicPrefix = "home/weather";
  EXPECT_EQ(processing::MqttStateTopic(naming, "KTEST1"), "home/weather/KTEST1/state");
  EXPECT_EQ(processing::MqttAvailabilityTopic(naming), "home/weather/availability");
}

TEST(MqttDiscoveryTest, OneConfigInFull) {
  MqttNaming naming;
  const processing::MqttMessage m =
      processing::MqttDiscoveryConfig(naming, "KTEST1", "EasyWeather V1.6", processing::MqttReadings()[0]);
  EXPECT_EQ(m.topic, "homeassistant/sensor/vantrel_KTEST1/temperature/config");
  EXPECT_TRUE(m.retain);
  EXPECT_EQ(m.payload,
            "{\"name\":\"Temperature\",\"unique_id\":\"vantrel_KTEST1_temperature\","
            "\"state_topic\":\"vantrel/KTEST1/state\","
            "\"value_template\":\"{{ value_json.temperature | default(none) }}\","
            "\"device_class\":\"temperature\",\"unit_of_measurement\":\"\xC2\xB0" "C\","
            "\"state_class\":\"measurement\","
            "\"availability\":[{\"topic\":\"vantrel/availability\",\"payload_available\":\"online\","
            "\"payload_not_available\":\"offline\"}],"
            "\"device\":{\"identifiers\":[\"vantrel_KTEST1\"],\"name\":\"Weather station KTEST1\","
            "\"model\":\"EasyWeather V1.6\"}}");
  // Without a softwaretype there is no model, and no maker ever.
  const processing::MqttMessage bare =
      processing::MqttDiscoveryConfig(naming, "unknown", "", processing::MqttReadings()[0]);
  EXPECT_EQ(bare.payload.find("model"), std::string::npos);
  EXPECT_EQ(bare.payload.find("manufacturer"), std::string::npos);
}

// The device classes of Home Assistant's sensor platform and the units it
// accepts with each (its sensor documentation); a pair outside this makes
// it reject the entity.
TEST(MqttDiscoveryTest, DeviceClassesAndUnitsAreOnesHomeAssistantAccepts) {
  const std::map<std::string, std::set<std::string>> units = {
      {"temperature", {"\xC2\xB0" "C", "\xC2\xB0" "F", "K"}},
      {"humidity", {"%"}},
      {"atmospheric_pressure", {"cbar", "bar", "hPa", "mmHg", "inHg", "kPa", "mbar", "Pa", "psi"}},
      {"wind_speed", {"ft/s", "km/h", "kn", "m/s", "mph", "Beaufort"}},
      {"precipitation", {"cm", "in", "mm"}},
      {"precipitation_intensity", {"in/d", "in/h", "mm/d", "mm/h"}},
      {"irradiance", {"W/m\xC2\xB2", "BTU/(h\xE2\x8B\x85" "ft\xC2\xB2)"}},
  };
  // Classes that may total up; the rest are measurements only.
  const std::set<std::string> totals = {"precipitation"};
  std::set<std::string> keys;
  for (const processing::MqttReading& r : processing::MqttReadings()) {
    EXPECT_TRUE(keys.insert(r.key).second) << "twice: " << r.key;
    if (r.deviceClass) {
      auto it = units.find(r.deviceClass);
      ASSERT_NE(it, units.end()) << r.key << ": " << r.deviceClass;
      ASSERT_NE(r.unit, nullptr) << r.key;
      EXPECT_EQ(it->second.count(r.unit), 1u) << r.key << ": " << r.unit;
    }
    if (r.stateClass) {
      const std::string sc = r.stateClass;
      EXPECT_TRUE(sc == "measurement" || (sc == "total_increasing" && r.deviceClass && totals.count(r.deviceClass)))
          << r.key << ": " << sc;
    }
  }
  EXPECT_EQ(keys.size(), 17u);
  const std::set<std::string> named = {"temperature", "indoor_temperature", "dew_point", "wind_chill", "humidity",
                                       "indoor_humidity", "pressure", "wind_speed", "wind_gust", "wind_direction",
                                       "rain_rate", "rain_day", "rain_week", "rain_month", "rain_year",
                                       "solar_radiation", "uv"};
  EXPECT_EQ(keys, named);
}

TEST(MqttDiscoveryTest, ModelFromSoftwaretypeIsDecodedAndEscaped) {
  EXPECT_EQ(processing::MqttStationModel(Parse(L"softwaretype=EasyWeather%20V1.6")), "EasyWeather V1.6");
  EXPECT_EQ(processing::MqttStationModel(Parse(L"tempf=1")), "");
  // UTF-8 kept, other bytes read as Latin-1.
  EXPECT_EQ(processing::MqttStationModel(Parse(L"softwaretype=caf%C3%A9")), "caf\xC3\xA9");
  EXPECT_EQ(processing::MqttStationModel(Parse(L"softwaretype=caf%E9")), "caf\xC3\xA9");
  const std::string model = processing::MqttStationModel(Parse(L"softwaretype=a%22b%5Cc%0Ad"));
  const processing::MqttMessage m =
      processing::MqttDiscoveryConfig(MqttNaming{}, "x", model, processing::MqttReadings()[0]);
  EXPECT_NE(m.payload.find("\"model\":\"a\\\"b\\\\c\\nd\""), std::string::npos) << m.payload;
}

TEST(MqttTextTest, WideToUtf8) {
  EXPECT_EQ(processing::WideToUtf8(L"abc"), "abc");
  EXPECT_EQ(processing::WideToUtf8(L"\u00e9\u20ac"), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(processing::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

} // namespace
