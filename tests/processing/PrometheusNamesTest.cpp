#include "processing/PrometheusNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "processing/MetricsText.h"
#include "processing/Readings.h"

namespace processing {
namespace {

std::vector<std::string> Words(const std::string& name) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('_', start);
    if (end == std::string::npos)
      end = name.size();
    words.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// What promtool's linter (client_golang's promlint, lintMetricUnits and
// lintUnitAbbreviations) refuses in a name: a unit that is not a base unit,
// a base unit behind an SI or binary prefix, an abbreviated unit.
TEST(PrometheusNamesTest, EveryReadingHasOneNameInABaseUnitThatPromtoolTakes) {
  const std::set<std::string> baseUnits = {"amperes", "bytes",  "celsius", "grams",   "joules",
                                           "kelvin",  "meters", "metres",  "seconds", "volts"};
  const std::set<std::string> otherUnits = {"minutes", "hours", "days",  "weeks", "kelvins",  "fahrenheit", "rankine",
                                            "inches",  "yards", "miles", "bits",  "calories", "pounds",     "ounces"};
  const char* prefixes[] = {"pico", "nano", "micro", "milli", "centi", "deci", "deca", "hecto", "kilo",
                            "kibi", "mega", "mibi",  "giga",  "gibi",  "tera", "tebi", "peta",  "pebi"};
  const std::set<std::string> abbreviations = {"s",  "ms", "us", "ns", "sec", "b", "kb",
                                               "mb", "gb", "tb", "pb", "m",   "h", "d"};
  std::set<std::string> names;
  for (const Reading& reading : Readings()) {
    SCOPED_TRACE(reading.name);
    const std::optional<PrometheusSeries> series = PrometheusSeriesOf(reading);
    ASSERT_TRUE(series) << "a unit /metrics does not know: " << (reading.unit ? reading.unit : "(none)");
    EXPECT_TRUE(IsMetricName(series->name)) << series->name;
    EXPECT_TRUE(names.insert(series->name).second) << "two readings named " << series->name;
    EXPECT_EQ(series->name.rfind("vantrel_", 0), 0u) << series->name;
    EXPECT_FALSE(series->help.empty());
    // What Prometheus keeps for histograms and counters.
    for (const char* end : {"_count", "_sum", "_bucket", "_total", "_created", "_info"})
      EXPECT_FALSE(series->name.ends_with(end)) << series->name;
    for (const std::string& word : Words(series->name)) {
      EXPECT_FALSE(otherUnits.count(word)) << series->name;
      EXPECT_FALSE(abbreviations.count(word)) << series->name;
      for (const char* prefix : prefixes) {
        const std::string p = prefix;
        if (word.size() > p.size() && word.compare(0, p.size(), p) == 0) {
          const std::string rest = word.substr(p.size());
          EXPECT_FALSE(baseUnits.count(rest) || otherUnits.count(rest)) << series->name;
        }
      }
    }
    // A reading with a unit says it at the end of its name; a time is in
    // seconds since 1970.
    if (reading.kind == ReadingKind::Timestamp) {
      EXPECT_TRUE(series->name.ends_with("_timestamp_seconds")) << series->name;
    } else if (reading.unit != nullptr) {
      EXPECT_NE(series->name, "vantrel_" + reading.name) << series->name;
    }
  }
}

TEST(PrometheusNamesTest, EachUnitBecomesItsBaseUnitInNameAndValue) {
  struct Case {
    const char* reading;
    double metric;
    const char* name;
    double base;
  };
  const Case cases[] = {
      {"temperature", 21.4, "vantrel_temperature_celsius", 21.4},
      {"humidity", 56, "vantrel_humidity_percent", 56},
      {"pressure", 1013.2, "vantrel_pressure_pascals", 101320},
      {"vpd", 0.85, "vantrel_vpd_pascals", 85},
      {"rain_day", 12.7, "vantrel_rain_day_metres", 0.0127},
      {"rain_rate", 3.6, "vantrel_rain_rate_metres_per_second", 1e-6},
      {"wind_speed", 36, "vantrel_wind_speed_metres_per_second", 10},
      // Fifteen significant digits: what a double holds of 9.3 / 3.6.
      {"wind_gust", 9.3, "vantrel_wind_gust_metres_per_second", 2.58333333333333},
      {"wind_direction", 270, "vantrel_wind_direction_degrees", 270},
      {"solar_radiation", 512.5, "vantrel_solar_radiation_watts_per_square_metre", 512.5},
      {"pm25", 12.5, "vantrel_pm25_grams_per_cubic_metre", 1.25e-5},
      {"lightning_distance", 12.4, "vantrel_lightning_distance_metres", 12400},
      {"battery_wh80", 2.94, "vantrel_battery_wh80_volts", 2.94},
      {"battery_wh57", 80, "vantrel_battery_wh57_percent", 80},
      {"lightning_time", 1798027200, "vantrel_lightning_timestamp_seconds", 1798027200},
      {"uv", 3, "vantrel_uv", 3},
      {"leak_1", 1, "vantrel_leak_1", 1},
      {"lightning_count", 7, "vantrel_lightning_strikes", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    const Reading* reading = FindReading(c.reading);
    ASSERT_NE(reading, nullptr);
    const std::optional<PrometheusSeries> series = PrometheusSeriesOf(*reading);
    ASSERT_TRUE(series);
    EXPECT_EQ(series->name, c.name);
    // Exactly the decimal one would write, not a neighbour of it.
    EXPECT_EQ(ShortestNumber(InBaseUnit(*series, c.metric)), ShortestNumber(c.base));
  }
  EXPECT_EQ(PrometheusSeriesOf(*FindReading("pressure"))->help, "Pressure in pascals, at each station's latest upload");
}

TEST(PrometheusNamesTest, TheProtocolIsTheUploadsForm) {
  EXPECT_EQ(UploadProtocolName({{L"ID", L"KX1"}, {L"tempf", L"70"}}, true), "wunderground");
  EXPECT_EQ(UploadProtocolName({{L"PASSKEY", L"AB12"}, {L"tempf", L"70"}}, false), "ecowitt");
  EXPECT_EQ(UploadProtocolName({{L"PASSKEY", L"AB12"}, {L"tempf", L"70"}}, true), "ambient");
}

} // namespace
} // namespace processing
