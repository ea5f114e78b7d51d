#pragma once
// The history store: every upload as a row of an SQLite database, folded
// into five-minute and hourly rows, with the queries the export and the
// page need. The rules (what a row holds, how buckets add up, how long raw
// rows stay) are processing's, the SQLite calls platform's (Sqlite.h);
// this is the SQL between them.
//
// Tables: `upload` (one row per upload, kept for KeepDays: time, station
// and its readings), `fold5` and `fold60` (per station and five-minute or
// hourly bucket: the number of uploads, the last one's time and per
// reading its summary, kept for ever), `left_out` (each value the checks
// left out of an upload: time, station, reading, value, reason; kept as
// long as the uploads), `reading` (the store's code of each reading's
// name) and `meta` (the store's version, how far folding has
// come). The readings of a row are one record of only those it has
// (processing/HistoryRecord.h), numbers as whole hundredths
// (processing::ToStored); `vantrel --export-history` gives them as CSV.
//
// Versions: the version is in `meta`. Opening a store of an older version
// brings it up to this one in one transaction, every row and fold kept; a
// reading added to the table gets its code the same way, with nothing
// written for it by hand. A store of a newer version is left untouched.
//
// Durability: WAL journal with synchronous=NORMAL. A commit is atomic; a
// killed process loses nothing committed, a power cut at most the commits
// of the last moments before it. Nothing is ever half a row.
//
// One object is one connection, used from one thread. Every call returns
// at once when another connection holds the write lock for longer than the
// busy timeout given at open; it then fails with "database is locked".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/HistoryQuery.h"
#include "processing/HistoryRow.h"
#include "processing/QualityCheck.h"

namespace platform {
class SqliteDatabase;
class SqliteStatement;
} // namespace platform

namespace processing {
class HistoryCodes;
struct ClimateRow;
} // namespace processing

namespace outbound {

// $XDG_DATA_HOME/vantrel/ (or ~/.local/share/vantrel/) + history.sqlite,
// or history_p<port>.sqlite when |portSuffix| is given (the listener fell
// back from the configured port, as the text files' names then say).
std::string HistoryStorePath(std::optional<int> portSuffix = std::nullopt);

struct HistoryExport {
  std::optional<std::int64_t> from; // included; the oldest row without
  std::optional<std::int64_t> to;   // excluded; the newest row without
  std::int64_t step = 0;            // 0: every upload kept; else 300, 3600 or 86400
  std::optional<std::string> station;
};

class HistoryStore {
public:
  // Opens the store at |path|, creating it and its folder when missing.
  // A file there that is not an SQLite database, or is damaged, is renamed
  // aside to "<path>.corrupt-<UTC time>" and a fresh store made in its
  // place; |notice| then says so. With |setAside| the file is renamed aside
  // whatever it holds (a store found damaged while in use). Null with
  // |error| (the reason, e.g. "Read-only file system") when it cannot be
  // opened. A store written by a newer Vantrel is not touched: null, with
  // |tooNew| set and |error| saying so.
  //
  // Making the store and bringing an older one up to date are one write
  // transaction; another connection opening the store meanwhile waits up
  // to |busyTimeoutMs| for it.
  static std::unique_ptr<HistoryStore> Open(const std::string& path, std::string& error, std::string* notice = nullptr,
                                            int busyTimeoutMs = 50, bool setAside = false, bool* tooNew = nullptr);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const std::string& Path() const { return path_; }

  // Adds |rows| in one transaction: all or, with false and |error|, none.
  // A row of a station and second already stored is not added again.
  bool Add(std::span<const processing::HistoryRow> rows, std::string& error);
  // The same with the values the checks left out of those uploads, in the
  // same transaction. An entry already stored (station, second and
  // reading) is not added again.
  bool Add(std::span<const processing::HistoryRow> rows, std::span<const processing::LeftOutReading> leftOut,
           std::string& error);

  // As Add, counting how many rows were new and how many were there
  // already: the same station and second stored, or, older than the
  // oldest upload still kept, a five-minute row of that station and time.
  bool AddNew(std::span<const processing::HistoryRow> rows, std::size_t& added, std::size_t& already,
              std::string& error);

  // One bounded step of the upkeep: folds at most |maxRows| uploads not
  // folded yet into the five-minute and hourly rows, and removes at most
  // |maxRows| uploads received before RetentionStart(now, keepDays) that
  // are folded, and at most |maxRows| values left out before then. |more|
  // says whether work is left for another step.
  bool Upkeep(std::int64_t now, int keepDays, std::size_t maxRows, bool& more, std::string& error);

  // The buckets of |query| (see processing/HistoryQuery.h): uploads where
  // they are still kept and the query's buckets are narrow, the folded rows
  // elsewhere, each upload counted once. False with |error| for a name
  // that is not a reading or a failing database.
  bool Query(const processing::HistoryQuery& query, processing::HistoryResult& result, std::string& error);

  // The export as CSV: the header line, then one line per upload (step 0)
  // or per station and bucket, in time order, each handed to |sink| (which
  // returns false to stop). Folded steps take the rows of the coarsest
  // tier that fits, so a whole year comes out in a bounded number of
  // database reads.
  bool Export(const HistoryExport& options, const std::function<bool(std::string_view)>& sink, std::string& error);
  bool Export(const HistoryExport& options, std::string& csv, std::string& error);

  // True when the last failure was the database itself being damaged or
  // not a database (rather than the disk, the lock or the folder).
  bool LastFailureWasDamage() const { return damaged_; }

  // Every station the store holds, with the time of its last upload kept
  // (a raw upload, or the last one folded into an hourly row), the most
  // recent first; ties by name.
  bool Stations(std::vector<std::pair<std::string, std::int64_t>>& stations, std::string& error);

  // The uploads of |station| received in [from, to) that are still kept,
  // in time order, each handed to |row| (which returns false to stop): for
  // what is worked out from the last uploads themselves, such as the rain
  // of the last 24 hours.
  bool Uploads(const std::string& station, std::int64_t from, std::int64_t to,
               const std::function<bool(const processing::HistoryRow&)>& row, std::string& error);

  // The rows of |station| in [from, to) as the records and the climate
  // reports read them, in time order: the five-minute rows before the
  // oldest upload still kept, the uploads from there
  // (outbound/HistoryClimate.cpp).
  bool ClimateRows(const std::string& station, std::int64_t from, std::int64_t to,
                   const std::function<void(const processing::ClimateRow&)>& each, std::string& error);
  // The station of the latest upload kept (else of the latest hourly row);
  // |found| false when the store holds none.
  bool LatestStation(std::string& station, bool& found, std::string& error);
  // Hours that hold a row of |station|, oldest first, enough to find every
  // month and year that holds one (processing::ReportPeriodsOf), for the
  // list of reports: of each week the first and the last hourly row, and
  // the hour of the last upload kept.
  bool ClimateHours(const std::string& station, std::vector<std::int64_t>& hours, std::string& error);
  // The values left out from |from| (included) to |to| (excluded), of
  // |station| when given, in time order (then station, then reading): the
  // newest |limit| of them, |more| set when there are older ones too.
  bool LeftOut(std::int64_t from, std::int64_t to, const std::optional<std::string>& station, std::size_t limit,
               std::vector<processing::LeftOutReading>& entries, bool& more, std::string& error);

  // For tests and the bench: the number of rows of a table.
  std::int64_t CountRows(const char* table);

private:
  HistoryStore(std::unique_ptr<platform::SqliteDatabase> db, std::string path, const std::vector<std::string>& names);
  bool Exec(const char* sql, std::string& error);
  bool Fail(std::string& error);
  bool Unreadable(std::string& error);
  bool Prepare();
  bool InsertRows(std::span<const processing::HistoryRow> rows, std::span<const processing::LeftOutReading> leftOut,
                  std::size_t* added, std::size_t* already, std::string& error);
  bool FoldInto(const char* table, const std::vector<processing::HistoryBucket>& buckets, std::string& error);
  bool QueryTier(processing::HistoryTier tier, const std::optional<std::string>& station, std::int64_t lo,
                 std::int64_t hi, processing::HistoryResultBuilder& builder, std::string& error);
  // The one join of the tiers: every upload of [from, to) counted once,
  // from the folded rows or the uploads, into |builder|'s buckets.
  bool Collect(const processing::HistoryPlan& plan, std::int64_t from, std::int64_t to,
               const std::optional<std::string>& station, processing::HistoryResultBuilder& builder,
               std::string& error);

  std::unique_ptr<platform::SqliteDatabase> db_;
  std::string path_;
  std::unique_ptr<processing::HistoryCodes> codes_;
  std::unique_ptr<platform::SqliteStatement> insert_;
  bool damaged_ = false;
};

} // namespace outbound
