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

std::size_t WindDirectionReading() {
  static const std::size_t first = [] {
    const std::span<const Reading> all = Readings();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].direction)
        return i;
    return all.size();
  }();
  return first;
}

void ReadingSummary::Add(double value, std::int64_t time) {
  ++count;
  sum += value;
  min = std::min(min, value);
  max = std::max(max, value);
  // Of two samples at the same second the one added later counts as later.
  if (time >= lastTime) {
    lastTime = time;
    last = value;
  }
}

void ReadingSummary::Merge(const ReadingSummary& other) {
  if (other.count == 0)
    return;
  count += other.count;
  sum += other.sum;
  min = std::min(min, other.min);
  max = std::max(max, other.max);
  if (other.lastTime >= lastTime) {
    lastTime = other.lastTime;
    last = other.last;
  }
}

std::optional<double> ReadingSummary::Mean() const {
  if (count == 0)
    return std::nullopt;
  return sum / static_cast<double>(count);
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
  case HistoryAggregate::Mean:
  case HistoryAggregate::VectorMean:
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
  for (std::size_t i = 0; i < MetricReadingCount; ++i) {
    if (!row.values[i])
      continue;
    readings[i].Add(*row.values[i], row.time);
    if (AggregateOf(i) == HistoryAggregate::VectorMean) {
      const std::size_t weight = WeightOf(i);
      winds[i].Add(*row.values[i], weight < MetricReadingCount ? row.values[weight] : std::nullopt);
    }
  }
}

void HistoryBucket::Merge(const HistoryBucket& other) {
  samples += other.samples;
  lastTime = std::max(lastTime, other.lastTime);
  for (std::size_t i = 0; i < MetricReadingCount; ++i) {
    readings[i].Merge(other.readings[i]);
    winds[i].Merge(other.winds[i]);
  }
}

std::optional<double> HistoryBucket::Value(std::size_t reading) const {
  const HistoryAggregate aggregate = AggregateOf(reading);
  if (aggregate == HistoryAggregate::VectorMean)
    return winds[reading].Direction();
  return readings[reading].Value(aggregate);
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
