#pragma once
// Days, weeks, months and years as a station owner counts them: in the
// machine's local time zone (TZ), each starting at the configured hour (a
// meteorological day may start at 09:00), named by the date it starts on.
// A day at a change of summer time has 23 or 25 hours and is still one day.
// Every total and extreme of the records and the reports takes its periods
// from here, so rain from 23:55 to 00:00 always falls in the same day.

#include <cstdint>
#include <optional>

namespace processing {

struct CivilDate {
  int year = 1970;
  int month = 1; // 1..12
  int day = 1;   // 1..31
  bool operator==(const CivilDate&) const = default;
  auto operator<=>(const CivilDate&) const = default;
};

// The whole seconds [start, end) of one period, in UTC.
struct TimeSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const TimeSpan&) const = default;
  bool Contains(std::int64_t t) const { return t >= start && t < end; }
};

class ClimateCalendar {
public:
  // |dayStartHour| 0..23; anything else is taken as 0.
  explicit ClimateCalendar(int dayStartHour = 0);
  int DayStartHour() const { return dayStartHour_; }

  // The date of the day that |time| (seconds since 1970 UTC) falls in.
  // Nothing when the C library cannot convert it.
  std::optional<CivilDate> DayOf(std::int64_t time) const;

  // The day named |date|, from its start hour to the next day's.
  std::optional<TimeSpan> Day(CivilDate date) const;
  // The week from Monday's start, the month from its first day's start,
  // the year from 1 January's start: each to the next one's start.
  std::optional<TimeSpan> WeekOf(CivilDate date) const;
  std::optional<TimeSpan> Month(int year, int month) const;
  std::optional<TimeSpan> Year(int year) const;

private:
  // The UTC time of |date| at the start hour local time.
  std::optional<std::int64_t> StartOf(CivilDate date) const;
  int dayStartHour_;
};

// The days from 1970-01-01 to |date| (negative before), and back.
std::int64_t DaysFromCivil(CivilDate date);
CivilDate CivilFromDays(std::int64_t days);

// The calendar date and clock time of |time| (seconds since 1970) in UTC.
struct UtcDateTime {
  CivilDate date;
  int hour = 0, minute = 0, second = 0;
};
UtcDateTime UtcDateTimeOf(std::int64_t time);

// How much rain fell between two readings of a station's rain total: the
// increase, or after a drop (the station reset its counter) the new value
// itself, since the counter started again from 0.
inline double RainIncrease(double previousTotal, double total) {
  return total >= previousTotal ? total - previousTotal : total;
}

} // namespace processing
