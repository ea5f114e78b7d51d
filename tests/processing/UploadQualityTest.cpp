#include "processing/UploadQuality.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/EcowittForm.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "processing/Readings.h"

namespace {

using processing::LeftOutReading;
using processing::LeftOutReason;
using processing::RawReadings;
using processing::SettingEntry;
using processing::UploadQuality;

RawReadings Pairs(const wchar_t* query) {
  RawReadings readings = processing::ParsePairs(query).readings;
  processing::AddWeatherUndergroundNames(readings);
  return readings;
}

UploadQuality Quality(std::vector<SettingEntry> calibrate, std::vector<SettingEntry> quality = {}) {
  std::vector<std::string> lines;
  UploadQuality check(processing::ReadQualityRules(processing::QualityTable(), calibrate, quality, lines));
  EXPECT_TRUE(lines.empty()) << lines.front();
  return check;
}

std::optional<double> Value(const char* name, const RawReadings& readings) {
  return processing::ReadingValue(*processing::FindReading(name), readings);
}

TEST(UploadQualityTest, TheTableGivesEveryReadingItsRangeAndKind) {
  const auto table = processing::QualityTable();
  const auto readings = processing::Readings();
  ASSERT_EQ(table.size(), readings.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, readings[i].name);
    EXPECT_EQ(table[i].lowest, readings[i].lowest) << readings[i].name;
    EXPECT_EQ(table[i].highest, readings[i].highest) << readings[i].name;
  }
  EXPECT_EQ(table[processing::ReadingIndex("wind_direction")].kind, processing::CorrectionKind::Direction);
  EXPECT_EQ(table[processing::ReadingIndex("rain_day")].kind, processing::CorrectionKind::Total);
  EXPECT_EQ(table[processing::ReadingIndex("rain_rate")].kind, processing::CorrectionKind::Plain);
  EXPECT_TRUE(table[processing::ReadingIndex("heat_index")].alwaysDerived);
}

TEST(UploadQualityTest, TheDefaultRangesOfTheMainReadings) {
  struct Case {
    const char* name;
    std::optional<double> lowest, highest;
  } cases[] = {
      {"temperature", -60.0, 60.0},     {"indoor_temperature", 0.0, 50.0}, {"humidity", 0.0, 100.0},
      {"pressure", 870.0, 1090.0},      {"wind_speed", 0.0, 324.0},        {"wind_gust", 0.0, 324.0},
      {"wind_direction", 0.0, 360.0},   {"rain_rate", 0.0, 1000.0},        {"rain_day", 0.0, std::nullopt},
      {"rain_year", 0.0, std::nullopt}, {"solar_radiation", 0.0, 1800.0},  {"uv", 0.0, 20.0},
  };
  const auto table = processing::QualityTable();
  for (const Case& c : cases) {
    const processing::CheckedReading& row = table[processing::ReadingIndex(c.name)];
    EXPECT_EQ(row.lowest, c.lowest) << c.name;
    EXPECT_EQ(row.highest, c.highest) << c.name;
  }
}

TEST(UploadQualityTest, TheEdgesOfADefaultRangeAsTheStationSendsThem) {
  struct Case {
    const wchar_t* query;
    const char* name;
    bool kept;
  } cases[] = {
      {L"tempf=140", "temperature", true},        // 60 °C
      {L"tempf=140.2", "temperature", false},
      {L"tempf=-76", "temperature", true},        // -60 °C
      {L"tempf=-76.2", "temperature", false},
      {L"humidity=100", "humidity", true},
      {L"humidity=100.1", "humidity", false},
      {L"dailyrainin=0", "rain_day", true},
      {L"dailyrainin=-0.01", "rain_day", false},
      {L"yearlyrainin=4000", "rain_year", true},  // no top
      {L"indoortempf=122", "indoor_temperature", true}, // 50 °C
      {L"indoortempf=123", "indoor_temperature", false},
  };
  for (const Case& c : cases) {
    UploadQuality check = Quality({});
    RawReadings readings = Pairs(c.query);
    std::vector<LeftOutReading> leftOut;
    check.Apply(readings, 0, "", leftOut);
    EXPECT_EQ(Value(c.name, readings).has_value(), c.kept) << testing::PrintToString(c.query);
    EXPECT_EQ(leftOut.size(), c.kept ? 0u : 1u) << testing::PrintToString(c.query);
  }
}

TEST(UploadQualityTest, WithoutSettingsAGlitchOutsideItsRangeIsLeftOutOfThePairs) {
  UploadQuality check = Quality({});
  RawReadings readings = Pairs(L"ID=KX1&tempf=50&humidity=255&winddir=361&dailyrainin=0.1&windspeedmph=3");
  const RawReadings sent = readings;
  std::vector<LeftOutReading> leftOut;
  check.Apply(readings, 1000, "KX1", leftOut);
  EXPECT_FALSE(Value("humidity", readings));
  EXPECT_FALSE(Value("wind_direction", readings));
  EXPECT_FALSE(Value("feels_like", readings)) << "made from the humidity that was left out";
  EXPECT_EQ(Value("temperature", readings), Value("temperature", sent));
  EXPECT_EQ(readings.at(L"tempf"), L"50") << "a value untouched keeps its text";
  EXPECT_EQ(readings.at(L"dailyrainin"), L"0.1");
  ASSERT_EQ(leftOut.size(), 2u);
  EXPECT_EQ(leftOut[0], (LeftOutReading{1000, "KX1", processing::ReadingIndex("humidity"), 255.0, LeftOutReason::Range}));
  EXPECT_EQ(leftOut[1].reading, processing::ReadingIndex("wind_direction"));

  // North as 360 is no glitch.
  readings = Pairs(L"winddir=360");
  leftOut.clear();
  check.Apply(readings, 1016, "KX1", leftOut);
  EXPECT_EQ(Value("wind_direction", readings), 360.0);
  EXPECT_TRUE(leftOut.empty());
}

TEST(UploadQualityTest, CorrectedValuesReadBackFromThePairsInMetricUnits) {
  UploadQuality check = Quality({{"temperature", "-0.8"},
                                 {"rain_day", "1.06*x"},
                                 {"pressure", "1.0005*x+1.2"},
                                 {"wind_direction", "x+10"},
                                 {"wind_speed", "1.1*x"}});
  RawReadings readings = Pairs(L"tempf=68&dailyrainin=1&baromin=29.92&winddir=355&windspeedmph=10&humidity=40");
  const RawReadings sent = readings;
  std::vector<LeftOutReading> leftOut;
  check.Apply(readings, 0, "", leftOut);
  EXPECT_TRUE(leftOut.empty());
  EXPECT_NEAR(*Value("temperature", readings), 19.2, 1e-3);
  EXPECT_NEAR(*Value("rain_day", readings), 26.924, 1e-3);
  EXPECT_NEAR(*Value("pressure", readings), 1.0005 * *Value("pressure", sent) + 1.2, 1e-3);
  EXPECT_NEAR(*Value("wind_direction", readings), 5.0, 1e-3);
  EXPECT_NEAR(*Value("wind_speed", readings), 1.1 * *Value("wind_speed", sent), 1e-3);
  EXPECT_EQ(Value("humidity", readings), 40.0);
  // Feels like follows the corrected temperature, as every consumer computes it.
  EXPECT_NEAR(*Value("feels_like", readings),
              (processing::SimpleHeatIndex(19.2 * 1.8 + 32.0, 40.0) - 32.0) / 1.8, 1e-3);
}

TEST(UploadQualityTest, AnEcowittUploadsComputedDewPointAndWindChillFollowTheCorrectedInputs) {
  UploadQuality check = Quality({{"temperature", "-2"}, {"humidity", "1.1*x"}});
  RawReadings readings = Pairs(L"PASSKEY=ABC&tempf=41&humidity=50&windspeedmph=20");
  ASSERT_TRUE(readings.count(L"dewptf")) << "computed when the pairs were read";
  std::vector<LeftOutReading> leftOut;
  check.Apply(readings, 0, "GW2000A", leftOut);
  EXPECT_NEAR(*Value("dew_point", readings), *processing::DewPointCelsius(3.0, 55.0), 1e-3);
  EXPECT_NEAR(*Value("wind_chill", readings), *processing::WindChillCelsius(3.0, 20 * 1.609344), 1e-3);

  // The same sent by a Weather Underground station: corrected only by its own entry.
  readings = Pairs(L"ID=KX1&tempf=41&humidity=50&windspeedmph=20&dewptf=32&windchillf=32");
  check.Apply(readings, 16, "KX1", leftOut);
  EXPECT_NEAR(*Value("dew_point", readings), 0.0, 1e-3);
  EXPECT_NEAR(*Value("wind_chill", readings), 0.0, 1e-3);
}

TEST(UploadQualityTest, AReadingLeftOutLeavesNoneOfItsNamesBehind) {
  UploadQuality check = Quality({}, {{"rain_rate", "0..100"}});
  // The rate in a rain gauge's name and a piezo sensor's.
  RawReadings readings = Pairs(L"PASSKEY=ABC&rainratein=10&rrain_piezo=0.5");
  std::vector<LeftOutReading> leftOut;
  check.Apply(readings, 0, "", leftOut);
  EXPECT_FALSE(Value("rain_rate", readings));
  EXPECT_EQ(leftOut.size(), 1u);
}

TEST(UploadQualityTest, FlagsAndTimesTakeNoCorrectionAndComputedValuesNoEntry) {
  std::vector<std::string> lines;
  const SettingEntry calibrate[] = {{"battery", "1.1*x"}, {"lightning_time", "-60"}, {"heat_index", "-1"}};
  const SettingEntry quality[] = {{"leak_1.step", "1"}, {"feels_like", "-50..50"}};
  processing::ReadQualityRules(processing::QualityTable(), calibrate, quality, lines);
  const std::vector<std::string> expected = {
      "Vantrel: [Calibrate] battery=1.1*x: not a measured number; ignored",
      "Vantrel: [Calibrate] lightning_time=-60: not a measured number; ignored",
      "Vantrel: [Calibrate] heat_index=-1: computed from the corrected readings it comes from; ignored",
      "Vantrel: [Quality] leak_1.step=1: not a measured number; ignored",
      "Vantrel: [Quality] feels_like=-50..50: computed from the checked readings it comes from; ignored",
  };
  EXPECT_EQ(lines, expected);
}

} // namespace

namespace {

} // namespace
