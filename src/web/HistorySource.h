#pragma once
// Where the page's charts and downloads get the stored uploads from. The
// page asks on a worker thread of its own, never on the GUI thread, so a
// query over a year cannot hold up the station; a source is made on that
// thread and used only there (its own read-only connection to the store).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {

struct HistoryQuery {
  std::int64_t from = 0; // seconds since 1970 UTC, both ends included
  std::int64_t to = 0;
  std::vector<std::string> names; // metric reading names (processing::MetricReadings)
  int points = 1000;              // at most this many buckets
  std::optional<std::string> station; // only this station's uploads; none: every station
  bool band = false;                  // also each bucket's minimum and maximum
};

struct HistorySeries {
  // One value per bucket, nothing where the bucket holds no data: the mean,
  // except for the rain totals (the last value), rain_rate and wind_gust
  // (the maximum) and wind_direction (the mean of the directions as vectors).
  std::vector<std::optional<double>> value;
  std::vector<std::optional<double>> min; // empty unless the query asked for the band
  std::vector<std::optional<double>> max;
};

struct HistoryAnswer {
  std::vector<std::int64_t> time;  // each bucket's start, ascending
  std::vector<HistorySeries> series; // one per name of the query, in its order
  std::string error;                 // not empty: the store could not answer, and why
};

struct HistoryCsv {
  std::string text;  // the range as the export writes it
  std::string error; // not empty: the store could not answer, and why
};

class HistorySource {
public:
  virtual ~HistorySource() = default;
  virtual HistoryAnswer Query(const HistoryQuery& query) = 0;
  // Every stored upload from |from| to |to| (of |station| when given).
  virtual HistoryCsv Csv(std::int64_t from, std::int64_t to, const std::optional<std::string>& station) = 0;
};

// Called once, on the worker thread, the first time the page needs the
// history; null: there is no history to show.
using HistorySourceFactory = std::function<std::unique_ptr<HistorySource>()>;

} // namespace web
