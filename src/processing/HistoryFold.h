#pragma once
// Folding uploads into buckets of time: what a bucket keeps of each reading
// and how two partial buckets add up. The store folds uploads older than
// the retention into five-minute rows with this, and a query adds stored
// rows into its own, wider buckets the same way, so each rule is written
// once, here, and tested without a database.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "processing/HistoryRow.h"
#include "processing/MetricReadings.h"
#include "processing/Readings.h"

namespace processing {

// A reading's fold (HistoryAggregate, in the table of readings) by its index
// in Readings(); Mean for an index past the table.
HistoryAggregate AggregateOf(std::size_t reading);

// The direction samples of a reading folded by VectorMean, as sums of
// vectors pointing where the wind comes from: each weighted by the wind
// speed sent with it (a calm sample adds nothing), and each of length one,
// for a bucket that was calm throughout or lacks the speed.
struct WindSummary {
  double x = 0, y = 0;   // speed-weighted: east, north
  double ux = 0, uy = 0; // unit vectors
  std::int64_t count = 0;

  void Add(double directionDegrees, std::optional<double> speed);
  void Merge(const WindSummary& other);
  // 0 <= result < 360; nothing without samples or when the vectors cancel.
  std::optional<double> Direction() const;
};

// The samples of one reading in one bucket, kept so that two summaries
// merge exactly: count, sum, lowest, highest and the latest value, and for
// a direction its vectors. Adding and merging give the same whatever the
// order the samples come in: of two samples of the same second the higher
// value counts as the later (a rain total only grows within its day), so
// the store's tiers, an import and a query's own sums cannot disagree.
struct ReadingSummary {
  std::int64_t count = 0;
  // In whole hundredths (ToStored), as the store keeps each value: a sum
  // of whole numbers is exact, whatever order its parts are added in.
  std::int64_t sum = 0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  std::int64_t lastTime = std::numeric_limits<std::int64_t>::min();
  double last = 0;
  WindSummary vector; // VectorMean readings only

  void Add(double value, std::int64_t time);
  void Merge(const ReadingSummary& other);
  bool Empty() const { return count == 0; }
  std::optional<double> Mean() const;
  std::optional<double> Min() const;
  std::optional<double> Max() const;
  std::optional<double> Last() const;
  // The bucket's value by |aggregate|.
  std::optional<double> Value(HistoryAggregate aggregate) const;
};

// The reading whose value weights the direction |reading| (VectorMean):
// the wind speed; MetricReadingCount for none.
std::size_t WeightOf(std::size_t reading);

// One upload's sample of |reading| added to its summary by the reading's
// rule: the one place an upload enters a bucket, for the store's folds and
// the queries' sums of uploads alike.
void AddSample(ReadingSummary& summary, std::size_t reading, const MetricValues& values, std::int64_t time);

struct HistoryBucket {
  std::int64_t start = 0;
  std::string station;
  std::int64_t samples = 0; // uploads folded into it
  std::int64_t lastTime = std::numeric_limits<std::int64_t>::min();
  std::array<ReadingSummary, MetricReadingCount> readings;

  void Add(const HistoryRow& row);
  void Merge(const HistoryBucket& other);
  // A reading's value by its aggregate rule; nothing when it has no sample.
  std::optional<double> Value(std::size_t reading) const;
};

inline constexpr std::int64_t FoldSeconds = 300;

// The start of the bucket of |width| seconds that holds |time| (buckets
// start at whole multiples of the width since 1970, also before it).
std::int64_t BucketStart(std::int64_t time, std::int64_t width);

// |rows| in any order, folded into one bucket per station and bucket start,
// sorted by start, then station.
std::vector<HistoryBucket> FoldRows(std::span<const HistoryRow> rows, std::int64_t width);

// Uploads received before this time are past the retention of |keepDays|
// days (at least one) and are kept only as folded rows.
std::int64_t RetentionStart(std::int64_t now, int keepDays);

} // namespace processing
