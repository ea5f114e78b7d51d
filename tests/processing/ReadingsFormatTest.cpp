/*
 * Checks the text that each panel row shows in raw and in metric units. A case's query is wrapped
 * by UploadWithQuery, parsed by ParseUpload and passed to FormatReadings, which fills an array
 * indexed by panel row. Because the real parser is in the path, a change to its rules can fail
 * these tests too. The last test formats one complete station request in both modes and compares
 * whole arrays.
 */
#include "processing/ReadingsFormat.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include <ostream>

#include "processing/QueryParser.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::FormatReadings;
using processing::ReadingCount;
using processing::UnassignedReading;

constexpr int Raw = 0;
constexpr int Metric = 1;
const std::wstring Degree = L"\u00BA"; // masculine ordinal indicator, not U+00B0
// Put in every row before formatting. It differs from "--" and from all expected texts, so a row
// that was not written can be told from one with no reading.
const std::wstring Untouched = L"(kept)";

// Panel indices: edits 1012-1015 are 0-3, 1017-1028 are 4-15.
enum : int {
  // The values follow from position, so adding or moving a name shifts all later ones and the
  // cases would then check the wrong rows.
  OutdoorTemp = 0, OutdoorHum, IndoorTemp, IndoorHum, Wind, Gust, WindDir, UtcTime,
  Battery, Solar, Uv, Baro, RainRate, DayRain, MonthRain, YearRain
};

struct PanelCase {
  const char* what;
  // Goes into a request line as it stands, so it must not contain a space, which would end the
  // query early; write %20 instead.
  std::wstring query;
  int unitMode;
  std::map<int, std::wstring> shown; // every other assigned edit shows "--"
};

// The case's name, not its bytes, in test names and messages.
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.what; }

class ReadingsPanel : public testing::TestWithParam<PanelCase> {};

TEST_P(ReadingsPanel, ShowsEachRowInTheChosenUnits) {
  const PanelCase& c = GetParam();
  std::array<std::wstring, ReadingCount> texts;
  texts.fill(Untouched);
  FormatReadings(processing::ParseUpload(processingtest::UploadWithQuery(c.query)).readings, c.unitMode, texts);
  // Goes through all rows, not just those the case lists, so a value written to the wrong row
  // fails there as well as in its own.
  for (int i = 0; i < ReadingCount; ++i) {
    const auto shown = c.shown.find(i);
    // The unassigned row is tested first: it must keep its filler whatever the case lists.
    const std::wstring expected = i == UnassignedReading ? Untouched : shown != c.shown.end() ? shown->second : L"--";
    EXPECT_EQ(texts[static_cast<std::size_t>(i)], expected) << "panel index " << i;
  }
}

// Metric values are converted from the numeric prefix and rounded to one decimal: 70.5 F gives
// (70.5 - 32) x 5 / 9 = 21.39, shown as 21.4. Text without a number counts as 0, hence -17.8 for
// abc. Raw mode appends the unit to the text as sent. An empty value is not a missing one:
// dateutc= shows an empty text, an absent dateutc shows "--". In %%2020%20%20%2 the first '%'
// stands alone, the next three characters become a space, "20" stays, two more escapes become
// spaces and the cut-off %2 is kept.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ReadingsPanel,
    testing::Values(
        PanelCase{"MetricTemperatures", L"tempf=70.5&indoortempf=32", Metric,
                  {{OutdoorTemp, L"21.4 " + Degree + L"C"}, {IndoorTemp, L"0.0 " + Degree + L"C"}}},
        PanelCase{"MetricFortyBelow", L"tempf=-40&indoortempf=abc", Metric,
                  {{OutdoorTemp, L"-40.0 " + Degree + L"C"}, {IndoorTemp, L"-17.8 " + Degree + L"C"}}},
        PanelCase{"RawTemperatures", L"tempf=70.5&indoortempf=abc", Raw,
                  {{OutdoorTemp, L"70.5 " + Degree + L"F"}, {IndoorTemp, L"abc " + Degree + L"F"}}},
        PanelCase{"MetricWindAndPressure", L"windspeedmph=5.0&windgustmph=abc&baromin=29.92", Metric,
                  {{Wind, L"8.0 kph"}, {Gust, L"0.0 kph"}, {Baro, L"1013.2 mb"}}},
        PanelCase{"RawWindAndPressure", L"windspeedmph=5.0&windgustmph=12&baromin=29.92", Raw,
                  {{Wind, L"5.0 mph"}, {Gust, L"12 mph"}, {Baro, L"29.92 inhg"}}},
        PanelCase{"AnyNonZeroModeIsMetric", L"tempf=212", 7, {{OutdoorTemp, L"100.0 " + Degree + L"C"}}},
        PanelCase{"EmptyValuesRaw", L"tempf=&humidity=&windspeedmph=&dateutc=", Raw,
                  {{OutdoorTemp, L" " + Degree + L"F"}, {OutdoorHum, L"%"}, {Wind, L" mph"}, {UtcTime, L""}}},
        PanelCase{"EmptyValuesMetric", L"tempf=&windspeedmph=&baromin=", Metric,
                  {{OutdoorTemp, L"-17.8 " + Degree + L"C"}, {Wind, L"0.0 kph"}, {Baro, L"0.0 mb"}}},
        PanelCase{"TextRowsAreTheSameInBothModes",
                  L"humidity=56&indoorhumidity=40&winddir=180&solarradiation=732.04&UV=3", Metric,
                  {{OutdoorHum, L"56%"},
                   {IndoorHum, L"40%"},
                   {WindDir, L"180 deg"},
                   {Solar, L"732.04 W/m2"},
                   {Uv, L"3 nivel"}}},
        PanelCase{"TextRowsRaw", L"humidity=56&UV=3", Raw, {{OutdoorHum, L"56%"}, {Uv, L"3 nivel"}}},
        // Rain comes in inches: 0.12 x 25.4 = 3.048, 0.55 x 25.4 = 13.97, 4.831 x 25.4 = 122.7074,
        // 16.82 x 25.4 = 427.228.
        PanelCase{"MetricRainInMillimetres",
                  L"rainin=0.12&dailyrainin=0.55&monthlyrainin=4.831&yearlyrainin=16.82", Metric,
                  {{RainRate, L"3.0 mm/h"}, {DayRain, L"14.0 mm"}, {MonthRain, L"122.7 mm"}, {YearRain, L"427.2 mm"}}},
        PanelCase{"RawRainInInchesAsSent",
                  L"rainin=0.12&dailyrainin=0.55&monthlyrainin=4.831&yearlyrainin=16.82", Raw,
                  {{RainRate, L"0.12 in/h"}, {DayRain, L"0.55 in"}, {MonthRain, L"4.831 in"}, {YearRain, L"16.82 in"}}},
        // The numeric prefix (0.28 x 25.4 = 7.112), or 0 when there is none.
        PanelCase{"MetricRainFromTheNumericPrefix", L"rainin=x&dailyrainin=0.28in&monthlyrainin=", Metric,
                  {{RainRate, L"0.0 mm/h"}, {DayRain, L"7.1 mm"}, {MonthRain, L"0.0 mm"}}},
        PanelCase{"RawRainKeepsAnyText", L"rainin=x&dailyrainin=0.28in&monthlyrainin=", Raw,
                  {{RainRate, L"x in/h"}, {DayRain, L"0.28in in"}, {MonthRain, L" in"}}},
        PanelCase{"LowerCaseUvIsNotFound", L"uv=3&TEMPF=70", Metric, {}},
        PanelCase{"OnlySpacesAreDecodedInTheTime", L"dateutc=2024-01-31%2012:00:00+%3A", Raw,
                  {{UtcTime, L"2024-01-31 12:00:00+%3A"}}},
        PanelCase{"SpaceEscapesDoNotOverlap", L"dateutc=%%2020%20%20%2", Metric, {{UtcTime, L"% 20  %2"}}},
        PanelCase{"OnlyTempf", L"tempf=50", Metric, {{OutdoorTemp, L"10.0 " + Degree + L"C"}}},
        PanelCase{"NothingKnown", L"", Raw, {}}),
    [](const testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.what); });

TEST(ReadingsPanelStation, FullStationRequestInBothModes) {
  const auto readings = processing::ParseUpload(processingtest::StationRequest("wh2600-2.2.5.txt")).readings;
  // A missing file gives empty text and so no readings; stopping here reports that instead of two
  // arrays of mismatches.
  ASSERT_FALSE(readings.empty()) << "fixture missing";
  // Both arrays start as empty strings, without the filler used above, so the empty text expected
  // for Battery is also what a row left unwritten holds.
  std::array<std::wstring, ReadingCount> metric;
  std::array<std::wstring, ReadingCount> raw;
  FormatReadings(readings, Metric, metric);
  FormatReadings(readings, Raw, raw);
  // Converted from the raw values below: 26.4 F gives -3.11, 3.36 mph gives 5.41 kph and 0.28 in
  // gives 7.112 mm, each then rounded to one decimal.
  const std::array<std::wstring, ReadingCount> expectedMetric = {
      L"-3.1 " + Degree + L"C", L"88%", L"13.6 " + Degree + L"C", L"25%", L"5.4 kph", L"7.9 kph", L"17 deg",
      L"2022-11-21 13:29:52", L"", L"0.00 W/m2", L"0 nivel", L"1011.2 mb", L"0.0 mm/h", L"0.0 mm", L"7.1 mm",
      L"427.2 mm"};
  // Digits stay as the station sent them, so 3.36 and 0.00 keep two decimals. Humidity, wind
  // direction, time, solar and UV match the metric array, as they have no conversion.
  const std::array<std::wstring, ReadingCount> expectedRaw = {
      L"26.4 " + Degree + L"F", L"88%", L"56.5 " + Degree + L"F", L"25%", L"3.36 mph", L"4.92 mph", L"17 deg",
      L"2022-11-21 13:29:52", L"", L"0.00 W/m2", L"0 nivel", L"29.86 inhg", L"0.00 in/h", L"0.00 in", L"0.28 in",
      L"16.82 in"};
  EXPECT_EQ(metric, expectedMetric);
  EXPECT_EQ(raw, expectedRaw);
}

} // namespace
