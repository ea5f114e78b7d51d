#include "processing/ClimateDay.h"

#include <ctime>

namespace processing {

// Howard Hinnant's civil-calendar algorithms ("chrono-Compatible Low-Level
// Date Algorithms"), valid for every date of the proleptic Gregorian
// calendar, with no table and no time zone.
std::int64_t DaysFromCivil(CivilDate date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (date.month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

UtcDateTime UtcDateTimeOf(std::int64_t time) {
  std::int64_t days = time / 86400;
  std::int64_t rest = time % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  return {CivilFromDays(days), static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60),
          static_cast<int>(rest % 60)};
}

ClimateCalendar::ClimateCalendar(int dayStartHour)
    : dayStartHour_(dayStartHour >= 0 && dayStartHour <= 23 ? dayStartHour : 0) {}

std::optional<CivilDate> ClimateCalendar::DayOf(std::int64_t time) const {
  const std::time_t clock = static_cast<std::time_t>(time);
  const std::tm* local = std::localtime(&clock);
  if (local == nullptr)
    return std::nullopt;
  CivilDate date{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday};
  // Before the start hour the time still belongs to yesterday's day. The
  // comparison is with the day's real start, not the hour on the clock, so
  // a start hour skipped by summer time still gives one day, not none.
  const std::optional<std::int64_t> start = StartOf(date);
  if (!start)
    return std::nullopt;
  if (time < *start)
    date = CivilFromDays(DaysFromCivil(date) - 1);
  return date;
}

std::optional<std::int64_t> ClimateCalendar::StartOf(CivilDate date) const {
  std::tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = dayStartHour_;
  local.tm_isdst = -1; // let the C library say whether summer time applies
  const std::time_t t = std::mktime(&local);
  // -1 is also 23:59:59 UTC on 31 December 1969, never the start of an hour.
  if (t == static_cast<std::time_t>(-1))
    return std::nullopt;
  // An hour that summer time skips (02:00 on the spring day in Europe) is
  // moved on by the gap: the day then starts when the clocks jump, and
  // since every day's start comes from here, consecutive days still meet.
  return static_cast<std::int64_t>(t);
}

std::optional<TimeSpan> ClimateCalendar::Day(CivilDate date) const {
  const std::optional<std::int64_t> start = StartOf(date);
  const std::optional<std::int64_t> end = StartOf(CivilFromDays(DaysFromCivil(date) + 1));
  if (!start || !end)
    return std::nullopt;
  return TimeSpan{*start, *end};
}

std::optional<TimeSpan> ClimateCalendar::WeekOf(CivilDate date) const {
  const std::int64_t days = DaysFromCivil(date);
  // 1970-01-01 was a Thursday: (days + 3) mod 7 is 0 on Mondays.
  const std::int64_t sinceMonday = ((days + 3) % 7 + 7) % 7;
  const std::optional<std::int64_t> start = StartOf(CivilFromDays(days - sinceMonday));
  const std::optional<std::int64_t> end = StartOf(CivilFromDays(days - sinceMonday + 7));
  if (!start || !end)
    return std::nullopt;
  return TimeSpan{*start, *end};
}

std::optional<TimeSpan> ClimateCalendar::Month(int year, int month) const {
  const std::optional<std::int64_t> start = StartOf({year, month, 1});
  const std::optional<std::int64_t> end = StartOf(month == 12 ? CivilDate{year + 1, 1, 1} : CivilDate{year, month + 1, 1});
  if (!start || !end)
    return std::nullopt;
  return TimeSpan{*start, *end};
}

std::optional<TimeSpan> ClimateCalendar::Year(int year) const {
  const std::optional<std::int64_t> start = StartOf({year, 1, 1});
  const std::optional<std::int64_t> end = StartOf({year + 1, 1, 1});
  if (!start || !end)
    return std::nullopt;
  return TimeSpan{*start, *end};
}

} // namespace processing
