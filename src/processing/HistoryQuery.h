#pragma once
// Asking the history for a stretch of time: the question, the answer, and
// the arithmetic between them that needs no database (the width of the
// buckets, which stored tier serves them, and turning partial sums into
// values). The store (platform/HistoryStore.h) runs the SQL.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processing/HistoryFold.h"

namespace processing {

struct HistoryQuery {
  // Seconds since 1970 UTC, included. With buckets of five minutes or
  // more, whole stored rows are taken: the first bucket then also holds the
  // uploads since the start of the five minutes (or hour) of |from|.
  std::int64_t from = 0;
  std::int64_t to = 0;   // excluded
  // Names of MetricReadings() ("temperature", "rain_day", ...).
  std::vector<std::string> names;
  // At most this many buckets (at least 1).
  int points = 1000;
  // Only this station's uploads (its ID as stored); all stations without.
  std::optional<std::string> station;
  // Also each bucket's lowest and highest value.
  bool band = false;
  // Only the series with a sample in the range. For a call that names no
  // reading: the table is far longer than what a station sends, and a day
  // at full width of readings never sent would be megabytes of nothing.
  bool presentOnly = false;
};

struct HistorySeries {
  std::string name;
  // One entry per bucket; nothing where the bucket holds no value.
  // A bucket's value is the mean of the uploads in it, except for the rain
  // totals (rain_day ... rain_year: the last value), rain_rate and
  // wind_gust (the highest) and wind_direction (the direction of the mean
  // wind vector, weighted by the wind speed).
  std::vector<std::optional<double>> value;
  // Only with HistoryQuery::band: the lowest and highest upload in the
  // bucket (for wind_direction: nothing, angles have no order).
  std::vector<std::optional<double>> min;
  std::vector<std::optional<double>> max;
};

struct HistoryResult {
  std::int64_t step = 0;          // seconds a bucket spans
  std::vector<std::int64_t> time; // each bucket's start, ascending, no gap
  // In the order of HistoryQuery::names; with presentOnly, those without
  // a sample in the range left out.
  std::vector<HistorySeries> series;
};

// Which stored rows serve a query: every upload (kept for KeepDays), the
// five-minute rows or the hourly rows, both kept for ever.
enum class HistoryTier { Raw, FiveMinutes, Hourly };

struct HistoryPlan {
  std::int64_t step = 1;
  std::int64_t firstBucket = 0; // start of the first bucket, a multiple of step
  std::size_t buckets = 0;
  HistoryTier tier = HistoryTier::Raw;
};

// The bucket width: the range over |points|, rounded up to a whole number
// of seconds, then, from five minutes up, to whole five-minute steps and
// from an hour up to whole hours, so that stored rows never straddle two
// buckets; buckets start at multiples of their width. Empty (0 buckets)
// when to <= from.
HistoryPlan PlanHistoryQuery(std::int64_t from, std::int64_t to, int points);
std::int64_t TierWidth(HistoryTier tier);

// Collects partial summaries (from stored rows of several tiers) per
// bucket and reading, then gives the result.
//
// The table of readings is far longer than what a station sends, so the
// summaries are kept only for the series that have a sample in the range:
// each series gets a column when its first sample arrives, and each bucket
// holds the columns known when it was first filled. Rows come in time
// order, so a bucket is filled by consecutive rows and grows in place when
// a column is added while it fills; a bucket filled before a column existed
// reads that column as empty. The cost of a query then follows the readings
// present in its range, not the size of the table.
class HistoryResultBuilder {
public:
  // |readings|: indexes into MetricReadings(), in the order of the series.
  HistoryResultBuilder(const HistoryPlan& plan, std::vector<std::size_t> readings, bool band);
  std::size_t BucketOf(std::int64_t time) const; // buckets() when outside
  std::size_t Buckets() const { return plan_.buckets; }
  // The summary of |series| in |bucket|, made when missing. Valid until the
  // next call that adds to the builder.
  ReadingSummary& Summary(std::size_t bucket, std::size_t series) {
    // NoColumn is never below a width: one comparison on the common path.
    const std::uint32_t column = columnOf_[series];
    const Span& span = spans_[bucket];
    return column < span.width ? summaries_[span.offset + column] : Widen(bucket, series);
  }
  // Whether a series shows |reading|, or needs it to weigh another.
  bool Wants(std::size_t reading) const { return reading < wanted_.size() && wanted_[reading]; }
  // One upload, added to the bucket that holds |time| by the same rule a
  // fold adds it (AddSample).
  void AddUpload(std::int64_t time, const MetricValues& values);
  // The same, when the caller knows which readings |values| holds: only
  // those are looked at.
  void AddUpload(std::int64_t time, const MetricValues& values, const std::vector<std::size_t>& present);
  // One stored summary of |reading| (a folded row's), merged into the
  // bucket that holds |time|.
  void MergeSummary(std::int64_t time, std::size_t reading, const ReadingSummary& summary);
  // Whether |series| got any sample.
  bool HasSamples(std::size_t series) const { return series < columnOf_.size() && columnOf_[series] != NoColumn; }
  // |presentOnly|: the series without a sample left out.
  HistoryResult Finish(const std::vector<std::string>& names, bool presentOnly = false) const;

private:
  static constexpr std::uint32_t NoColumn = UINT32_MAX;
  // Where a bucket's summaries are in summaries_: |width| columns from
  // |offset|; none yet while width is 0.
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t width = 0;
  };
  ReadingSummary& Widen(std::size_t bucket, std::size_t series);
  const ReadingSummary* Find(std::size_t bucket, std::uint32_t column) const;

  HistoryPlan plan_;
  std::vector<std::size_t> readings_;
  bool band_;
  std::vector<bool> wanted_;                     // by reading
  std::vector<std::vector<std::size_t>> seriesOf_; // by reading
  std::vector<std::uint32_t> columnOf_;          // by series
  std::uint32_t columns_ = 0;
  std::vector<Span> spans_;               // by bucket
  std::vector<ReadingSummary> summaries_; // bucket after bucket, as filled
};

// "time,station,temperature,...": the export's header line, with "\n".
std::string HistoryCsvHeader();
// One export line: the time in ISO 8601 UTC, the station, each reading
// with at most two decimals (empty for nothing), "\n".
std::string HistoryCsvLine(std::int64_t time, const std::string& station, const MetricValues& values);

// "2024-01-31T12:00:00Z".
std::string IsoUtcText(std::int64_t time);
// An ISO date ("2024-01-31", midnight UTC) or date and time
// ("2024-01-31T12:00", "2024-01-31 12:00:00", optional seconds), UTC unless
// it ends in "Z" or an offset ("+01:00", "-0500"). Nothing when it is
// neither.
std::optional<std::int64_t> ParseIsoTime(const std::string& text);

// Export steps: "raw" gives 0 (every upload as received), "5m", "1h", "1d"
// their seconds; nothing for anything else.
std::optional<std::int64_t> ParseHistoryStep(const std::string& text);

} // namespace processing
