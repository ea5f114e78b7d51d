#pragma once
// Where the page's charts and downloads get the stored uploads from. The
// page reads on a worker thread of its own, never on the GUI thread, so a
// query over a year cannot hold up the station.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "processing/ClimateRecords.h"
#include "processing/HistoryQuery.h"
#include "processing/QualityCheck.h"

namespace web {

// Used only on the page's worker thread, one call at a time (so it opens
// and keeps a connection of its own to the store there, at its first use),
// and destroyed after that thread has ended.
class HistorySource {
public:
  virtual ~HistorySource() = default;
  // The buckets of |query| (processing::PlanHistoryQuery). False with
  // |error| when the store cannot answer.
  virtual bool Query(const processing::HistoryQuery& query, processing::HistoryResult& result,
                     std::string& error) = 0;
  // From |range|.from (included) to |range|.to (excluded), of
  // |range|.station when it names one, as the history export writes it:
  // every upload kept with |step| 0, else one line per station and bucket
  // of |step| seconds (300, 3600, 86400).
  virtual bool Csv(const processing::HistoryQuery& range, std::int64_t step, std::string& csv,
                   std::string& error) = 0;
  // Every station the store holds and the time of its last upload kept,
  // the most recent first.
  virtual bool Stations(std::vector<std::pair<std::string, std::int64_t>>& stations, std::string& error) = 0;

  // For the records and the reports (web/ClimatePages.h): one station's
  // rows of [from, to) in time order, and the hours that hold its rows.
  // A source without them answers with an error.
  virtual bool ClimateRows(const std::string& station, std::int64_t from, std::int64_t to,
                           const std::function<void(const processing::ClimateRow&)>& each, std::string& error) {
    (void)station, (void)from, (void)to, (void)each;
    error = "no records are kept";
    return false;
  }
  // The station of the latest upload kept; |found| false when there is
  // none. By default the first of Stations().
  virtual bool LatestStation(std::string& station, bool& found, std::string& error) {
    std::vector<std::pair<std::string, std::int64_t>> stations;
    if (!Stations(stations, error))
      return false;
    found = !stations.empty();
    if (found)
      station = stations.front().first;
    return true;
  }
  virtual bool ClimateHours(const std::string& station, std::vector<std::int64_t>& hours, std::string& error) {
    (void)station, (void)hours;
    error = "no records are kept";
    return false;
  }
  // Kept for the records between calls; null: none.
  virtual processing::ClimateRecordsCache* RecordsCache() { return nullptr; }
  // How they count the days and print the reports.
  virtual processing::ClimateOptions Climate() const { return {}; }
  // The values the checks left out from |from| (included) to |to|
  // (excluded), of |station| when given, in time order: the newest
  // |limit|, |more| set when there are older ones. A source that keeps
  // none answers false with |error|.
  virtual bool LeftOut(std::int64_t from, std::int64_t to, const std::optional<std::string>& station,
                       std::size_t limit, std::vector<processing::LeftOutReading>& entries, bool& more,
                       std::string& error) {
    (void)from, (void)to, (void)station, (void)limit, (void)entries, (void)more;
    error = "this history keeps no values left out";
    return false;
  }
};

// Called on the GUI thread at the page's first history request; null:
// there is no history to show.
using HistorySourceFactory = std::function<std::unique_ptr<HistorySource>()>;

} // namespace web
