#include "processing/ClimateRecords.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "processing/Numbers.h"
#include "processing/JsonText.h"

namespace processing {

namespace {

// The first moment any row may hold: the store keeps nothing older.
constexpr std::int64_t Beginning = 0;

int Number(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

void AppendNumber(std::string& out, double v) {
  // Two decimals at most, as the store keeps its values.
  out += TrimmedFixed(std::round(v * 100.0) / 100.0, 2);
}

void AppendExtreme(std::string& out, const std::optional<Extreme>& e) {
  if (!e) {
    out += "null";
    return;
  }
  out += "{\"value\":";
  AppendNumber(out, e->value);
  out += ",\"time\":" + std::to_string(e->time) + ",\"precision\":\"" + PrecisionName(e->precision) + "\"}";
}

void AppendRain(std::string& out, const std::optional<double>& rain) {
  if (rain)
    AppendNumber(out, *rain);
  else
    out += "null";
}

// Monday 0 .. Sunday 6 (1970-01-01 was a Thursday).
int Weekday(CivilDate date) { return static_cast<int>(((DaysFromCivil(date) + 3) % 7 + 7) % 7); }

CivilDate AddDays(CivilDate date, std::int64_t days) { return CivilFromDays(DaysFromCivil(date) + days); }

} // namespace

ClimateOptions ClimateOptionsOf(const StartSettings& settings) {
  ClimateOptions o;
  const int hour = settings.history.dayStart;
  o.dayStart = hour >= settings::HistoryDayStart.lowest && hour <= settings::HistoryDayStart.highest ? hour : 0;
  o.report = ReportSettingsOf(settings.reports);
  o.station = ReportStationOf(settings.station, o.report.units);
  return o;
}

std::optional<ReportPeriod> ParseReportPeriod(std::string_view text) {
  if (text.size() == 4 && AllDigits(text))
    return ReportPeriod{Number(text), 0};
  if (text.size() == 7 && text[4] == '-' && AllDigits(text.substr(0, 4)) && AllDigits(text.substr(5))) {
    const int month = Number(text.substr(5));
    if (month >= 1 && month <= 12)
      return ReportPeriod{Number(text.substr(0, 4)), month};
  }
  return std::nullopt;
}

std::string ReportPeriodName(ReportPeriod p) {
  std::string name = std::to_string(p.year);
  if (p.month > 0)
    name += (p.month < 10 ? "-0" : "-") + std::to_string(p.month);
  return name;
}

bool ClimateReportText(const ClimateRowSource& rows, const ClimateCalendar& calendar, const ReportSettings& settings,
                       const ReportStation& station, ReportPeriod period, std::string& text, std::string& error) {
  const std::optional<TimeSpan> span =
      period.month > 0 ? calendar.Month(period.year, period.month) : calendar.Year(period.year);
  if (!span) {
    error = "the local time of " + ReportPeriodName(period) + " cannot be worked out";
    return false;
  }
  ClimateAccumulator days(calendar);
  // The hour before seeds the rain totals, so the first row's rain is its
  // increase over the last one before the period.
  days.SetCountFrom(span->start);
  if (!rows(span->start - 3600, span->end, [&](const ClimateRow& row) { days.Add(row); }, error))
    return false;
  days.Finish();
  auto monthDays = [&](int month) {
    std::vector<DaySummary> out;
    const CivilDate first{period.year, month, 1};
    for (CivilDate d = first; d.month == month; d = AddDays(d, 1)) {
      const auto it = days.Days().find(d);
      out.push_back(ReportDay(d, it == days.Days().end() ? nullptr : &it->second, settings));
    }
    return out;
  };
  if (period.month > 0) {
    text = MonthlyClimateReport(station, settings.units, period.year, period.month, monthDays(period.month));
  } else {
    std::vector<std::vector<DaySummary>> months;
    for (int m = 1; m <= 12; ++m)
      months.push_back(monthDays(m));
    text = YearlyClimateReport(station, settings.units, period.year, months);
  }
  return true;
}

std::vector<ReportPeriod> ReportPeriodsOf(const std::vector<std::int64_t>& given, const ClimateCalendar& calendar) {
  // In time order each month is named by its first time and the rest of it
  // skipped by a binary search: a few conversions to local time a month,
  // not one an hour, which on ten years of hours was nearly all of the
  // list's cost.
  std::vector<std::int64_t> sorted;
  const std::vector<std::int64_t>* times = &given;
  if (!std::is_sorted(given.begin(), given.end())) {
    sorted = given;
    std::sort(sorted.begin(), sorted.end());
    times = &sorted;
  }
  std::set<ReportPeriod> months, years;
  for (auto it = times->begin(); it != times->end();) {
    const std::optional<CivilDate> d = calendar.DayOf(*it);
    const std::optional<TimeSpan> month = d ? calendar.Month(d->year, d->month) : std::nullopt;
    if (d) {
      months.insert({d->year, d->month});
      years.insert({d->year, 0});
    }
    it = month && month->end > *it ? std::lower_bound(it + 1, times->end(), month->end) : it + 1;
  }
  std::vector<ReportPeriod> out(months.begin(), months.end());
  out.insert(out.end(), years.begin(), years.end());
  return out;
}

std::string ReportListText(const std::vector<ReportPeriod>& periods) {
  std::string text;
  for (const ReportPeriod& p : periods)
    text += ReportPeriodName(p) + ".txt\n";
  return text;
}

bool ClimateRecordsJson(const ClimateRowSource& rows, const ClimateCalendar& calendar, const std::string& station,
                        std::int64_t now, std::string& json, std::string& error, ClimateRecordsCache* cache) {
  const std::optional<CivilDate> today = calendar.DayOf(now);
  if (!today) {
    error = "the local time cannot be worked out";
    return false;
  }
  const CivilDate yesterday = AddDays(*today, -1);
  const CivilDate monday = AddDays(*today, -Weekday(*today));
  // The uploads of the last hour: after now - 3600, up to now included.
  const std::vector<TimeSpan> rainSpans = {{now - 3600 + 1, now + 1}, {now - 86400 + 1, now + 1}};
  std::optional<ClimateAccumulator> fresh;
  const ClimateRecordsCache::Station* closedDays = nullptr;
  std::int64_t from = Beginning;
  if (cache) {
    // Closed days: up to the start of the day before yesterday, which also
    // lies before the last 24 hours whatever the length of yesterday.
    const std::optional<TimeSpan> closed = calendar.Day(AddDays(*today, -2));
    if (!closed) {
      error = "the local time cannot be worked out";
      return false;
    }
    auto kept = std::find_if(cache->stations.begin(), cache->stations.end(),
                             [&](const ClimateRecordsCache::Station& s) { return s.station == station; });
    if (kept == cache->stations.end()) {
      if (cache->stations.size() < ClimateRecordsCache::MaxStations)
        kept = cache->stations.emplace(cache->stations.end());
      else
        kept = std::min_element(cache->stations.begin(), cache->stations.end(),
                                [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
      kept->station = station;
      kept->days.reset();
    }
    ClimateRecordsCache::Station& entry = *kept;
    entry.lastUse = ++cache->uses;
    if (!entry.days || entry.dayStart != calendar.DayStartHour() || closed->start < entry.until) {
      entry.days.emplace(calendar);
      entry.dayStart = calendar.DayStartHour();
      entry.until = Beginning;
      entry.seed.reset();
    }
    if (closed->start > entry.until) {
      ClimateAccumulator& days = *entry.days;
      std::optional<ClimateRow>& seed = entry.seed;
      auto add = [&](const ClimateRow& row) {
        days.Add(row);
        if (!seed)
          seed.emplace();
        seed->time = row.time;
        for (std::size_t r = ClimateRainDay; r < ClimateReadingCount; ++r)
          if (!row.readings[r].Empty())
            seed->readings[r] = row.readings[r];
      };
      if (!rows(entry.until, closed->start, add, error)) {
        entry.days.reset();
        return false;
      }
      // A row's mean holds at most to the end of its day, which a closed
      // day's last row reaches before any row after |until|.
      days.Finish();
      entry.until = closed->start;
      entry.all = {};
      entry.years.clear();
      entry.months.clear();
      for (const auto& [date, day] : days.Days()) {
        entry.all.Merge(day);
        entry.years[date.year].Merge(day);
        entry.months[{date.year, date.month}].Merge(day);
      }
    }
    // The last days on their own, the rain totals carried on from the
    // closed ones.
    fresh.emplace(calendar, rainSpans);
    fresh->SetCountFrom(entry.until);
    if (entry.seed)
      fresh->Add(*entry.seed);
    from = entry.until;
    closedDays = &entry;
  } else {
    fresh.emplace(calendar, rainSpans);
  }
  ClimateAccumulator& all = *fresh;
  if (!rows(from, now + 1, [&](const ClimateRow& row) { all.Add(row); }, error))
    return false;
  all.Finish();

  // A day from the last days, else from the closed ones.
  auto dayAt = [&](CivilDate d) -> const ClimatePeriod* {
    if (const auto it = all.Days().find(d); it != all.Days().end())
      return &it->second;
    if (closedDays)
      if (const auto it = closedDays->days->Days().find(d); it != closedDays->days->Days().end())
        return &it->second;
    return nullptr;
  };
  enum { Today, Yesterday, Week, Month, Year, AllTime, PeriodCount };
  // Each period merges its days in time order, the closed ones first.
  ClimatePeriod periods[PeriodCount];
  if (closedDays) {
    periods[AllTime] = closedDays->all;
    if (const auto it = closedDays->years.find(today->year); it != closedDays->years.end())
      periods[Year] = it->second;
    if (const auto it = closedDays->months.find({today->year, today->month}); it != closedDays->months.end())
      periods[Month] = it->second;
  }
  for (const auto& [date, day] : all.Days()) {
    periods[AllTime].Merge(day);
    if (date.year != today->year)
      continue;
    periods[Year].Merge(day);
    if (date.month == today->month)
      periods[Month].Merge(day);
  }
  // The week: this year's days, then those of the year before, if Monday
  // lies in it.
  const CivilDate newYear{today->year, 1, 1};
  for (CivilDate d = std::max(monday, newYear); d <= *today; d = AddDays(d, 1))
    if (const ClimatePeriod* day = dayAt(d))
      periods[Week].Merge(*day);
  for (CivilDate d = monday; d < newYear; d = AddDays(d, 1))
    if (const ClimatePeriod* day = dayAt(d))
      periods[Week].Merge(*day);
  if (const ClimatePeriod* day = dayAt(*today))
    periods[Today].Merge(*day);
  if (const ClimatePeriod* day = dayAt(yesterday))
    periods[Yesterday].Merge(*day);

  static constexpr const char* Names[] = {"today", "yesterday", "week", "month", "year", "all_time"};
  // The readings with a lowest worth showing; the others only rise.
  static constexpr std::size_t Both[] = {ClimateTemperature, ClimateDewPoint, ClimateFeelsLike, ClimateHumidity,
                                         ClimatePressure};
  static constexpr std::size_t HighOnly[] = {ClimateWindSpeed, ClimateWindGust, ClimateRainRate, ClimateSolar,
                                             ClimateUv};
  json = "{\"station\":\"";
  AppendJsonEscaped(json, std::string_view(station));
  json += "\",\"time\":" + std::to_string(now) + ",\"day_start\":" + std::to_string(calendar.DayStartHour()) +
          ",\"periods\":{";
  const std::optional<TimeSpan> spans[] = {calendar.Day(*today),
                                           calendar.Day(yesterday),
                                           calendar.WeekOf(*today),
                                           calendar.Month(today->year, today->month),
                                           calendar.Year(today->year),
                                           TimeSpan{Beginning, now + 1}};
  for (int p = 0; p < PeriodCount; ++p) {
    json += std::string(p ? "," : "") + "\"" + Names[p] + "\":";
    json += spans[p] ? "{\"from\":" + std::to_string(spans[p]->start) + ",\"to\":" + std::to_string(spans[p]->end) + "}"
                     : std::string("null");
  }
  json += "},\"records\":{";
  bool first = true;
  auto reading = [&](std::size_t r, bool low) {
    json += std::string(first ? "" : ",") + "\"" + std::string(ClimateReadingName(r)) + "\":{";
    first = false;
    for (int p = 0; p < PeriodCount; ++p) {
      if (p == Week)
        continue;
      json += std::string(p ? "," : "") + "\"" + Names[p] + "\":{\"high\":";
      AppendExtreme(json, periods[p].high[r]);
      if (low) {
        json += ",\"low\":";
        AppendExtreme(json, periods[p].low[r]);
      }
      json += "}";
    }
    json += "}";
  };
  for (std::size_t r : Both)
    reading(r, true);
  for (std::size_t r : HighOnly)
    reading(r, false);
  json += "},\"rain\":{\"last_hour\":";
  AppendRain(json, all.SpanRain()[0]);
  json += ",\"last_24h\":";
  AppendRain(json, all.SpanRain()[1]);
  for (int p = 0; p < PeriodCount; ++p) {
    json += std::string(",\"") + Names[p] + "\":";
    AppendRain(json, periods[p].any ? std::optional(periods[p].rain.value_or(0)) : std::nullopt);
  }
  json += "}}";
  return true;
}

} // namespace processing
