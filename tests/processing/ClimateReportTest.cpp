#include "processing/ClimateReport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessingTestSupport.h"

namespace processing {
namespace {

using processingtest::ScopedTimeZone;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// 2026-12-01 00:00 UTC.
constexpr std::int64_t December1 = 1796083200;

// Three days of December: the 1st whole, the 2nd without any upload, the
// 3rd without temperatures (the sensor was out) but with rain and wind.
std::vector<DaySummary> December() {
  std::vector<DaySummary> days;
  for (int d = 1; d <= 31; ++d) {
    DaySummary s;
    s.date = {2026, 12, d};
    days.push_back(s);
  }
  DaySummary& first = days[0];
  first.hasData = true;
  first.meanTemperature = 4.25;
  first.temperatureWeight = 86400;
  first.high = 6.8;
  first.highTime = December1 + 15 * 3600 + 2 * 60;
  first.low = -4.6;
  first.lowTime = December1 + 4 * 3600 + 10 * 60;
  // Degree days from the day's mean, base 18.3: 18.3 - 4.25 = 14.05.
  first.heatingDegreeDays = 14.05;
  first.coolingDegreeDays = 0;
  first.rain = 3.0;
  first.meanWind = 12.34;
  first.windWeight = 86400;
  first.highGust = 40.2;
  first.gustTime = December1 + 23 * 3600 + 59 * 60;
  first.windEast = 0; // wind from the east... pointing west: 270
  first.windEast = -10;
  first.windNorth = 0;
  DaySummary& third = days[2];
  third.hasData = true;
  third.rain = 0.25;
  third.meanWind = 4.0;
  third.windWeight = 43200;
  third.highGust = 20.0;
  third.gustTime = December1 + 2 * 86400 + 9 * 3600;
  third.windEast = 0;
  third.windNorth = 5; // 0, north
  return days;
}

TEST(ClimateReportTest, AMonthInTheLayoutOfTheNoaaSummaryWithBlanksForWhatIsMissing) {
  ScopedTimeZone zone("UTC0");
  // A locale with a decimal comma must not change a digit.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before ? before : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const ReportStation station{"Jard\xC3\xAD" "n", 657.0, 41.3874, 2.1686};
  const std::string report = MonthlyClimateReport(station, ReportUnits{}, 2026, 12, December());
  std::setlocale(LC_NUMERIC, saved.c_str());
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 46u);
  EXPECT_EQ(lines[0], "                   MONTHLY CLIMATOLOGICAL SUMMARY for Dec 2026");
  EXPECT_EQ(lines[3], "NAME: Jard\xC3\xAD" "n");
  EXPECT_EQ(lines[4], "ELEV: 657 m    LAT: 41-23.24 N    LONG: 2-10.12 E");
  EXPECT_EQ(lines[7], "                   TEMPERATURE (\xC2\xB0" "C), RAIN (mm), WIND SPEED (km/h)");
  EXPECT_EQ(lines[12], std::string(87, '-'));
  // Column for column as the weewx expected output ("DAY TEMP HIGH TIME
  // LOW TIME ..."), with '.' and blanks in place of N/A.
  EXPECT_EQ(lines[13], " 01    4.3    6.8  15:02   -4.6  04:10   14.1    0.0    3.0   12.3   40.2  23:59    270");
  EXPECT_EQ(lines[14], " 02");
  EXPECT_EQ(lines[15], " 03                                                     0.3    4.0   20.0  09:00      0");
  EXPECT_EQ(lines[16], " 04");
  EXPECT_EQ(lines[44], std::string(87, '-'));
  // The month: the time-weighted means ((12.34*86400 + 4*43200)/129600 =
  // 9.56), rain 3.25, the highest gust on the 1st, the vector sum (-10, 5)
  // pointing 296.6 degrees.
  EXPECT_EQ(lines[45], "       4.3    6.8     01   -4.6     01   14.1    0.0    3.3    9.6   40.2     01    297");
  EXPECT_EQ(report.find("N/A"), std::string::npos);
}

TEST(ClimateReportTest, AYearCountsItsDaysAndNamesTheMonthsOfItsExtremes) {
  ScopedTimeZone zone("UTC0");
  std::vector<std::vector<DaySummary>> months(12);
  months[11] = December();
  // A hot, wet July day in imperial units.
  DaySummary july;
  july.date = {2026, 7, 14};
  july.hasData = true;
  july.meanTemperature = 80;
  july.temperatureWeight = 86400;
  july.high = 95.4;
  july.low = 66;
  july.rain = 1.234;
  july.meanWind = 5;
  july.windWeight = 86400;
  july.highGust = 31;
  july.windNorth = -1; // pointing south: 180
  months[6] = {july};
  const std::string report = YearlyClimateReport(ReportStation{"Home", 30, 51.5, -0.12}, ReportUnits{true}, 2026, months);
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 70u);
  EXPECT_EQ(lines[0], "                     CLIMATOLOGICAL SUMMARY for year 2026");
  EXPECT_EQ(lines[4], "ELEV: 30 ft    LAT: 51-30.00 N    LONG: 0-07.20 W");
  EXPECT_EQ(lines[11], " YR  MO   MAX    MIN    MEAN  DAYS    DAYS      HI  DAY     LOW  DAY     90     32     32      0");
  EXPECT_EQ(lines[13], "2026 01");
  EXPECT_EQ(lines[19], "2026 07   95.4   66.0   80.0                  95.4   14    66.0   14      1      0      0      0");
  // December in °F terms: 6.8 is below 32, -4.6 too, and below 0.
  EXPECT_EQ(lines[24], "2026 12    6.8   -4.6    4.3   14.1    0.0     6.8   01    -4.6   01      0      1      1      1");
  EXPECT_EQ(lines[26], "          51.1   30.7   42.1   14.1    0.0    95.4  Jul    -4.6  Dec      1      1      1      1");
  // Rain: 1.23 in on the 14th of July counts for all three thresholds;
  // December's 3.00 and 0.25 "in" for two.
  EXPECT_EQ(lines[41], "2026 07   1.23   1.23    14      1      1      1");
  EXPECT_EQ(lines[46], "2026 12   3.25   3.00    01      2      2      1");
  EXPECT_EQ(lines[48], "          4.48   3.00   Dec      3      3      2");
  EXPECT_EQ(lines[62], "2026 07    5.0   31.0     14    180");
}

} // namespace
} // namespace processing
