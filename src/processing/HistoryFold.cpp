#include "processing/HistoryFold.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace processing {

HistoryAggregate AggregateOf(std::size_t reading) {
  return reading < ReadingTableSize ? Readings()[reading].fold : HistoryAggregate::Mean;
}

std::size_t WeightOf(std::size_t reading) {
  return reading < ReadingTableSize ? Readings()[reading].weightedBy.value_or(MetricReadingCount) : MetricReadingCount;
}

namespace {

// Whether a sample at |time| of |value| is later than the latest so far.
bool Later(std::int64_t time, double value, std::int64_t lastTime, double last, std::int64_t count) {
  return count == 0 || time > lastTime || (time == lastTime && value > last);
}

} // namespace

void ReadingSummary::Add(double value, std::int64_t time) {
  if (Later(time, value, lastTime, last, count)) {
    lastTime = time;
    last = value;
  }
  ++count;
  sum += ToStored(value);
  min = std::min(min, value);
  max = std::max(max, value);
}

void ReadingSummary::Merge(const ReadingSummary& other) {
  if (other.count == 0)
    return;
  if (Later(other.lastTime, other.last, lastTime, last, count)) {
    lastTime = other.lastTime;
    last = other.last;
  }
  count += other.count;
  sum += other.sum;
  min = std::min(min, other.min);
  max = std::max(max, other.max);
  vector.Merge(other.vector);
}

void AddSample(ReadingSummary& summary, std::size_t reading, const MetricValues& values, std::int64_t time) {
  const std::optional<double>& v = values[reading];
  if (!v)
    return;
  summary.Add(*v, time);
  if (AggregateOf(reading) == HistoryAggregate::VectorMean) {
    const std::size_t weight = WeightOf(reading);
    summary.vector.Add(*v, weight < MetricReadingCount ? values[weight] : std::nullopt);
  }
}

std::optional<double> ReadingSummary::Mean() const {
  if (count == 0)
    return std::nullopt;
  return FromStoredReal(static_cast<double>(sum)) / static_cast<double>(count);
}
std::optional<double> ReadingSummary::Min() const { return count == 0 ? std::nullopt : std::optional<double>(min); }
std::optional<double> ReadingSummary::Max() const { return count == 0 ? std::nullopt : std::optional<double>(max); }
std::optional<double> ReadingSummary::Last() const { return count == 0 ? std::nullopt : std::optional<double>(last); }

std::optional<double> ReadingSummary::Value(HistoryAggregate aggregate) const {
  switch (aggregate) {
  case HistoryAggregate::Last:
    return Last();
  case HistoryAggregate::Maximum:
    return Max();
  case HistoryAggregate::VectorMean:
    return vector.Direction();
  case HistoryAggregate::Mean:
    break;
  }
  return Mean();
}

void WindSummary::Add(double directionDegrees, std::optional<double> speed) {
  const double radians = directionDegrees * std::numbers::pi / 180.0;
  const double east = std::sin(radians), north = std::cos(radians);
  ux += east;
  uy += north;
  const double weight = speed ? std::max(0.0, *speed) : 1.0;
  x += weight * east;
  y += weight * north;
  ++count;
}

void WindSummary::Merge(const WindSummary& other) {
  x += other.x;
  y += other.y;
  ux += other.ux;
  uy += other.uy;
  count += other.count;
}

std::optional<double> WindSummary::Direction() const {
  if (count == 0)
    return std::nullopt;
  // A vector shorter than this per sample is rounding, not a direction.
  const double tiny = 1e-9 * static_cast<double>(count);
  double ex = x, ny = y;
  if (std::hypot(ex, ny) <= tiny) {
    ex = ux;
    ny = uy;
    if (std::hypot(ex, ny) <= tiny)
      return std::nullopt;
  }
  double degrees = std::atan2(ex, ny) * 180.0 / std::numbers::pi;
  if (degrees < 0)
    degrees += 360.0;
  if (degrees >= 360.0)
    degrees -= 360.0;
  return degrees;
}

void HistoryBucket::Add(const HistoryRow& row) {
  ++samples;
  lastTime = std::max(lastTime, row.time);
  for (std::size_t i = 0; i < MetricReadingCount; ++i)
    AddSample(readings[i], i, row.values, row.time);
}

void HistoryBucket::Merge(const HistoryBucket& other) {
  samples += other.samples;
  lastTime = std::max(lastTime, other.lastTime);
  for (std::size_t i = 0; i < MetricReadingCount; ++i)
    readings[i].Merge(other.readings[i]);
}

std::optional<double> HistoryBucket::Value(std::size_t reading) const {
  return readings[reading].Value(AggregateOf(reading));
}

std::int64_t BucketStart(std::int64_t time, std::int64_t width) {
  if (width <= 1)
    return time;
  std::int64_t q = time / width;
  if (time % width != 0 && time < 0)
    --q;
  return q * width;
}

std::vector<HistoryBucket> FoldRows(std::span<const HistoryRow> rows, std::int64_t width) {
  std::map<std::pair<std::int64_t, std::string>, HistoryBucket> buckets;
  for (const HistoryRow& row : rows) {
    const std::int64_t start = BucketStart(row.time, width);
    auto [it, fresh] = buckets.try_emplace({start, row.station});
    if (fresh) {
      it->second.start = start;
      it->second.station = row.station;
    }
    it->second.Add(row);
  }
  std::vector<HistoryBucket> out;
  out.reserve(buckets.size());
  for (auto& entry : buckets)
    out.push_back(std::move(entry.second));
  return out;
}

std::int64_t RetentionStart(std::int64_t now, int keepDays) {
  return now - static_cast<std::int64_t>(std::max(1, keepDays)) * 86400;
}

} // namespace processing
