// The store's side of the records and the climate reports: its rows, one
// station's, in time order. The arithmetic is processing's
// (ClimateSummary.h).

#include <algorithm>
#include <limits>
#include <vector>

#include "outbound/HistoryStore.h"
#include "platform/Sqlite.h"
#include "processing/ClimateSummary.h"
#include "processing/HistoryRecord.h"

namespace outbound {

bool HistoryStore::ClimateRows(const std::string& station, std::int64_t from, std::int64_t to,
                               const std::function<void(const processing::ClimateRow&)>& each,
                               std::string& error) {
  using Statement = platform::SqliteStatement;
  using processing::ClimateReadingCount;
  damaged_ = false;
  if (from >= to)
    return true;
  constexpr std::size_t None = ClimateReadingCount;
  std::vector<std::size_t> climateOf(processing::MetricReadingCount, None);
  for (std::size_t c = 0; c < ClimateReadingCount; ++c)
    climateOf[processing::ClimateReadingIndex(c)] = c;
  auto wants = [&](std::size_t r) { return r < climateOf.size() && climateOf[r] != None; };
  const std::uint64_t lastCode = codes_->LastCode(wants);

  // One read transaction, so that the upkeep of another connection cannot
  // move rows between the tiers halfway through.
  if (!Exec("BEGIN", error))
    return false;
  std::int64_t oldest = to;
  {
    Statement s(*db_, "SELECT MIN(time) FROM upload WHERE station = ?1");
    if (!s.Ok())
      return Fail(error);
    s.BindText(1, station);
    if (s.Step() != Statement::Row)
      return Fail(error);
    if (!s.IsNull(0))
      oldest = s.Int(0);
  }
  // The five-minute row that holds the oldest upload kept may have lost
  // uploads already; from its start on the uploads are read instead, as
  // the history's queries do.
  const std::int64_t boundary = std::min(to, processing::BucketStart(oldest, processing::FoldSeconds));
  processing::ClimateRow row;
  if (processing::BucketStart(from, processing::FoldSeconds) < boundary) {
    Statement s(*db_, "SELECT bucket, last_time, data FROM fold5 WHERE station = ?3 AND bucket >= ?1 AND bucket < ?2 "
                      "ORDER BY bucket");
    if (!s.Ok())
      return Fail(error);
    s.Bind(1, processing::BucketStart(from, processing::FoldSeconds));
    s.Bind(2, boundary);
    s.BindText(3, station);
    Statement::StepResult rc;
    while ((rc = s.Step()) == Statement::Row) {
      row = {};
      row.time = s.Int(0);
      row.folded = true;
      if (!codes_->ForEachSummary(s.Blob(2), s.Int(1), lastCode, wants,
                                  [&](std::size_t r, const processing::ReadingSummary& part) {
                                    row.readings[climateOf[r]].Merge(part);
                                  }))
        return Unreadable(error);
      each(row);
    }
    if (rc != Statement::Done)
      return Fail(error);
  }
  {
    Statement s(*db_, "SELECT time, data FROM upload WHERE station = ?3 AND time >= ?1 AND time < ?2 ORDER BY time");
    if (!s.Ok())
      return Fail(error);
    s.Bind(1, std::max(from, boundary));
    s.Bind(2, to);
    s.BindText(3, station);
    processing::MetricValues values;
    std::vector<std::size_t> set;
    Statement::StepResult rc;
    while ((rc = s.Step()) == Statement::Row) {
      if (!codes_->DecodeValues(s.Blob(1), lastCode, wants, values, set))
        return Unreadable(error);
      row = {};
      row.time = s.Int(0);
      for (std::size_t r : set)
        processing::AddSample(row.readings[climateOf[r]], r, values, row.time);
      each(row);
    }
    if (rc != Statement::Done)
      return Fail(error);
  }
  return Exec("COMMIT", error);
}

bool HistoryStore::LatestStation(std::string& station, bool& found, std::string& error) {
  using Statement = platform::SqliteStatement;
  damaged_ = false;
  found = false;
  // Each from the end of its time index: no scan of the stations.
  for (const char* sql : {"SELECT station FROM upload ORDER BY time DESC LIMIT 1",
                          "SELECT station FROM fold60 ORDER BY bucket DESC LIMIT 1"}) {
    Statement s(*db_, sql);
    if (!s.Ok())
      return Fail(error);
    const Statement::StepResult rc = s.Step();
    if (rc == Statement::Row) {
      station = s.Text(0);
      found = true;
      return true;
    }
    if (rc != Statement::Done)
      return Fail(error);
  }
  return true;
}

bool HistoryStore::ClimateHours(const std::string& station, std::vector<std::int64_t>& hours, std::string& error) {
  using Statement = platform::SqliteStatement;
  damaged_ = false;
  hours.clear();
  // Not every hourly row, which would read the whole table and grow with
  // the store: per week (counted in UTC from 1970) the first and the last
  // hour that holds a row, each found from the table's key. A month lasts
  // longer than a week, so a week that meets a month holding a row either
  // lies inside it or holds only one of its ends, and then its last hour
  // (the month's start within the week) or first hour (its end) lies in
  // it: every month that holds a row still shows, for two lookups a week.
  constexpr std::int64_t Week = 7 * 86400;
  Statement first(*db_, "SELECT bucket FROM fold60 WHERE station = ?1 AND bucket >= ?2 ORDER BY bucket LIMIT 1");
  Statement last(*db_, "SELECT bucket FROM fold60 WHERE station = ?1 AND bucket < ?2 ORDER BY bucket DESC LIMIT 1");
  Statement newest(*db_, "SELECT MAX(time) / 3600 * 3600 FROM upload WHERE station = ?1");
  if (!first.Ok() || !last.Ok() || !newest.Ok())
    return Fail(error);
  if (!Exec("BEGIN", error))
    return false;
  first.BindText(1, station);
  last.BindText(1, station);
  std::int64_t from = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    first.Bind(2, from);
    Statement::StepResult rc = first.Step();
    if (rc == Statement::Done)
      break;
    if (rc != Statement::Row)
      return Fail(error);
    const std::int64_t start = first.Int(0);
    first.Reset();
    hours.push_back(start);
    const std::int64_t weekEnd = processing::BucketStart(start, Week) + Week;
    last.Bind(2, weekEnd);
    rc = last.Step();
    if (rc != Statement::Row)
      return Fail(error);
    if (last.Int(0) != start)
      hours.push_back(last.Int(0));
    last.Reset();
    from = weekEnd;
  }
  // The last upload kept, which may not be folded yet.
  newest.BindText(1, station);
  if (newest.Step() != Statement::Row)
    return Fail(error);
  if (!newest.IsNull(0)) {
    const std::int64_t hour = newest.Int(0);
    if (const auto at = std::lower_bound(hours.begin(), hours.end(), hour); at == hours.end() || *at != hour)
      hours.insert(at, hour);
  }
  newest.Reset();
  return Exec("COMMIT", error);
}

} // namespace outbound
