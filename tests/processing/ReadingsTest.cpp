#include "processing/Readings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessingTestSupport.h"
#include "StrictJson.h"
#include "processing/EcowittForm.h"
#include "processing/HistoryQuery.h"
#include "processing/HistoryRow.h"
#include "processing/MqttPayloads.h"
#include "processing/StationUpload.h"

namespace {

using processing::Reading;

// 2024-01-31T12:00:00Z
constexpr std::int64_t Receipt = 1706702400;

struct Expected {
  const char* name;
  double value; // metric, to two decimals
};

// Real uploads of each protocol and the readings each gives, worked out by
// hand from the values in the files: °F to °C, mph to km/h (1.609344), inHg
// to hPa (33.8638866667), inches to mm (25.4). Every reading not listed must
// be absent everywhere.
// clang-format off
struct UploadCase {
  const char* file;
  std::vector<Expected> readings;
} const Uploads[] = {
    // Weather Underground GET. lowbatt=2 is no flag.
    {"wh2600-2.2.5.txt",
     {{"temperature", -3.11},     {"indoor_temperature", 13.61}, {"dew_point", -4.78},   {"wind_chill", -5.28},
      {"humidity", 88},           {"indoor_humidity", 25},      {"pressure", 1011.18},   {"wind_speed", 5.41},
      {"wind_gust", 7.92},        {"wind_direction", 17},       {"rain_rate", 0},        {"rain_day", 0},
      {"rain_week", 0},           {"rain_month", 7.11},         {"rain_year", 427.23},   {"solar_radiation", 0},
      {"uv", 0},                  {"feels_like", -5.07},        {"heat_index", -5.07}}},
    // Ecowitt POST: a rain gauge, an extra channel, soil moisture and
    // batteries of each sort; the dew point and wind chill computed.
    {"ecowitt-gw1100b-2.0.3.txt",
     {{"temperature", 33},         {"indoor_temperature", 24.72}, {"dew_point", 20.56},     {"wind_chill", 33},
      {"humidity", 48},            {"indoor_humidity", 46},       {"pressure", 990.32},     {"rain_rate", 0},
      {"rain_day", 0},             {"rain_week", 0.10},           {"rain_month", 35.61},    {"rain_year", 1232.0},
      {"feels_like", 33.61},       {"heat_index", 35.73},         {"absolute_pressure", 990.32},
      {"temperature_1", 25.39},    {"humidity_1", 51},            {"soil_moisture_1", 40},  {"soil_moisture_2", 56},
      {"battery_wh26", 0},         {"battery_1", 0},              {"battery_wh40", 1.6},    {"soil_battery_1", 1.5},
      {"soil_battery_2", 1.8}}},
    // Ecowitt POST from a WS90: only the piezo sensor's rain, vpd in inHg.
    {"ecowitt-gw2000a-3.3.1.txt",
     {{"temperature", 21},          {"indoor_temperature", 21.9}, {"dew_point", 12.94},     {"wind_chill", 21},
      {"humidity", 60},             {"indoor_humidity", 58},      {"pressure", 1026.11},    {"wind_speed", 10.80},
      {"wind_gust", 16.56},         {"wind_direction", 206},      {"rain_rate", 0},         {"rain_day", 0.10},
      {"rain_week", 28.70},         {"rain_month", 0.10},         {"rain_year", 499.59},    {"solar_radiation", 425.85},
      {"uv", 2},                    {"feels_like", 20.72},        {"heat_index", 20.72},    {"absolute_pressure", 1005.22},
      {"wind_direction_avg_10m", 201}, {"vpd", 9.96},             {"battery_wh90", 2.94}}},
    // Ambient GET: hourlyrainin is the rate, batt1..3 = 1 is a good battery
    // on these consoles, lightning_day counts the day's strikes.
    {"ambient-ambweather-4.2.9.txt",
     {{"temperature", 24.39},        {"indoor_temperature", 20.72}, {"dew_point", 16.11},  {"wind_chill", 24.39},
      {"humidity", 60},              {"indoor_humidity", 44},       {"pressure", 1015.44}, {"wind_speed", 0},
      {"wind_gust", 5.47},           {"wind_direction", 320},       {"rain_rate", 0},      {"rain_day", 0.51},
      {"rain_week", 15.19},          {"rain_month", 10.21},         {"rain_year", 182.40}, {"solar_radiation", 275.37},
      {"uv", 2},                     {"feels_like", 24.45},         {"heat_index", 24.45}, {"absolute_pressure", 830.82},
      {"wind_speed_avg_10m", 2.09},  {"wind_direction_avg_10m", 0}, {"temperature_1", 17.5}, {"humidity_1", 50},
      {"temperature_2", 19.78},      {"humidity_2", 47},            {"temperature_3", 23.61}, {"humidity_3", 39},
      {"lightning_count", 0},        {"lightning_time", 1625203994}, {"battery_1", 0},     {"battery_2", 0},
      {"battery_3", 0}}},
};
// clang-format on

// The export's line as name -> text, by the export's header.
std::map<std::string, std::string> CsvFields(const std::string& header, const std::string& line) {
  auto split = [](const std::string& text) {
    std::vector<std::string> fields(1);
    for (char c : text) {
      if (c == ',')
        fields.emplace_back();
      else if (c != '\n')
        fields.back().push_back(c);
    }
    return fields;
  };
  const std::vector<std::string> names = split(header), values = split(line);
  EXPECT_EQ(names.size(), values.size());
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    out[names[i]] = values[i];
  return out;
}

// Each upload's readings, the same in the MQTT state, the history row and
// the export: present in all three or in none, and the same number, each
// rounded as its consumer publishes it.
TEST(ReadingsTableTest, RealUploadsOfEachProtocolGiveTheSameReadingsEverywhere) {
  for (const UploadCase& c : Uploads) {
    SCOPED_TRACE(c.file);
    const std::wstring request = processingtest::StationRequest(c.file);
    const processing::RawReadings readings = processing::ReadStationUpload(request, request.size()).parsed.readings;

    std::string error;
    const std::optional<strictjson::Json> state =
        strictjson::JsonReader(processing::MqttStateJson(readings, Receipt)).Read(&error);
    ASSERT_TRUE(state.has_value()) << error;
    const processing::HistoryRow row = processing::MakeHistoryRow(readings, Receipt);
    const std::map<std::string, std::string> csv =
        CsvFields(processing::HistoryCsvHeader(), processing::HistoryCsvLine(row.time, row.station, row.values));

    std::map<std::string, double> expected;
    for (const Expected& e : c.readings)
      expected[e.name] = e.value;

    std::set<std::string> published;
    for (const std::string& name : state->names)
      if (name != "time")
        published.insert(name);

    std::set<std::string> kept, exported;
    for (std::size_t i = 0; i < processing::ReadingTableSize; ++i) {
      const Reading& r = processing::Readings()[i];
      if (row.values[i])
        kept.insert(r.name);
      if (!csv.at(r.name).empty())
        exported.insert(r.name);
      if (!row.values[i])
        continue;
      const double v = *row.values[i];
      if (expected.count(r.name)) {
        EXPECT_NEAR(v, expected[r.name], 0.006) << r.name;
      }

      const strictjson::Json* mqtt = state->Member(r.name);
      ASSERT_NE(mqtt, nullptr) << r.name;
      if (r.kind == processing::ReadingKind::Timestamp) {
        EXPECT_EQ(mqtt->text, processing::IsoUtcText(static_cast<std::int64_t>(v))) << r.name;
      } else {
        ASSERT_EQ(mqtt->type, strictjson::Json::Type::Number) << r.name;
        EXPECT_LE(std::fabs(mqtt->number - v), 0.5 * std::pow(10.0, -r.decimals) + 1e-9) << r.name;
      }
      // The export keeps hundredths.
      EXPECT_NEAR(std::stod(csv.at(r.name)), v, 0.005 + 1e-9) << r.name;
    }
    std::set<std::string> listed;
    for (const auto& [name, value] : expected)
      listed.insert(name);
    EXPECT_EQ(kept, listed);
    EXPECT_EQ(published, listed);
    EXPECT_EQ(exported, listed);
  }
}

// What real stations send lies within each reading's physical range: a
// range that refused these would flag good data.
TEST(ReadingsTableTest, RealUploadsLieWithinEachReadingsRange) {
  for (const UploadCase& c : Uploads) {
    for (const Expected& e : c.readings) {
      const Reading* r = processing::FindReading(e.name);
      ASSERT_NE(r, nullptr) << e.name;
      if (r->lowest) {
        EXPECT_GE(e.value, *r->lowest) << c.file << " " << e.name;
      }
      if (r->highest) {
        EXPECT_LE(e.value, *r->highest) << c.file << " " << e.name;
      }
    }
  }
}

// The page switches units with the table's imperial unit: from the metric
// value back to what the station sent, for every reading the station sends
// in US units.
TEST(ReadingsTableTest, ImperialUnitsGiveBackWhatTheStationSent) {
  for (const Reading& r : processing::Readings()) {
    if (r.conversion == processing::MetricConversion::None)
      continue;
    ASSERT_NE(r.imperial.unit, nullptr) << r.name;
    for (double sent : {-40.0, 0.0, 0.5, 29.92, 98.6}) {
      const double metric = processing::ToMetric(r.conversion, sent);
      EXPECT_NEAR(processing::ToImperial(r.imperial, metric), sent, 1e-9) << r.name << " " << sent;
    }
  }
  // The exact factors, which the page's unit switch and every export use.
  EXPECT_DOUBLE_EQ(processing::ToMetric(processing::MetricConversion::MphToKmh, 100), 160.9344);
  EXPECT_DOUBLE_EQ(processing::ToMetric(processing::MetricConversion::InchesToMm, 2), 50.8);
  EXPECT_DOUBLE_EQ(processing::ToMetric(processing::MetricConversion::FahrenheitToCelsius, -40), -40);
}

// The files and the panel know the Weather Underground names: an Ecowitt
// or Ambient name of the table that is not one of them is filled in under
// the reading's Weather Underground name (AddWeatherUndergroundNames), so
// the table and the files name the same sensor alike.
TEST(ReadingsTableTest, EcowittAndAmbientNamesReachTheWeatherUndergroundOnes) {
  int checked = 0;
  for (const Reading& r : processing::Readings()) {
    for (const std::vector<std::wstring>* names : {&r.ecowitt, &r.ambient}) {
      for (const std::wstring& name : *names) {
        if (r.wu.empty() || std::find(r.wu.begin(), r.wu.end(), name) != r.wu.end())
          continue;
        processing::RawReadings readings = {{L"PASSKEY", L"X"}, {name, L"1.25"}};
        processing::AddWeatherUndergroundNames(readings);
        const auto filled = readings.find(r.wu.front());
        ASSERT_NE(filled, readings.end()) << r.name << " from " << std::string(name.begin(), name.end());
        EXPECT_EQ(filled->second, L"1.25") << r.name;
        ++checked;
      }
    }
  }
  // tempinf, humidityin, baromrelin, baromabsin, uv, rainratein,
  // hourlyrainin and the piezo names at least.
  EXPECT_GT(checked, 0);
}

// A family row becomes one reading a channel, its names numbered; Weather
// Underground's first soil sensor has no number.
TEST(ReadingsTableTest, FamiliesExpandIntoChannels) {
  struct Case {
    const char* name;
    const char* label;
    std::vector<std::wstring> wu, ecowitt;
  } cases[] = {
      {"temperature_3", "Temperature 3", {L"temp3f"}, {L"temp3f"}},
      {"soil_temperature_1", "Soil temperature 1", {L"soiltempf", L"soiltemp1f"}, {L"soiltemp1f"}},
      {"soil_temperature_2", "Soil temperature 2", {L"soiltemp2f"}, {L"soiltemp2f"}},
      {"soil_moisture_8", "Soil moisture 8", {L"soilmoisture8"}, {L"soilmoisture8"}},
      {"pm25_24h_4", "PM2.5 4 24 h average", {L"pm25_avg_24h_ch4"}, {L"pm25_avg_24h_ch4"}},
      {"leak_battery_2", "Leak 2 battery", {L"leakbatt2"}, {L"leakbatt2"}},
  };
  for (const Case& c : cases) {
    const Reading* r = processing::FindReading(c.name);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->label, c.label);
    EXPECT_EQ(r->wu, c.wu) << c.name;
    EXPECT_EQ(r->ecowitt, c.ecowitt) << c.name;
  }
  EXPECT_EQ(processing::FindReading("temperature_9"), nullptr);
  EXPECT_EQ(processing::FindReading("leak_5"), nullptr);
  // Families side by side go channel by channel, as MQTT has always listed them.
  EXPECT_EQ(processing::ReadingIndex("humidity_1"), processing::ReadingIndex("temperature_1") + 1);
  EXPECT_EQ(processing::ReadingIndex("temperature_2"), processing::ReadingIndex("humidity_1") + 1);
  EXPECT_EQ(processing::Readings().size(), processing::ReadingTableSize);
}

} // namespace
