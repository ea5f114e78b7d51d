#include "processing/MetricReadings.h"

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "processing/MqttPayloads.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::RawReadings;

// Wraps the query in a request first, so the tests use the same parser as a received upload.
RawReadings Parse(const std::wstring& query) {
  return processing::ParseUpload(processingtest::UploadWithQuery(query)).readings;
}

// Worked numbers for the factors: 29.92 inches of mercury times 33.8639 is 1013.208 hPa, 10 mph
// times 1.60934 is 16.0934 km/h and 0.12 inches of rain times 25.4 is 3.048 mm. The heat index
// functions work in Fahrenheit, so their results are converted here. In hot air heat_index moves
// to HeatIndex while feels_like stays with SimpleHeatIndex.
TEST(MetricReadingsTest, EachReadingFromItsParameterInMetricUnits) {
  struct Case {
    const char* name;
    const wchar_t* query;
    double expected;
  } cases[] = {
      {"temperature", L"tempf=32", 0.0},
      {"temperature", L"tempf=-40", -40.0},
      {"indoor_temperature", L"indoortempf=212", 100.0},
      {"dew_point", L"dewptf=50", 10.0},
      {"wind_chill", L"windchillf=14", -10.0},
      {"humidity", L"humidity=56", 56.0},
      {"indoor_humidity", L"indoorhumidity=40", 40.0},
      {"pressure", L"baromin=29.92", 1013.208},
      {"wind_speed", L"windspeedmph=10", 16.0934},
      {"wind_gust", L"windgustmph=1", 1.60934},
      {"wind_direction", L"winddir=270", 270.0},
      {"rain_rate", L"rainin=1", 25.4},
      {"rain_day", L"dailyrainin=0.12", 3.048},
      {"rain_week", L"weeklyrainin=0.5", 12.7},
      {"rain_month", L"monthlyrainin=0.01", 0.254},
      {"rain_year", L"yearlyrainin=16.82", 427.228},
      {"solar_radiation", L"solarradiation=123.45", 123.45},
      {"uv", L"UV=3", 3.0},
      {"absolute_pressure", L"absbaromin=29.5", 998.985},
      // The comfort values from temperature and humidity, in Celsius:
      // mild air gives the simple formula, hot air the regression.
      {"feels_like", L"tempf=70&humidity=50", (processing::SimpleHeatIndex(70, 50) - 32) / 1.8},
      {"heat_index", L"tempf=70&humidity=50", (processing::SimpleHeatIndex(70, 50) - 32) / 1.8},
      {"heat_index", L"tempf=95&humidity=60", (processing::HeatIndex(95, 60) - 32) / 1.8},
      {"feels_like", L"tempf=95&humidity=60", (processing::SimpleHeatIndex(95, 60) - 32) / 1.8},
  };
  for (const Case& c : cases) {
    std::optional<double> v = processing::MetricReadingValue(c.name, Parse(c.query));
    ASSERT_TRUE(v.has_value()) << c.name << " " << c.query;
    // The margin allows for expected values written with three decimals, and is too small to hide
    // a wrong factor or formula.
    EXPECT_NEAR(*v, c.expected, 0.001) << c.name << " " << c.query;
  }
  // Hot air really takes the other branch, so the two cases above differ.
  EXPECT_GT(processing::HeatIndex(95, 60) - processing::SimpleHeatIndex(95, 60), 1.0);
}

// A value must be a finite number from its first to its last character: 71.5F has a tail and 1e999
// overflows a double. -9999 stands for a missing sensor in either spelling. Parameter names are
// matched by case, so TempF and uv give nothing, and absolute_pressure does not fall back on
// baromin.
TEST(MetricReadingsTest, NothingForWhatIsAbsentMarkedMissingOrNotANumber) {
  struct Case {
    const char* name;
    const wchar_t* query;
  } cases[] = {
      {"temperature", L"humidity=50"},          {"temperature", L"tempf=-9999"},
      {"temperature", L"tempf=-9999.0"},        {"temperature", L"tempf="},
      {"temperature", L"tempf=71.5F"},          {"temperature", L"tempf=inf"},
      {"temperature", L"tempf=1e999"},          {"temperature", L"TempF=70"},
      {"absolute_pressure", L"baromin=29.9"},   {"uv", L"uv=3"},
      // A comfort value needs both of its inputs as numbers.
      {"feels_like", L"tempf=70"},              {"feels_like", L"humidity=50"},
      {"heat_index", L"tempf=70&humidity=-9999"}, {"heat_index", L"tempf=abc&humidity=50"},
      {"not_a_reading", L"tempf=70"},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(processing::MetricReadingValue(c.name, Parse(c.query)).has_value()) << c.name << " " << c.query;
}

TEST(MetricReadingsTest, NamesAndOrderAreFixed) {
  const char* expected[] = {"temperature", "indoor_temperature", "dew_point", "wind_chill", "humidity",
                            "indoor_humidity", "pressure", "wind_speed", "wind_gust", "wind_direction",
                            "rain_rate", "rain_day", "rain_week", "rain_month", "rain_year",
                            "solar_radiation", "uv", "feels_like", "heat_index", "absolute_pressure"};
  // Stored data and exported columns follow this order: the twenty the
  // history has always had come first, every later reading after them.
  ASSERT_GT(processing::MetricReadingCount, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(processing::MetricReadings()[i].name, expected[i]);
  for (std::size_t i = 0; i < processing::MetricReadingCount; ++i)
    EXPECT_EQ(processing::MetricReadingIndex(processing::MetricReadings()[i].name), i)
        << "twice: " << processing::MetricReadings()[i].name;
  EXPECT_EQ(processing::MetricReadingIndex("time"), processing::MetricReadingCount);
}

TEST(MetricReadingsTest, TheMqttStateCarriesTheSameNumbers) {
  // The last one sends no '?', so it has no readings at all.
  struct Case {
    const char* file;
    bool readings;
  } cases[] = {{"wh2600-2.2.5.txt", true}, {"acurite-hub-224-wu.txt", true}, {"observerip-2.2.3.txt", false}};
  for (const auto& [file, readings] : cases) {
    const RawReadings r = processing::ParseUpload(processingtest::StationRequest(file)).readings;
    const processing::MetricValues all = processing::MetricReadingValues(r);
    for (const processing::MqttReading& m : processing::MqttReadings()) {
      // The upload time is no reading of the station's.
      if (m.kind == processing::MqttValueKind::UploadTime)
        continue;
      const std::size_t i = processing::MetricReadingIndex(m.key);
      ASSERT_LT(i, processing::MetricReadingCount) << m.key;
      EXPECT_EQ(processing::MqttReadingValue(m, r), all[i]) << file << " " << m.key;
    }
    EXPECT_EQ(all[processing::MetricReadingIndex("temperature")].has_value(), readings) << file;
    EXPECT_EQ(all[processing::MetricReadingIndex("feels_like")].has_value(), readings) << file;
  }
}

} // namespace
