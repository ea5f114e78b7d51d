#include "processing/ClimateDay.h"

#include <gtest/gtest.h>

#include "ProcessingTestSupport.h"

namespace processing {
namespace {

using processingtest::CentralEurope;
using processingtest::CentralEuropeRulesHonoured;
using processingtest::ScopedTimeZone;

// 2024-03-31 01:00 UTC: Central Europe goes from 02:00 CET to 03:00 CEST.
constexpr std::int64_t SpringForward = 1711846800;
// 2024-10-27 01:00 UTC: from 03:00 CEST back to 02:00 CET.
constexpr std::int64_t FallBack = 1729990800;

TEST(ClimateDayTest, CivilDaysRoundTripAcrossCenturiesAndLeapDays) {
  for (CivilDate d : {CivilDate{1970, 1, 1}, CivilDate{2000, 2, 29}, CivilDate{1900, 3, 1}, CivilDate{2024, 12, 31},
                      CivilDate{1969, 12, 31}, CivilDate{2100, 2, 28}})
    EXPECT_EQ(CivilFromDays(DaysFromCivil(d)), d) << d.year << "-" << d.month << "-" << d.day;
  EXPECT_EQ(DaysFromCivil({1970, 1, 1}), 0);
  EXPECT_EQ(DaysFromCivil({2024, 3, 1}) - DaysFromCivil({2024, 2, 28}), 2);
  EXPECT_EQ(DaysFromCivil({2100, 3, 1}) - DaysFromCivil({2100, 2, 28}), 1);
}

TEST(ClimateDayTest, UtcDateAndTimeAlsoBefore1970) {
  const UtcDateTime a = UtcDateTimeOf(1799067942); // 2027-01-04 13:05:42
  EXPECT_EQ(a.date, (CivilDate{2027, 1, 4}));
  EXPECT_EQ(a.hour * 3600 + a.minute * 60 + a.second, 13 * 3600 + 5 * 60 + 42);
  const UtcDateTime b = UtcDateTimeOf(-1);
  EXPECT_EQ(b.date, (CivilDate{1969, 12, 31}));
  EXPECT_EQ(b.hour * 3600 + b.minute * 60 + b.second, 86399);
}

TEST(ClimateDayTest, DaysAtAChangeOfSummerTimeHave23And25Hours) {
  if (!CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library does not apply the zone's summer-time rules";
  ScopedTimeZone zone(CentralEurope);
  for (int start : {0, 9}) {
    ClimateCalendar calendar(start);
    // A day starting at 09:00 holds the night of the change only when it
    // is the day before's: 09:00 on the 30th to 09:00 on the 31st.
    const auto spring = calendar.Day({2024, 3, start == 0 ? 31 : 30});
    const auto autumn = calendar.Day({2024, 10, start == 0 ? 27 : 26});
    ASSERT_TRUE(spring && autumn);
    EXPECT_EQ(spring->end - spring->start, 23 * 3600) << start;
    EXPECT_EQ(autumn->end - autumn->start, 25 * 3600) << start;
    // The two hours around each change are in the day of that date.
    EXPECT_EQ(calendar.DayOf(SpringForward - 1), (CivilDate{2024, 3, start == 0 ? 31 : 30}));
    EXPECT_EQ(calendar.DayOf(SpringForward), (CivilDate{2024, 3, start == 0 ? 31 : 30}));
    EXPECT_EQ(calendar.DayOf(FallBack - 1), (CivilDate{2024, 10, start == 0 ? 27 : 26}));
    EXPECT_EQ(calendar.DayOf(FallBack), (CivilDate{2024, 10, start == 0 ? 27 : 26}));
  }
}

TEST(ClimateDayTest, AMeteorologicalDayStartsAtItsHourAndMonthsAndYearsWithIt) {
  ScopedTimeZone zone("UTC0");
  ClimateCalendar nine(9);
  // 2026-12-01 08:59:59 UTC belongs to 30 November's day; 09:00 starts the 1st.
  constexpr std::int64_t December1At9 = 1796115600;
  EXPECT_EQ(nine.DayOf(December1At9 - 1), (CivilDate{2026, 11, 30}));
  EXPECT_EQ(nine.DayOf(December1At9), (CivilDate{2026, 12, 1}));
  EXPECT_EQ(nine.Day({2026, 12, 1}), (TimeSpan{December1At9, December1At9 + 86400}));
  EXPECT_EQ(nine.Month(2026, 12), (TimeSpan{December1At9, December1At9 + 31 * 86400}));
  const auto year = nine.Year(2027);
  ASSERT_TRUE(year);
  EXPECT_EQ(year->start, December1At9 + 31 * 86400);
  EXPECT_EQ(year->end - year->start, 365 * 86400);
  // Midnight days: the same instant is the start of 1 December.
  ClimateCalendar midnight(0);
  EXPECT_EQ(midnight.DayOf(December1At9 - 9 * 3600), (CivilDate{2026, 12, 1}));
  EXPECT_EQ(midnight.DayOf(December1At9 - 9 * 3600 - 1), (CivilDate{2026, 11, 30}));
  // An hour outside 0..23 is midnight.
  EXPECT_EQ(ClimateCalendar(24).DayStartHour(), 0);
  EXPECT_EQ(ClimateCalendar(-1).DayStartHour(), 0);
}

TEST(ClimateDayTest, WeeksStartOnMonday) {
  ScopedTimeZone zone("UTC0");
  ClimateCalendar calendar(0);
  // 2027-01-04 is a Monday; the 10th a Sunday.
  const auto week = calendar.WeekOf({2027, 1, 10});
  ASSERT_TRUE(week);
  EXPECT_EQ(week, calendar.WeekOf({2027, 1, 4}));
  EXPECT_EQ(week->start, calendar.Day({2027, 1, 4})->start);
  EXPECT_EQ(week->end, calendar.Day({2027, 1, 11})->start);
  EXPECT_NE(week, calendar.WeekOf({2027, 1, 11}));
}

TEST(ClimateDayTest, RainIsTheSumOfIncreasesAndAResetStartsFromZero) {
  struct Case {
    double previous, total, rain;
  };
  for (Case c : {Case{1.0, 1.5, 0.5}, Case{2.0, 2.0, 0.0}, Case{12.4, 0.0, 0.0}, Case{12.4, 0.3, 0.3},
                 Case{0.0, 0.2, 0.2}})
    EXPECT_DOUBLE_EQ(RainIncrease(c.previous, c.total), c.rain) << c.previous << " -> " << c.total;
}

} // namespace
} // namespace processing
