#include "outbound/HistoryStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/Clock.h"
#include "platform/Sqlite.h"
#include "processing/HistoryRecord.h"

namespace outbound {

namespace {

using processing::HistoryAggregate;
using processing::HistoryBucket;
using processing::HistoryRow;
using processing::HistoryTier;
using processing::MetricReadingCount;
using processing::MetricReadings;

constexpr const char* MarkKey = "vantrel_history";
// 1: a column per reading (the first 20 readings). 2: the readings' codes
// and one record per row (processing/HistoryRecord.h). 3: the values the
// checks left out, in left_out.
constexpr std::int64_t SchemaVersion = 3;
constexpr std::int64_t Unbounded = std::numeric_limits<std::int64_t>::max();
// How long opening waits for another connection that is making or
// migrating the store, whatever the caller's own busy timeout: a fresh
// store takes milliseconds, a year of version 1 some seconds on a Pi.
constexpr int SetupBusyTimeoutMs = 30000;
// More codes than this is no store of ours but damage.
constexpr std::int64_t MaxCode = 1 << 16;

using Statement = platform::SqliteStatement;

const char* TableOf(HistoryTier tier) {
  return tier == HistoryTier::Raw ? "upload" : tier == HistoryTier::FiveMinutes ? "fold5" : "fold60";
}

// The values the checks left out of the uploads, kept as long as the
// uploads. Rare, so the reading goes by its name, not the store's code:
// the rows read as they are in any SQLite tool. A value that is not a
// number (SQLite keeps no NaN) is NULL: that something was left out
// still shows.
std::string LeftOutTable() {
  return "CREATE TABLE left_out(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, station TEXT NOT NULL, "
         "reading TEXT NOT NULL, value REAL, reason TEXT NOT NULL);\n"
         "CREATE UNIQUE INDEX left_out_time ON left_out(time, station, reading);\n";
}

// Everything but meta: the tables of this version, empty.
std::string Tables() {
  std::string sql = "CREATE TABLE reading(code INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);\n"
                    "CREATE TABLE upload(id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, "
                    "station TEXT NOT NULL, data BLOB NOT NULL);\n"
                    "CREATE UNIQUE INDEX upload_time ON upload(time, station);\n";
  for (const char* table : {"fold5", "fold60"})
    sql += std::string("CREATE TABLE ") + table +
           "(bucket INTEGER NOT NULL, station TEXT NOT NULL, samples INTEGER NOT NULL, last_time INTEGER NOT NULL, "
           "data BLOB NOT NULL, PRIMARY KEY(bucket, station)) WITHOUT ROWID;\n";
  return sql + LeftOutTable();
}

std::string Schema() {
  return "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;\n" + Tables() +
         "INSERT INTO meta VALUES('" + MarkKey + "', " + std::to_string(SchemaVersion) + "), ('fold_cursor', 0);\n";
}

std::string UtcStamp() {
  std::string text;
  for (char c : processing::IsoUtcText(platform::CurrentTime()))
    if (c != '-' && c != ':')
      text += c;
  return text;
}

// Moves |path| out of the way under a name that says why and when.
std::string SetAside(const std::string& path) {
  // A second file set aside within the same second gets "-2", the next "-3", so that an earlier
  // one is not overwritten. An error from exists() reads as "not there" and ends the search.
  std::string aside = path + ".corrupt-" + UtcStamp();
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(aside, ec); ++n)
    aside = path + ".corrupt-" + UtcStamp() + "-" + std::to_string(n);
  platform::SetSqliteFileAside(path, aside);
  return aside;
}

// What the file holds: how many tables, and the version our mark gives
// (0: no mark).
struct StoreState {
  int tables = 0;
  std::int64_t version = 0;
};

bool ReadState(platform::SqliteDatabase& db, StoreState& state) {
  state = StoreState{};
  bool meta = false;
  {
    Statement s(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!s.Ok())
      return false;
    Statement::StepResult rc;
    while ((rc = s.Step()) == Statement::Row) {
      ++state.tables;
      meta = meta || s.Text(0) == "meta";
    }
    if (rc != Statement::Done)
      return false;
  }
  if (meta) {
    Statement s(db, std::string("SELECT value FROM meta WHERE key = '") + MarkKey + "'");
    if (s.Ok() && s.Step() == Statement::Row)
      state.version = s.Int(0);
  }
  return true;
}

// The store's readings by code.
bool ReadCodes(platform::SqliteDatabase& db, std::vector<std::string>& names) {
  names.clear();
  Statement s(db, "SELECT code, name FROM reading ORDER BY code");
  if (!s.Ok())
    return false;
  Statement::StepResult rc;
  while ((rc = s.Step()) == Statement::Row) {
    const std::int64_t code = s.Int(0);
    if (code < 0 || code > MaxCode)
      return false;
    names.resize(std::max(names.size(), static_cast<std::size_t>(code) + 1));
    names[static_cast<std::size_t>(code)] = s.Text(1);
  }
  return rc == Statement::Done;
}

// Gives each reading of the table that the store has no code for the next
// one: a reading added to the table needs nothing else.
bool AddMissingCodes(platform::SqliteDatabase& db) {
  std::vector<std::string> names;
  if (!ReadCodes(db, names))
    return false;
  const std::vector<std::string> missing = processing::HistoryCodes(names).Missing();
  Statement s(db, "INSERT INTO reading(code, name) VALUES((SELECT COALESCE(MAX(code), -1) + 1 FROM reading), ?)");
  if (!s.Ok())
    return false;
  for (const std::string& name : missing) {
    s.BindText(1, name);
    if (s.Step() != Statement::Done)
      return false;
    s.Reset();
  }
  return true;
}

// The columns of |table| by name.
bool ColumnsOf(platform::SqliteDatabase& db, const std::string& table, std::set<std::string>& columns) {
  columns.clear();
  Statement s(db, "SELECT name FROM pragma_table_info('" + table + "')");
  if (!s.Ok())
    return false;
  Statement::StepResult rc;
  while ((rc = s.Step()) == Statement::Row)
    columns.insert(s.Text(0));
  return rc == Statement::Done && !columns.empty();
}

// Version 1 kept a column per reading in the uploads, and in the folded
// rows per reading its value (the mean, for the rain totals the last
// value, for the direction the mean vector's), lowest, highest and number
// of samples, with the direction's vector sums in wind_x ... wind_uy. The
// columns are found by the names of the table's readings, so whatever
// readings that version had come across.
bool MigrateFrom1(platform::SqliteDatabase& db) {
  std::optional<std::int64_t> sequence;
  {
    Statement s(db, "SELECT seq FROM sqlite_sequence WHERE name = 'upload'");
    if (s.Ok() && s.Step() == Statement::Row)
      sequence = s.Int(0);
  }
  if (!db.Exec("DROP INDEX IF EXISTS upload_time; ALTER TABLE upload RENAME TO upload_v1; "
               "ALTER TABLE fold5 RENAME TO fold5_v1; ALTER TABLE fold60 RENAME TO fold60_v1;\n" +
               Tables()) ||
      !AddMissingCodes(db))
    return false;
  std::vector<std::string> names;
  if (!ReadCodes(db, names))
    return false;
  const processing::HistoryCodes codes(names);

  std::set<std::string> columns;
  if (!ColumnsOf(db, "upload_v1", columns))
    return false;
  {
    std::string select = "SELECT id, time, station";
    std::vector<std::size_t> readings;
    for (std::size_t r = 0; r < MetricReadingCount; ++r)
      if (columns.count(MetricReadings()[r].name)) {
        select += std::string(", ") + MetricReadings()[r].name;
        readings.push_back(r);
      }
    Statement read(db, select + " FROM upload_v1 ORDER BY id");
    Statement write(db, "INSERT INTO upload(id, time, station, data) VALUES(?, ?, ?, ?)");
    if (!read.Ok() || !write.Ok())
      return false;
    Statement::StepResult rc;
    while ((rc = read.Step()) == Statement::Row) {
      processing::MetricValues values;
      for (std::size_t k = 0; k < readings.size(); ++k)
        if (!read.IsNull(3 + static_cast<int>(k)))
          values[readings[k]] = processing::FromStored(read.Int(3 + static_cast<int>(k)));
      const std::string data = codes.EncodeUpload(values);
      const std::string station = read.Text(2);
      write.Bind(1, read.Int(0));
      write.Bind(2, read.Int(1));
      write.BindText(3, station);
      write.BindBlob(4, data);
      if (write.Step() != Statement::Done)
        return false;
      write.Reset();
    }
    if (rc != Statement::Done)
      return false;
  }
  for (const std::string table : {"fold5", "fold60"}) {
    if (!ColumnsOf(db, table + "_v1", columns))
      return false;
    std::string select = "SELECT bucket, station, samples, last_time";
    std::vector<std::size_t> readings;
    const bool wind = columns.count("wind_x") && columns.count("wind_y") && columns.count("wind_ux") &&
                      columns.count("wind_uy");
    if (wind)
      select += ", wind_x, wind_y, wind_ux, wind_uy";
    for (std::size_t r = 0; r < MetricReadingCount; ++r) {
      const std::string n = MetricReadings()[r].name;
      if (columns.count(n) && columns.count(n + "_min") && columns.count(n + "_max") && columns.count(n + "_n")) {
        select += ", " + n + ", " + n + "_min, " + n + "_max, " + n + "_n";
        readings.push_back(r);
      }
    }
    Statement read(db, select + " FROM " + table + "_v1");
    Statement write(db, "INSERT INTO " + table + "(bucket, station, samples, last_time, data) VALUES(?, ?, ?, ?, ?)");
    if (!read.Ok() || !write.Ok())
      return false;
    const int first = wind ? 8 : 4;
    Statement::StepResult rc;
    while ((rc = read.Step()) == Statement::Row) {
      HistoryBucket b;
      b.samples = read.Int(2);
      b.lastTime = read.Int(3);
      for (std::size_t k = 0; k < readings.size(); ++k) {
        const int c = first + static_cast<int>(k) * 4;
        processing::ReadingSummary& s = b.readings[readings[k]];
        s.count = read.IsNull(c + 3) ? 0 : read.Int(c + 3);
        if (s.count <= 0) {
          s.count = 0;
          continue;
        }
        const std::int64_t stored = read.IsNull(c) ? 0 : read.Int(c);
        const double value = processing::FromStored(stored);
        s.sum = stored * s.count;
        s.last = value;
        s.lastTime = b.lastTime;
        s.min = read.IsNull(c + 1) ? value : processing::FromStored(read.Int(c + 1));
        s.max = read.IsNull(c + 2) ? value : processing::FromStored(read.Int(c + 2));
        if (wind && processing::AggregateOf(readings[k]) == HistoryAggregate::VectorMean) {
          s.vector.x = read.Real(4);
          s.vector.y = read.Real(5);
          s.vector.ux = read.Real(6);
          s.vector.uy = read.Real(7);
          s.vector.count = s.count;
        }
      }
      const std::string data = codes.EncodeBucket(b);
      const std::string station = read.Text(1);
      write.Bind(1, read.Int(0));
      write.BindText(2, station);
      write.Bind(3, b.samples);
      write.Bind(4, b.lastTime);
      write.BindBlob(5, data);
      if (write.Step() != Statement::Done)
        return false;
      write.Reset();
    }
    if (rc != Statement::Done)
      return false;
  }
  std::string finish = "DROP TABLE upload_v1; DROP TABLE fold5_v1; DROP TABLE fold60_v1; UPDATE meta SET value = " +
                       std::to_string(SchemaVersion) + " WHERE key = '" + MarkKey + "';";
  if (sequence)
    // The uploads' numbers go on where they were, past the fold cursor,
    // even when every upload had been folded and removed.
    finish += "DELETE FROM sqlite_sequence WHERE name = 'upload'; INSERT INTO sqlite_sequence(name, seq) VALUES"
              "('upload', MAX(" + std::to_string(*sequence) + ", (SELECT COALESCE(MAX(id), 0) FROM upload)));";
  return db.Exec(finish);
}

// Version 2 had everything but what was left out.
bool MigrateFrom2(platform::SqliteDatabase& db) {
  return db.Exec(LeftOutTable() + "UPDATE meta SET value = " + std::to_string(SchemaVersion) + " WHERE key = '" +
                 MarkKey + "';");
}

// Puts the file in WAL mode. Turning a fresh file into WAL needs it to
// itself for a moment, and SQLite refuses at once, without waiting, while
// another connection reads it: of connections opening a fresh store
// together some are refused. They try again until one has turned it, which
// all then find.
bool UseWal(platform::SqliteDatabase& db) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SetupBusyTimeoutMs);
  for (;;) {
    {
      Statement s(db, "PRAGMA journal_mode");
      if (s.Ok() && s.Step() == Statement::Row && s.Text(0) == "wal")
        return true;
    }
    if (db.Exec("PRAGMA journal_mode=WAL"))
      return true;
    if (!db.Busy() || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

enum class SetupResult { Ok, Foreign, TooNew, Failed };

// Checks that the file is our store, making it when it is empty and
// bringing an older one up to this version, and sets the journal.
// Foreign: not a database, damaged, or a database of something else.
// TooNew: a store of a newer Vantrel, left untouched.
//
// Making and migrating happen in one write transaction (BEGIN IMMEDIATE),
// the state read again inside it: of the recorder and the page's workers
// opening a fresh store at once, one makes it and the others wait for its
// commit (their busy timeout), then find it made.
SetupResult Setup(platform::SqliteDatabase& db, std::string& why, std::vector<std::string>& names) {
  auto failed = [&] {
    why = db.Error();
    const SetupResult result = db.Damaged() ? SetupResult::Foreign : SetupResult::Failed;
    if (db.InTransaction())
      db.Exec("ROLLBACK");
    return result;
  };
  auto judge = [&](const StoreState& state) -> std::optional<SetupResult> {
    if (state.tables > 0 && state.version == 0) {
      why = "an SQLite database of something else";
      return SetupResult::Foreign;
    }
    if (state.version > SchemaVersion) {
      why = "it was written by a newer Vantrel (store version " + std::to_string(state.version) +
            ", this one knows up to " + std::to_string(SchemaVersion) + ") and is left as it is; the history is off";
      return SetupResult::TooNew;
    }
    return std::nullopt;
  };
  // Reading the schema is what finds a file that is not a database.
  StoreState state;
  if (!ReadState(db, state))
    return failed();
  if (auto verdict = judge(state))
    return *verdict;
  // A small page cache: appending rows touches only the tables' last
  // pages, and the receiver's memory must not grow with its store; the
  // system's file cache serves the queries' reads as well.
  if (!UseWal(db) || !db.Exec("PRAGMA synchronous=NORMAL") || !db.Exec("PRAGMA cache_size=-256"))
    return failed();
  bool current = state.version == SchemaVersion;
  if (current) {
    if (!ReadCodes(db, names))
      return failed();
    current = processing::HistoryCodes(names).Missing().empty();
  }
  if (!current) {
    if (!db.Exec("BEGIN IMMEDIATE") || !ReadState(db, state))
      return failed();
    if (auto verdict = judge(state)) {
      db.Exec("ROLLBACK");
      return *verdict;
    }
    bool ok = true;
    if (state.tables == 0)
      ok = db.Exec(Schema());
    else if (state.version == 1)
      ok = MigrateFrom1(db);
    else if (state.version == 2)
      ok = MigrateFrom2(db);
    if (!ok || !AddMissingCodes(db) || !db.Exec("COMMIT"))
      return failed();
    if (!ReadCodes(db, names))
      return failed();
  }
  // The newest row and the cursor: a damaged index or table usually shows
  // here rather than in the middle of the first write.
  for (const char* check : {"SELECT MAX(id) FROM upload", "SELECT MAX(time) FROM upload",
                            "SELECT value FROM meta WHERE key = 'fold_cursor'", "SELECT MAX(bucket) FROM fold60",
                            "SELECT MAX(id) FROM left_out"}) {
    Statement s(db, check);
    if (!s.Ok() || s.Step() == Statement::Failed)
      return failed();
  }
  return SetupResult::Ok;
}

} // namespace

// A relative or empty XDG_DATA_HOME is passed over in favour of HOME, and without a HOME the path
// starts at the current folder. A port suffix of 8081 gives history_p8081.sqlite, which keeps a
// receiver on a fallback port out of the file used by the one on the configured port.
std::string HistoryStorePath(std::optional<int> portSuffix) {
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  std::string name = portSuffix ? "history_p" + std::to_string(*portSuffix) + ".sqlite" : "history.sqlite";
  return base + "/vantrel/" + name;
}

HistoryStore::HistoryStore(std::unique_ptr<platform::SqliteDatabase> db, std::string path,
                           const std::vector<std::string>& names)
    : db_(std::move(db)), path_(std::move(path)), codes_(std::make_unique<processing::HistoryCodes>(names)) {}

HistoryStore::~HistoryStore() = default;

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& path, std::string& error, std::string* notice,
                                                 int busyTimeoutMs, bool setAside, bool* tooNew) {
  if (tooNew)
    *tooNew = false;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      error = ec.message();
      return nullptr;
    }
  }
  if (setAside && std::filesystem::exists(path, ec)) {
    const std::string aside = SetAside(path);
    if (notice)
      *notice = "History: " + path + " is damaged; renamed it to " + aside + " and started a new store";
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<platform::SqliteDatabase> db = platform::SqliteDatabase::Open(path, busyTimeoutMs, error);
    if (!db)
      return nullptr;
    std::string why;
    std::vector<std::string> names;
    db->SetBusyTimeout(std::max(busyTimeoutMs, SetupBusyTimeoutMs));
    const SetupResult rc = Setup(*db, why, names);
    db->SetBusyTimeout(busyTimeoutMs);
    if (rc == SetupResult::Ok) {
      std::unique_ptr<HistoryStore> store(new HistoryStore(std::move(db), path, names));
      if (!store->Prepare()) {
        error = store->db_->Error();
        return nullptr;
      }
      return store;
    }
    if (rc == SetupResult::Foreign && attempt == 0) {
      db.reset();
      const std::string aside = SetAside(path);
      if (notice)
        *notice = "History: " + path + " is not a usable store (" + why + "); renamed it to " + aside +
                  " and started a new store";
      continue;
    }
    if (rc == SetupResult::TooNew && tooNew)
      *tooNew = true;
    error = why;
    return nullptr;
  }
  error = "cannot make a new store";
  return nullptr;
}

bool HistoryStore::Prepare() {
  insert_ = std::make_unique<Statement>(*db_, "INSERT OR IGNORE INTO upload(time, station, data) VALUES(?, ?, ?)", true);
  return insert_->Ok();
}

bool HistoryStore::Fail(std::string& error) {
  // Damage flag and message are read before the rollback, which is itself a statement and would
  // overwrite them. The rollback depends on InTransaction because BEGIN may be what failed. The
  // result is false in every case, so callers can return it directly.
  damaged_ = db_->Damaged();
  error = db_->Error();
  if (db_->InTransaction())
    db_->Exec("ROLLBACK");
  return false;
}

bool HistoryStore::Unreadable(std::string& error) {
  damaged_ = false;
  error = "a row of the history cannot be read";
  if (db_->InTransaction())
    db_->Exec("ROLLBACK");
  return false;
}

bool HistoryStore::Exec(const char* sql, std::string& error) {
  if (!db_->Exec(sql))
    return Fail(error);
  return true;
}

bool HistoryStore::InsertRows(std::span<const HistoryRow> rows, std::span<const processing::LeftOutReading> leftOut,
                              std::size_t* added, std::size_t* already, std::string& error) {
  damaged_ = false;
  if (rows.empty() && leftOut.empty())
    return true;
  if (!Exec("BEGIN IMMEDIATE", error))
    return false;
  std::int64_t oldest = Unbounded;
  std::optional<Statement> folded;
  if (added) {
    Statement s(*db_, "SELECT MIN(time) FROM upload");
    if (!s.Ok() || s.Step() != Statement::Row)
      return Fail(error);
    if (!s.IsNull(0))
      oldest = s.Int(0);
    folded.emplace(*db_, "SELECT 1 FROM fold5 WHERE bucket = ? AND station = ?");
    if (!folded->Ok())
      return Fail(error);
  }
  for (const HistoryRow& row : rows) {
    if (folded && row.time < oldest) {
      folded->Bind(1, processing::BucketStart(row.time, processing::FoldSeconds));
      folded->BindText(2, row.station);
      const Statement::StepResult rc = folded->Step();
      folded->Reset();
      if (rc == Statement::Row) {
        ++*already;
        continue;
      }
      if (rc != Statement::Done)
        return Fail(error);
    }
    const std::string data = codes_->EncodeUpload(row.values);
    insert_->Bind(1, row.time);
    insert_->BindText(2, row.station);
    insert_->BindBlob(3, data);
    const Statement::StepResult rc = insert_->Step();
    insert_->Reset();
    if (rc != Statement::Done)
      return Fail(error);
    if (added) {
      if (db_->Changes() > 0)
        ++*added;
      else
        ++*already;
    }
  }
  insert_->Reset(true);
  if (!leftOut.empty()) {
    Statement s(*db_, "INSERT OR IGNORE INTO left_out(time, station, reading, value, reason) VALUES(?, ?, ?, ?, ?)");
    if (!s.Ok())
      return Fail(error);
    for (const processing::LeftOutReading& entry : leftOut) {
      if (entry.reading >= MetricReadingCount)
        continue;
      s.Bind(1, entry.time);
      s.BindText(2, entry.station);
      s.BindText(3, MetricReadings()[entry.reading].name);
      if (std::isnan(entry.value))
        s.BindNull(4);
      else
        s.BindReal(4, entry.value);
      s.BindText(5, processing::LeftOutReasonName(entry.reason));
      const Statement::StepResult rc = s.Step();
      s.Reset();
      if (rc != Statement::Done)
        return Fail(error);
    }
  }
  return Exec("COMMIT", error);
}

bool HistoryStore::Add(std::span<const HistoryRow> rows, std::string& error) {
  return InsertRows(rows, {}, nullptr, nullptr, error);
}

bool HistoryStore::Add(std::span<const HistoryRow> rows, std::span<const processing::LeftOutReading> leftOut,
                       std::string& error) {
  return InsertRows(rows, leftOut, nullptr, nullptr, error);
}

bool HistoryStore::AddNew(std::span<const HistoryRow> rows, std::size_t& added, std::size_t& already,
                          std::string& error) {
  std::size_t a = 0, b = 0;
  if (!InsertRows(rows, {}, &a, &b, error))
    return false;
  added += a;
  already += b;
  return true;
}

bool HistoryStore::FoldInto(const char* table, const std::vector<HistoryBucket>& buckets, std::string& error) {
  Statement read(*db_, std::string("SELECT samples, last_time, data FROM ") + table + " WHERE bucket = ? AND station = ?");
  Statement write(*db_, std::string("INSERT OR REPLACE INTO ") + table +
                            "(bucket, station, samples, last_time, data) VALUES(?, ?, ?, ?, ?)");
  if (!read.Ok() || !write.Ok())
    return Fail(error);
  for (const HistoryBucket& fresh : buckets) {
    read.Bind(1, fresh.start);
    read.BindText(2, fresh.station);
    HistoryBucket bucket;
    bucket.start = fresh.start;
    bucket.station = fresh.station;
    const Statement::StepResult rc = read.Step();
    if (rc == Statement::Row) {
      bucket.samples = read.Int(0);
      bucket.lastTime = read.Int(1);
      if (!codes_->DecodeBucket(read.Blob(2), bucket.lastTime, bucket))
        return Unreadable(error);
    } else if (rc != Statement::Done) {
      return Fail(error);
    }
    read.Reset();
    bucket.Merge(fresh);
    const std::string data = codes_->EncodeBucket(bucket);
    write.Bind(1, bucket.start);
    write.BindText(2, bucket.station);
    write.Bind(3, bucket.samples);
    write.Bind(4, bucket.lastTime);
    write.BindBlob(5, data);
    if (write.Step() != Statement::Done)
      return Fail(error);
    write.Reset();
  }
  return true;
}

bool HistoryStore::Upkeep(std::int64_t now, int keepDays, std::size_t maxRows, bool& more, std::string& error) {
  damaged_ = false;
  more = false;
  if (!Exec("BEGIN IMMEDIATE", error))
    return false;
  std::int64_t cursor = 0;
  {
    Statement s(*db_, "SELECT value FROM meta WHERE key = 'fold_cursor'");
    if (!s.Ok())
      return Fail(error);
    const Statement::StepResult rc = s.Step();
    if (rc == Statement::Row)
      cursor = s.Int(0);
    else if (rc != Statement::Done)
      return Fail(error);
  }
  std::vector<HistoryRow> rows;
  std::int64_t last = cursor;
  {
    Statement s(*db_, "SELECT id, time, station, data FROM upload WHERE id > ? ORDER BY id LIMIT ?");
    if (!s.Ok())
      return Fail(error);
    s.Bind(1, cursor);
    s.Bind(2, static_cast<std::int64_t>(maxRows));
    Statement::StepResult rc;
    while ((rc = s.Step()) == Statement::Row) {
      HistoryRow row;
      last = s.Int(0);
      row.time = s.Int(1);
      row.station = s.Text(2);
      if (!codes_->DecodeUpload(s.Blob(3), row.values))
        return Unreadable(error);
      rows.push_back(std::move(row));
    }
    if (rc != Statement::Done)
      return Fail(error);
  }
  if (!rows.empty()) {
    if (!FoldInto("fold5", processing::FoldRows(rows, processing::FoldSeconds), error) ||
        !FoldInto("fold60", processing::FoldRows(rows, 3600), error))
      return false;
    Statement s(*db_, "UPDATE meta SET value = ? WHERE key = 'fold_cursor'");
    if (!s.Ok())
      return Fail(error);
    s.Bind(1, last);
    if (s.Step() != Statement::Done)
      return Fail(error);
    more = rows.size() >= maxRows;
  }
  {
    Statement s(*db_, "DELETE FROM upload WHERE id IN (SELECT id FROM upload WHERE time < ? AND id <= ? LIMIT ?)");
    if (!s.Ok())
      return Fail(error);
    s.Bind(1, processing::RetentionStart(now, keepDays));
    s.Bind(2, last);
    s.Bind(3, static_cast<std::int64_t>(maxRows));
    if (s.Step() != Statement::Done)
      return Fail(error);
    if (static_cast<std::size_t>(db_->Changes()) >= maxRows)
      more = true;
  }
  {
    // What was left out goes with the uploads it was left out of.
    Statement s(*db_, "DELETE FROM left_out WHERE id IN (SELECT id FROM left_out WHERE time < ? LIMIT ?)");
    if (!s.Ok())
      return Fail(error);
    s.Bind(1, processing::RetentionStart(now, keepDays));
    s.Bind(2, static_cast<std::int64_t>(maxRows));
    if (s.Step() != Statement::Done)
      return Fail(error);
    if (static_cast<std::size_t>(db_->Changes()) >= maxRows)
      more = true;
  }
  return Exec("COMMIT", error);
}

bool HistoryStore::QueryTier(HistoryTier tier, const std::optional<std::string>& station, std::int64_t lo,
                             std::int64_t hi, processing::HistoryResultBuilder& builder, std::string& error) {
  if (lo >= hi)
    return true;
  // The rows are read in time order and added here by processing's rules
  // (AddSample, ReadingSummary::Merge), the same ones that folded the
  // stored rows, rather than summed by SQL: one set of rules, and no sort
  // of the range into a temporary b-tree, which a GROUP BY over the bucket
  // would need.
  const bool raw = tier == HistoryTier::Raw;
  const std::string time = raw ? "time" : "bucket";
  const std::string sql = "SELECT " + time + (raw ? ", data" : ", last_time, data") + " FROM " + TableOf(tier) +
                          " WHERE " + time + " >= ?1 AND " + time + " < ?2" + (station ? " AND station = ?3" : "") +
                          " ORDER BY " + time;
  Statement s(*db_, sql);
  if (!s.Ok())
    return Fail(error);
  s.Bind(1, lo);
  s.Bind(2, hi);
  if (station)
    s.BindText(3, *station);
  // Only the readings asked for are taken from each record, and only
  // those are cleared again for the next.
  processing::MetricValues values;
  std::vector<std::size_t> set;
  auto wants = [&](std::size_t r) { return builder.Wants(r); };
  const std::uint64_t lastCode = codes_->LastCode(wants);
  Statement::StepResult rc;
  while ((rc = s.Step()) == Statement::Row) {
    const std::int64_t at = s.Int(0);
    if (raw) {
      if (!codes_->DecodeValues(s.Blob(1), lastCode, wants, values, set))
        return Unreadable(error);
      builder.AddUpload(at, values, set);
    } else if (!codes_->ForEachSummary(s.Blob(2), s.Int(1), lastCode, wants,
                                       [&](std::size_t r, const processing::ReadingSummary& part) {
                                         builder.MergeSummary(at, r, part);
                                       })) {
      return Unreadable(error);
    }
  }
  if (rc != Statement::Done)
    return Fail(error);
  return true;
}

namespace {

// Oldest upload kept, and oldest upload not folded yet (Unbounded: none).
bool Bounds(platform::SqliteDatabase& db, std::int64_t& oldest, std::int64_t& unfolded) {
  oldest = Unbounded;
  unfolded = Unbounded;
  Statement a(db, "SELECT MIN(time) FROM upload");
  if (!a.Ok() || a.Step() != Statement::Row)
    return false;
  if (!a.IsNull(0))
    oldest = a.Int(0);
  // "+time" keeps SQLite off the time index: walking it from the oldest
  // upload to the first one not folded passes nearly every kept upload,
  // while the ids past the cursor are only the few the upkeep has not
  // reached yet.
  Statement b(db, "SELECT MIN(+time) FROM upload WHERE id > (SELECT value FROM meta WHERE key = 'fold_cursor')");
  if (!b.Ok() || b.Step() != Statement::Row)
    return false;
  if (!b.IsNull(0))
    unfolded = b.Int(0);
  return true;
}

} // namespace

bool HistoryStore::Collect(const processing::HistoryPlan& plan, std::int64_t from, std::int64_t to,
                           const std::optional<std::string>& station, processing::HistoryResultBuilder& builder,
                           std::string& error) {
  if (plan.buckets == 0)
    return true;
  // One read transaction, so that the upkeep of another connection cannot
  // move rows between the tiers halfway through.
  if (!Exec("BEGIN", error))
    return false;
  std::int64_t oldest, unfolded;
  if (!Bounds(*db_, oldest, unfolded))
    return Fail(error);
  if (plan.tier == HistoryTier::Raw) {
    // Narrow buckets: every upload still kept, wherever it is in its
    // five-minute bucket and whether folded or not; before the bucket of
    // the oldest of them, the five-minute rows, each whole in the bucket
    // its start falls in (a row that began before |from| cannot be split).
    const std::int64_t width = processing::FoldSeconds;
    const std::int64_t foldedFrom = std::max(
        plan.firstBucket, processing::BucketStart(from, width) + (plan.step % width == 0 ? 0 : width));
    const std::int64_t foldedTo = oldest == Unbounded ? to : std::min(to, processing::BucketStart(oldest, width));
    if (!QueryTier(HistoryTier::FiveMinutes, station, foldedFrom, foldedTo, builder, error) ||
        !QueryTier(HistoryTier::Raw, station, from, to, builder, error))
      return false;
  } else {
    // Wide buckets take whole folded rows, the first one the row that holds
    // |from|, up to the first upload not folded yet; from there on the
    // uploads, counted from the same start.
    const std::int64_t width = TierWidth(plan.tier);
    const std::int64_t foldedFrom = std::max(plan.firstBucket, processing::BucketStart(from, width));
    const std::int64_t boundary = unfolded == Unbounded ? Unbounded : processing::BucketStart(unfolded, width);
    if (!QueryTier(plan.tier, station, foldedFrom, std::min(to, boundary), builder, error) ||
        !QueryTier(HistoryTier::Raw, station, std::max(foldedFrom, boundary), to, builder, error))
      return false;
  }
  return Exec("COMMIT", error);
}

bool HistoryStore::Query(const processing::HistoryQuery& query, processing::HistoryResult& result,
                         std::string& error) {
  damaged_ = false;
  std::vector<std::size_t> readings;
  for (const std::string& name : query.names) {
    const std::size_t i = processing::MetricReadingIndex(name);
    if (i == MetricReadingCount) {
      error = "no reading is called \"" + name + "\"";
      return false;
    }
    readings.push_back(i);
  }
  const processing::HistoryPlan plan = processing::PlanHistoryQuery(query.from, query.to, query.points);
  processing::HistoryResultBuilder builder(plan, readings, query.band);
  if (!Collect(plan, query.from, query.to, query.station, builder, error))
    return false;
  result = builder.Finish(query.names, query.presentOnly);
  return true;
}

bool HistoryStore::Uploads(const std::string& station, std::int64_t from, std::int64_t to,
                           const std::function<bool(const processing::HistoryRow&)>& row, std::string& error) {
  damaged_ = false;
  Statement s(*db_, "SELECT time, data FROM upload WHERE station = ?1 AND time >= ?2 AND time < ?3 ORDER BY time");
  if (!s.Ok())
    return Fail(error);
  s.BindText(1, station);
  s.Bind(2, from);
  s.Bind(3, to);
  Statement::StepResult rc;
  processing::HistoryRow r;
  r.station = station;
  while ((rc = s.Step()) == Statement::Row) {
    r.time = s.Int(0);
    if (!codes_->DecodeUpload(s.Blob(1), r.values))
      return Unreadable(error);
    if (!row(r))
      return true;
  }
  if (rc != Statement::Done)
    return Fail(error);
  return true;
}

bool HistoryStore::Export(const HistoryExport& options, const std::function<bool(std::string_view)>& sink,
                          std::string& error) {
  damaged_ = false;
  if (!sink(processing::HistoryCsvHeader()))
    return true;
  const std::int64_t from = options.from.value_or(std::numeric_limits<std::int64_t>::min() / 2);
  const std::int64_t to = options.to.value_or(std::numeric_limits<std::int64_t>::max() / 2);
  if (options.step == 0) {
    Statement s(*db_, std::string("SELECT time, station, data FROM upload WHERE time >= ?1 AND time < ?2") +
                         (options.station ? " AND station = ?3" : "") + " ORDER BY time, station");
    if (!s.Ok())
      return Fail(error);
    s.Bind(1, from);
    s.Bind(2, to);
    if (options.station)
      s.BindText(3, *options.station);
    Statement::StepResult rc;
    processing::MetricValues values;
    while ((rc = s.Step()) == Statement::Row) {
      if (!codes_->DecodeUpload(s.Blob(2), values))
        return Unreadable(error);
      if (!sink(processing::HistoryCsvLine(s.Int(0), s.Text(1), values)))
        return true;
    }
    if (rc != Statement::Done)
      return Fail(error);
    return true;
  }

  // Folded steps: the range the store holds, the stations in it, then the
  // query's own arithmetic a stretch of buckets at a time.
  std::int64_t first = Unbounded, end = std::numeric_limits<std::int64_t>::min();
  std::set<std::string> stations;
  for (const char* sql : {"SELECT MIN(bucket), MAX(bucket) + 3600 FROM fold60", "SELECT MIN(time), MAX(time) + 1 FROM upload"}) {
    Statement s(*db_, sql);
    if (!s.Ok() || s.Step() != Statement::Row)
      return Fail(error);
    if (!s.IsNull(0)) {
      first = std::min(first, s.Int(0));
      end = std::max(end, s.Int(1));
    }
  }
  if (options.station) {
    stations.insert(*options.station);
  } else {
    Statement s(*db_, "SELECT station FROM fold60 UNION SELECT station FROM upload");
    if (!s.Ok())
      return Fail(error);
    Statement::StepResult rc;
    while ((rc = s.Step()) == Statement::Row)
      stations.insert(s.Text(0));
    if (rc != Statement::Done)
      return Fail(error);
  }
  if (first == Unbounded)
    return true;
  std::int64_t at = processing::BucketStart(std::max(from, first), options.step);
  const std::int64_t stop = std::min(to, end);
  constexpr std::int64_t StretchBuckets = 1000;
  std::vector<std::string> names;
  std::vector<std::size_t> readings;
  for (std::size_t i = 0; i < MetricReadingCount; ++i) {
    names.emplace_back(MetricReadings()[i].name);
    readings.push_back(i);
  }
  while (at < stop) {
    const std::int64_t stretchEnd = std::min(stop, at + StretchBuckets * options.step);
    std::vector<std::tuple<std::int64_t, std::string, processing::MetricValues>> lines;
    for (const std::string& station : stations) {
      // The query's plan, with the step fixed at the export's.
      processing::HistoryPlan plan;
      plan.step = options.step;
      plan.firstBucket = at;
      plan.buckets = static_cast<std::size_t>((stretchEnd - at + options.step - 1) / options.step);
      plan.tier = options.step >= 3600 ? HistoryTier::Hourly : HistoryTier::FiveMinutes;
      processing::HistoryResultBuilder builder(plan, readings, false);
      if (!Collect(plan, std::max(at, from), stretchEnd, station, builder, error))
        return false;
      const processing::HistoryResult result = builder.Finish(names);
      for (std::size_t b = 0; b < result.time.size(); ++b) {
        processing::MetricValues values;
        bool any = false;
        for (std::size_t i = 0; i < MetricReadingCount; ++i) {
          values[i] = result.series[i].value[b];
          any = any || values[i].has_value();
        }
        if (any)
          lines.emplace_back(result.time[b], station, values);
      }
    }
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b)); });
    for (const auto& [time, station, values] : lines)
      if (!sink(processing::HistoryCsvLine(time, station, values)))
        return true;
    at = stretchEnd;
  }
  return true;
}

// Appends to |csv| without clearing it, and after an error it keeps the lines written so far.
bool HistoryStore::Export(const HistoryExport& options, std::string& csv, std::string& error) {
  return Export(
      options,
      [&csv](std::string_view line) {
        csv += line;
        return true;
      },
      error);
}

bool HistoryStore::Stations(std::vector<std::pair<std::string, std::int64_t>>& stations, std::string& error) {
  stations.clear();
  // Each part reads one table once, grouped by station: raw uploads cover
  // the stations that upload now, the hourly rows those whose uploads are
  // all folded and removed.
  Statement s(*db_, "SELECT station, MAX(t) FROM (SELECT station, MAX(time) AS t FROM upload GROUP BY station "
                    "UNION ALL SELECT station, MAX(last_time) FROM fold60 GROUP BY station) "
                    "GROUP BY station ORDER BY 2 DESC, 1");
  if (!s.Ok())
    return Fail(error);
  Statement::StepResult rc;
  while ((rc = s.Step()) == Statement::Row)
    stations.emplace_back(s.Text(0), s.Int(1));
  if (rc != Statement::Done)
    return Fail(error);
  return true;
}

bool HistoryStore::LeftOut(std::int64_t from, std::int64_t to, const std::optional<std::string>& station,
                           std::size_t limit, std::vector<processing::LeftOutReading>& entries, bool& more,
                           std::string& error) {
  damaged_ = false;
  entries.clear();
  more = false;
  // The newest |limit| (and one more, to know there are more), then put
  // in time order: a page asking for the last day wants the latest ones.
  Statement s(*db_, std::string("SELECT time, station, reading, value, reason FROM left_out WHERE time >= ?1 AND "
                                "time < ?2") +
                        (station ? " AND station = ?3" : "") + " ORDER BY time DESC, station DESC, reading DESC LIMIT ?4");
  if (!s.Ok())
    return Fail(error);
  s.Bind(1, from);
  s.Bind(2, to);
  if (station)
    s.BindText(3, *station);
  s.Bind(4, static_cast<std::int64_t>(limit) + 1);
  Statement::StepResult rc;
  while ((rc = s.Step()) == Statement::Row) {
    if (entries.size() == limit) {
      more = true;
      break;
    }
    processing::LeftOutReading entry;
    entry.time = s.Int(0);
    entry.station = s.Text(1);
    entry.reading = processing::MetricReadingIndex(s.Text(2));
    entry.value = s.IsNull(3) ? std::numeric_limits<double>::quiet_NaN() : s.Real(3);
    entry.reason = s.Text(4) == processing::LeftOutReasonName(processing::LeftOutReason::Step)
                       ? processing::LeftOutReason::Step
                       : processing::LeftOutReason::Range;
    // A reading the table no longer has is no longer shown.
    if (entry.reading < MetricReadingCount)
      entries.push_back(std::move(entry));
  }
  if (rc != Statement::Row && rc != Statement::Done)
    return Fail(error);
  std::reverse(entries.begin(), entries.end());
  return true;
}

// |table| goes into the SQL text as it is, so it has to be the name of a table from the schema. An
// error gives -1, which no count can be.
std::int64_t HistoryStore::CountRows(const char* table) {
  Statement s(*db_, std::string("SELECT COUNT(*) FROM ") + table);
  if (!s.Ok() || s.Step() != Statement::Row)
    return -1;
  return s.Int(0);
}

} // namespace outbound
