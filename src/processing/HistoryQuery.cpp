#include "processing/HistoryQuery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "processing/Numbers.h"

namespace processing {

namespace {

std::int64_t UnitOf(std::int64_t step) {
  if (step >= 3600)
    return 3600;
  if (step >= 300)
    return 300;
  return 1;
}

std::int64_t RoundUp(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; }

// At most two decimals, trailing zeros dropped, never "-0".
void AppendNumber(std::string& out, double value) { out += TrimmedFixed(value, 2); }

// Quoted when the text would break the line apart.
void AppendField(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

bool Digits(const std::string& s, std::size_t at, std::size_t n, int& value) {
  if (at + n > s.size())
    return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

} // namespace

std::int64_t TierWidth(HistoryTier tier) {
  switch (tier) {
  case HistoryTier::Hourly:
    return 3600;
  case HistoryTier::FiveMinutes:
    return FoldSeconds;
  case HistoryTier::Raw:
    break;
  }
  return 1;
}

HistoryPlan PlanHistoryQuery(std::int64_t from, std::int64_t to, int points) {
  HistoryPlan plan;
  if (to <= from || points < 1)
    return plan;
  const std::int64_t span = to - from;
  std::int64_t step = (span + points - 1) / points;
  step = RoundUp(std::max<std::int64_t>(step, 1), UnitOf(step));
  for (;;) {
    const std::int64_t first = BucketStart(from, step);
    const std::int64_t buckets = (to - first + step - 1) / step;
    if (buckets <= points) {
      plan.step = step;
      plan.firstBucket = first;
      plan.buckets = static_cast<std::size_t>(buckets);
      break;
    }
    step = RoundUp(step + 1, UnitOf(step + 1));
  }
  plan.tier = plan.step >= 3600 ? HistoryTier::Hourly : plan.step >= 300 ? HistoryTier::FiveMinutes : HistoryTier::Raw;
  return plan;
}

HistoryResultBuilder::HistoryResultBuilder(const HistoryPlan& plan, std::vector<std::size_t> readings, bool band)
    : plan_(plan), readings_(std::move(readings)), band_(band), wanted_(MetricReadingCount, false),
      seriesOf_(MetricReadingCount), columnOf_(readings_.size(), NoColumn), spans_(plan.buckets) {
  for (std::size_t s = 0; s < readings_.size(); ++s) {
    const std::size_t r = readings_[s];
    if (r >= MetricReadingCount)
      continue;
    wanted_[r] = true;
    seriesOf_[r].push_back(s);
    if (const std::size_t w = WeightOf(r); w < MetricReadingCount)
      wanted_[w] = true;
  }
}

std::size_t HistoryResultBuilder::BucketOf(std::int64_t time) const {
  if (time < plan_.firstBucket)
    return plan_.buckets;
  const std::int64_t i = (time - plan_.firstBucket) / plan_.step;
  return i < static_cast<std::int64_t>(plan_.buckets) ? static_cast<std::size_t>(i) : plan_.buckets;
}

ReadingSummary& HistoryResultBuilder::Widen(std::size_t bucket, std::size_t series) {
  std::uint32_t& column = columnOf_[series];
  if (column == NoColumn)
    column = columns_++;
  Span& span = spans_[bucket];
  if (column >= span.width) {
    const std::size_t end = summaries_.size();
    if (span.width > 0 && span.offset + span.width == end) {
      // The bucket being filled: it grows in place.
      summaries_.resize(end + (columns_ - span.width));
    } else {
      // A new bucket, or (rows out of time order) one filled before: it
      // moves to the end, the space it leaves unused. Room is made at once
      // for the buckets still to come at today's width: growing step by
      // step would copy the summaries again and again and, for a large
      // query, map fresh memory each time, which costs more than the sums.
      const std::size_t needed = end + columns_;
      if (needed > summaries_.capacity())
        summaries_.reserve(std::max(needed + (plan_.buckets - bucket - 1) * columns_, summaries_.capacity() * 2));
      summaries_.resize(needed);
      std::copy_n(summaries_.begin() + span.offset, span.width, summaries_.begin() + static_cast<std::ptrdiff_t>(end));
      span.offset = static_cast<std::uint32_t>(end);
    }
    span.width = columns_;
  }
  return summaries_[span.offset + column];
}

const ReadingSummary* HistoryResultBuilder::Find(std::size_t bucket, std::uint32_t column) const {
  const Span& span = spans_[bucket];
  return column < span.width ? &summaries_[span.offset + column] : nullptr;
}

void HistoryResultBuilder::AddUpload(std::int64_t time, const MetricValues& values) {
  const std::size_t b = BucketOf(time);
  if (b >= plan_.buckets)
    return;
  for (std::size_t s = 0; s < readings_.size(); ++s)
    if (readings_[s] < MetricReadingCount && values[readings_[s]])
      AddSample(Summary(b, s), readings_[s], values, time);
}

void HistoryResultBuilder::AddUpload(std::int64_t time, const MetricValues& values,
                                     const std::vector<std::size_t>& present) {
  const std::size_t b = BucketOf(time);
  if (b >= plan_.buckets)
    return;
  for (std::size_t r : present)
    if (r < seriesOf_.size() && values[r])
      for (std::size_t s : seriesOf_[r])
        AddSample(Summary(b, s), r, values, time);
}

void HistoryResultBuilder::MergeSummary(std::int64_t time, std::size_t reading, const ReadingSummary& summary) {
  const std::size_t b = BucketOf(time);
  if (b >= plan_.buckets || reading >= seriesOf_.size() || summary.Empty())
    return;
  for (std::size_t s : seriesOf_[reading])
    Summary(b, s).Merge(summary);
}

HistoryResult HistoryResultBuilder::Finish(const std::vector<std::string>& names, bool presentOnly) const {
  HistoryResult result;
  result.step = plan_.step;
  result.time.reserve(plan_.buckets);
  for (std::size_t b = 0; b < plan_.buckets; ++b)
    result.time.push_back(plan_.firstBucket + static_cast<std::int64_t>(b) * plan_.step);
  result.series.reserve(readings_.size());
  for (std::size_t s = 0; s < readings_.size(); ++s) {
    if (presentOnly && !HasSamples(s))
      continue;
    HistorySeries series;
    series.name = s < names.size() ? names[s] : MetricReadings()[readings_[s]].name;
    const std::size_t reading = readings_[s];
    const HistoryAggregate aggregate = AggregateOf(reading);
    const std::uint32_t column = columnOf_[s];
    if (column == NoColumn) {
      series.value.assign(plan_.buckets, std::nullopt);
      if (band_) {
        series.min.assign(plan_.buckets, std::nullopt);
        series.max.assign(plan_.buckets, std::nullopt);
      }
      result.series.push_back(std::move(series));
      continue;
    }
    // Angles have no order: a direction has no band.
    const bool banded = band_ && aggregate != HistoryAggregate::VectorMean;
    series.value.reserve(plan_.buckets);
    if (band_) {
      series.min.reserve(plan_.buckets);
      series.max.reserve(plan_.buckets);
    }
    for (std::size_t b = 0; b < plan_.buckets; ++b) {
      const ReadingSummary* summary = Find(b, column);
      series.value.push_back(summary ? summary->Value(aggregate) : std::nullopt);
      if (band_) {
        series.min.push_back(summary && banded ? summary->Min() : std::nullopt);
        series.max.push_back(summary && banded ? summary->Max() : std::nullopt);
      }
    }
    result.series.push_back(std::move(series));
  }
  return result;
}

std::string HistoryCsvHeader() {
  std::string out = "time,station";
  for (const MetricReading& r : MetricReadings()) {
    out += ',';
    out += r.name;
  }
  out += '\n';
  return out;
}

std::string HistoryCsvLine(std::int64_t time, const std::string& station, const MetricValues& values) {
  std::string out = IsoUtcText(time);
  out += ',';
  AppendField(out, station);
  for (const std::optional<double>& v : values) {
    out += ',';
    if (v)
      AppendNumber(out, *v);
  }
  out += '\n';
  return out;
}

std::string IsoUtcText(std::int64_t time) {
  using namespace std::chrono;
  const sys_seconds at{seconds{time}};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{at - day};
  char b[48];
  std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return b;
}

std::optional<std::int64_t> ParseIsoTime(const std::string& text) {
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
      text[7] != '-' || !Digits(text, 8, 2, day))
    return std::nullopt;
  std::size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
    if (!Digits(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !Digits(text, at + 4, 2, minute))
      return std::nullopt;
    at += 6;
    if (at < text.size() && text[at] == ':') {
      if (!Digits(text, at + 1, 2, second))
        return std::nullopt;
      at += 3;
    }
  }
  std::int64_t offset = 0;
  if (at < text.size()) {
    if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
      at += 1;
    } else if (text[at] == '+' || text[at] == '-') {
      int oh = 0, om = 0;
      const int sign = text[at] == '-' ? -1 : 1;
      if (!Digits(text, at + 1, 2, oh))
        return std::nullopt;
      std::size_t p = at + 3;
      if (p < text.size() && text[p] == ':')
        ++p;
      if (p < text.size()) {
        if (!Digits(text, p, 2, om) || p + 2 != text.size())
          return std::nullopt;
      }
      if (oh > 23 || om > 59)
        return std::nullopt;
      offset = sign * (oh * 3600 + om * 60);
      at = text.size();
    } else {
      return std::nullopt;
    }
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  const std::int64_t days = sys_days{date}.time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::optional<std::int64_t> ParseHistoryStep(const std::string& text) {
  if (text == "raw")
    return 0;
  if (text == "5m")
    return 300;
  if (text == "1h")
    return 3600;
  if (text == "1d")
    return 86400;
  return std::nullopt;
}

} // namespace processing
