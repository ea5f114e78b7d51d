#include "processing/ClimateSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "processing/MetricReadings.h"
#include "processing/TextCodec.h"
#include "processing/Units.h"

namespace processing {

namespace {

constexpr std::string_view Names[ClimateReadingCount] = {
    "temperature", "dew_point",  "feels_like", "humidity", "pressure", "wind_speed", "wind_gust", "wind_direction",
    "rain_rate",   "solar_radiation", "uv", "rain_day", "rain_week", "rain_month", "rain_year"};

std::optional<double> NumberOf(const std::wstring& text) {
  if (text.empty())
    return std::nullopt;
  const std::string s = WideToUtf8(text);
  char* end = nullptr;
  // strtod follows the C locale, which the program never changes: '.' is
  // the separator whatever the user's locale.
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v))
    return std::nullopt;
  return v;
}

void Higher(std::optional<Extreme>& best, const Extreme& e) {
  if (!best || e.value > best->value)
    best = e;
}
void Lower(std::optional<Extreme>& best, const Extreme& e) {
  if (!best || e.value < best->value)
    best = e;
}

} // namespace

std::string_view ClimateReadingName(std::size_t climate) {
  return climate < ClimateReadingCount ? Names[climate] : std::string_view();
}

std::size_t ClimateReadingIndex(std::size_t climate) { return MetricReadingIndex(ClimateReadingName(climate)); }

const char* PrecisionName(TimePrecision precision) {
  return precision == TimePrecision::Second ? "second" : "5min";
}

void ClimatePeriod::Merge(const ClimatePeriod& o) {
  if (!o.any)
    return;
  any = true;
  for (std::size_t r = 0; r < ClimateReadingCount; ++r) {
    if (o.high[r])
      Higher(high[r], *o.high[r]);
    if (o.low[r])
      Lower(low[r], *o.low[r]);
  }
  temperatureSum += o.temperatureSum;
  temperatureWeight += o.temperatureWeight;
  windSum += o.windSum;
  windWeight += o.windWeight;
  windEast += o.windEast;
  windNorth += o.windNorth;
  if (o.rain)
    rain = rain.value_or(0) + *o.rain;
}

std::optional<double> ClimatePeriod::MeanTemperature() const {
  return temperatureWeight > 0 ? std::optional(temperatureSum / temperatureWeight) : std::nullopt;
}
std::optional<double> ClimatePeriod::MeanWind() const {
  return windWeight > 0 ? std::optional(windSum / windWeight) : std::nullopt;
}

double RowRain(std::optional<double> previous, const ReadingSummary& total) {
  const double last = total.last, high = total.max;
  // Without a previous value the row's own lowest stands for it.
  const double before = previous.value_or(total.min);
  if (last >= high)
    return RainIncrease(before, last);
  // The total fell inside the row: it climbed to its highest, was reset,
  // and climbed again from zero to its last value.
  return std::max(0.0, high - before) + last;
}

ClimateAccumulator::ClimateAccumulator(ClimateCalendar calendar, std::vector<TimeSpan> spans)
    : calendar_(calendar), spans_(std::move(spans)), spanRain_(spans_.size()) {}

ClimateAccumulator::ClimateAccumulator(const ClimateAccumulator& o)
    : calendar_(o.calendar_), spans_(o.spans_), spanRain_(o.spanRain_), countFrom_(o.countFrom_), days_(o.days_),
      dayDate_(o.dayDate_), daySpan_(o.daySpan_), lastTotal_(o.lastTotal_), heldTime_(o.heldTime_),
      heldDayEnd_(o.heldDayEnd_), heldDate_(o.heldDate_), heldTemperature_(o.heldTemperature_),
      heldWind_(o.heldWind_) {
  // The pointers are into the copy's own days.
  dayPeriod_ = o.dayPeriod_ && dayDate_ ? &days_[*dayDate_] : nullptr;
  heldDay_ = o.heldDay_ && heldDate_ ? &days_[*heldDate_] : nullptr;
}

void ClimateAccumulator::SetSpans(std::vector<TimeSpan> spans) {
  spans_ = std::move(spans);
  spanRain_.assign(spans_.size(), std::nullopt);
}

void ClimateAccumulator::Hold(std::int64_t until) {
  if (!heldTime_ || !heldDay_)
    return;
  const double seconds =
      static_cast<double>(std::min({until, heldDayEnd_, *heldTime_ + MaxHoldSeconds}) - *heldTime_);
  if (seconds > 0) {
    if (heldTemperature_) {
      heldDay_->temperatureSum += *heldTemperature_ * seconds;
      heldDay_->temperatureWeight += seconds;
    }
    if (heldWind_) {
      heldDay_->windSum += *heldWind_ * seconds;
      heldDay_->windWeight += seconds;
    }
  }
  heldTime_.reset();
  heldDay_ = nullptr;
}

void ClimateAccumulator::Add(const ClimateRow& row) {
  // The rain since the previous row, by the first total this row has.
  std::optional<double> rain;
  for (std::size_t i = 0; i < lastTotal_.size(); ++i) {
    const ReadingSummary& total = row.readings[ClimateRainDay + i];
    if (total.Empty())
      continue;
    if (!rain)
      rain = RowRain(lastTotal_[i], total);
    lastTotal_[i] = total.last;
  }
  if (row.time < countFrom_)
    return;
  Hold(row.time);
  // The local time is worked out once a day: the C library looks at the
  // zone's file at each conversion, which would cost more than the row.
  if (!dayDate_ || !daySpan_.Contains(row.time)) {
    dayDate_ = calendar_.DayOf(row.time);
    if (!dayDate_)
      return;
    const std::optional<TimeSpan> span = calendar_.Day(*dayDate_);
    if (!span || !span->Contains(row.time)) {
      dayDate_.reset();
      return;
    }
    daySpan_ = *span;
    dayPeriod_ = &days_[*dayDate_];
  }
  ClimatePeriod& day = *dayPeriod_;
  day.any = true;
  const TimePrecision precision = row.folded ? TimePrecision::FiveMinutes : TimePrecision::Second;
  for (std::size_t r = 0; r < ClimateReadingCount; ++r) {
    const ReadingSummary& s = row.readings[r];
    if (s.Empty() || r == ClimateWindDirection || r >= ClimateRainDay)
      continue;
    Higher(day.high[r], {s.max, row.time, precision});
    Lower(day.low[r], {s.min, row.time, precision});
  }
  const ReadingSummary& direction = row.readings[ClimateWindDirection];
  day.windEast += direction.vector.x;
  day.windNorth += direction.vector.y;
  if (rain) {
    day.rain = day.rain.value_or(0) + *rain;
    for (std::size_t i = 0; i < spans_.size(); ++i)
      if (spans_[i].Contains(row.time))
        spanRain_[i] = spanRain_[i].value_or(0) + *rain;
  }
  heldTime_ = row.time;
  heldDayEnd_ = daySpan_.end;
  heldDay_ = &day;
  heldDate_ = dayDate_;
  heldTemperature_ = row.readings[ClimateTemperature].Mean();
  heldWind_ = row.readings[ClimateWindSpeed].Mean();
}

void ClimateAccumulator::Finish() {
  // The last row holds as long as any row may.
  if (heldTime_)
    Hold(*heldTime_ + MaxHoldSeconds);
}

ReportSettings ReportSettingsOf(const ReportsEntries& entries) {
  ReportSettings s;
  std::wstring units = entries.units;
  for (wchar_t& c : units)
    if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
  s.units.imperial = units == L"imperial";
  const double base = s.units.imperial ? 65.0 : 18.3;
  s.heatingBase = NumberOf(entries.heatingBase).value_or(base);
  s.coolingBase = NumberOf(entries.coolingBase).value_or(base);
  return s;
}

ReportStation ReportStationOf(const StationEntries& entries, const ReportUnits& units) {
  ReportStation s;
  s.name = WideToUtf8(entries.name);
  s.latitude = NumberOf(entries.latitude);
  s.longitude = NumberOf(entries.longitude);
  if (const auto metres = NumberOf(entries.altitude))
    s.altitude = units.imperial ? *metres / 0.3048 : *metres;
  return s;
}

DaySummary ReportDay(CivilDate date, const ClimatePeriod* day, const ReportSettings& settings) {
  DaySummary d;
  d.date = date;
  if (!day || !day->any)
    return d;
  const bool imperial = settings.units.imperial;
  auto temperature = [&](double c) { return imperial ? FahrenheitFromCelsius(c) : c; };
  auto wind = [&](double kmh) { return imperial ? kmh / KmPerMile : kmh; };
  auto rain = [&](double mm) { return imperial ? mm / MmPerInch : mm; };
  d.hasData = true;
  if (const auto mean = day->MeanTemperature()) {
    d.meanTemperature = temperature(*mean);
    d.temperatureWeight = day->temperatureWeight;
    d.heatingDegreeDays = std::max(0.0, settings.heatingBase - *d.meanTemperature);
    d.coolingDegreeDays = std::max(0.0, *d.meanTemperature - settings.coolingBase);
  }
  if (const auto& h = day->high[ClimateTemperature])
    d.high = temperature(h->value), d.highTime = h->time;
  if (const auto& l = day->low[ClimateTemperature])
    d.low = temperature(l->value), d.lowTime = l->time;
  if (day->rain)
    d.rain = rain(*day->rain);
  if (const auto mean = day->MeanWind()) {
    d.meanWind = wind(*mean);
    d.windWeight = day->windWeight;
  }
  if (const auto& g = day->high[ClimateWindGust])
    d.highGust = wind(g->value), d.gustTime = g->time;
  d.windEast = day->windEast;
  d.windNorth = day->windNorth;
  return d;
}

} // namespace processing
