#include "outbound/HistoryStore.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "platform/Clock.h"
#include "platform/Sqlite.h"

namespace outbound {

namespace {

using processing::HistoryAggregate;
using processing::HistoryBucket;
using processing::HistoryRow;
using processing::HistoryTier;
using processing::MetricReadingCount;
using processing::MetricReadings;

constexpr const char* MarkKey = "vantrel_history";
constexpr std::int64_t SchemaVersion = 1;
constexpr std::int64_t Unbounded = std::numeric_limits<std::int64_t>::max();

std::size_t Direction() { return processing::WindDirectionReading(); }

using Statement = platform::SqliteStatement;

void BindValue(Statement& s, int i, const std::optional<double>& v) {
  if (v)
    s.Bind(i, processing::ToStored(*v));
  else
    s.BindNull(i);
}

std::string Columns() {
  std::string s;
  for (const auto& r : MetricReadings()) {
    s += ", ";
    s += r.name;
  }
  return s;
}

std::string FoldColumns() {
  std::string s = "bucket, station, samples, last_time, wind_x, wind_y, wind_ux, wind_uy";
  for (const auto& r : MetricReadings()) {
    const std::string n = r.name;
    s += ", " + n + ", " + n + "_min, " + n + "_max, " + n + "_n";
  }
  return s;
}

std::string Schema() {
  std::string upload = "CREATE TABLE upload(id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, "
                       "station TEXT NOT NULL";
  for (const auto& r : MetricReadings())
    upload += std::string(", ") + r.name + " INTEGER";
  upload += ");\nCREATE UNIQUE INDEX upload_time ON upload(time, station);\n";
  std::string fold;
  for (const char* table : {"fold5", "fold60"}) {
    fold += std::string("CREATE TABLE ") + table +
            "(bucket INTEGER NOT NULL, station TEXT NOT NULL, samples INTEGER NOT NULL, last_time INTEGER NOT NULL, "
            "wind_x REAL, wind_y REAL, wind_ux REAL, wind_uy REAL";
    for (const auto& r : MetricReadings()) {
      const std::string n = r.name;
      fold += ", " + n + " INTEGER, " + n + "_min INTEGER, " + n + "_max INTEGER, " + n + "_n INTEGER";
    }
    fold += ", PRIMARY KEY(bucket, station)) WITHOUT ROWID;\n";
  }
  return "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;\n" + upload + fold +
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
  std::string aside = path + ".corrupt-" + UtcStamp();
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(aside, ec); ++n)
    aside = path + ".corrupt-" + UtcStamp() + "-" + std::to_string(n);
  platform::SetSqliteFileAside(path, aside);
  return aside;
}

enum class SetupResult { Ok, Foreign, Failed };

// Checks that the file is our store (making it when it is empty) and sets
// the journal. Foreign: not a database, damaged, or a database of
// something else.
SetupResult Setup(platform::SqliteDatabase& db, std::string& why) {
  auto failed = [&] {
    why = db.Error();
    return db.Damaged() ? SetupResult::Foreign : SetupResult::Failed;
  };
  // Reading the schema is what finds a file that is not a database.
  int tables = 0;
  bool marked = false;
  {
    Statement s(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!s.Ok())
      return failed();
    Statement::StepResult rc;
    while ((rc = s.Step()) == Statement::Row) {
      ++tables;
      if (s.Text(0) == "meta")
        marked = true;
    }
    if (rc != Statement::Done)
      return failed();
  }
  if (marked) {
    Statement s(db, std::string("SELECT value FROM meta WHERE key = '") + MarkKey + "'");
    if (!s.Ok() || s.Step() != Statement::Row) {
      marked = false;
    } else if (s.Int(0) != SchemaVersion) {
      why = "a store of another version";
      return SetupResult::Foreign;
    }
  }
  if (tables > 0 && !marked) {
    why = "an SQLite database of something else";
    return SetupResult::Foreign;
  }
  // A small page cache: appending rows touches only the tables' last
  // pages, and the receiver's memory must not grow with its store; the
  // system's file cache serves the queries' reads as well.
  if (!db.Exec("PRAGMA journal_mode=WAL") || !db.Exec("PRAGMA synchronous=NORMAL") ||
      !db.Exec("PRAGMA cache_size=-256"))
    return failed();
  if (tables == 0) {
    if (!db.Exec("BEGIN IMMEDIATE;\n" + Schema() + "COMMIT;")) {
      const SetupResult result = failed();
      db.Exec("ROLLBACK");
      return result;
    }
  }
  // The newest row and the cursor: a damaged index or table usually shows
  // here rather than in the middle of the first write.
  for (const char* check : {"SELECT MAX(id) FROM upload", "SELECT MAX(time) FROM upload",
                            "SELECT value FROM meta WHERE key = 'fold_cursor'", "SELECT MAX(bucket) FROM fold60"}) {
    Statement s(db, check);
    if (!s.Ok() || s.Step() == Statement::Failed)
      return failed();
  }
  return SetupResult::Ok;
}

HistoryBucket ReadFoldRow(const Statement& s) {
  HistoryBucket b;
  b.start = s.Int(0);
  b.station = s.Text(1);
  b.samples = s.Int(2);
  b.lastTime = s.Int(3);
  b.winds[Direction()].x = s.Real(4);
  b.winds[Direction()].y = s.Real(5);
  b.winds[Direction()].ux = s.Real(6);
  b.winds[Direction()].uy = s.Real(7);
  for (std::size_t i = 0; i < MetricReadingCount; ++i) {
    const int c = 8 + static_cast<int>(i) * 4;
    processing::ReadingSummary& r = b.readings[i];
    r.count = s.IsNull(c + 3) ? 0 : s.Int(c + 3);
    if (r.count == 0)
      continue;
    const double value = s.IsNull(c) ? 0 : processing::FromStored(s.Int(c));
    r.sum = value * static_cast<double>(r.count);
    r.last = value;
    r.lastTime = b.lastTime;
    if (!s.IsNull(c + 1))
      r.min = processing::FromStored(s.Int(c + 1));
    if (!s.IsNull(c + 2))
      r.max = processing::FromStored(s.Int(c + 2));
    if (i == Direction())
      b.winds[Direction()].count = r.count;
  }
  return b;
}

// What a stored fold row keeps of a reading: the mean, or for the rain
// totals the last value, or for the wind direction the vector mean's.
std::optional<double> StoredValue(const HistoryBucket& b, std::size_t i) {
  if (i == Direction())
    return b.winds[Direction()].Direction();
  if (processing::AggregateOf(i) == HistoryAggregate::Last)
    return b.readings[i].Last();
  return b.readings[i].Mean();
}

} // namespace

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

HistoryStore::HistoryStore(std::unique_ptr<platform::SqliteDatabase> db, std::string path)
    : db_(std::move(db)), path_(std::move(path)) {}

HistoryStore::~HistoryStore() = default;

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& path, std::string& error, std::string* notice,
                                                 int busyTimeoutMs, bool setAside) {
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
    const SetupResult rc = Setup(*db, why);
    if (rc == SetupResult::Ok) {
      std::unique_ptr<HistoryStore> store(new HistoryStore(std::move(db), path));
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
    error = why;
    return nullptr;
  }
  error = "cannot make a new store";
  return nullptr;
}

bool HistoryStore::Prepare() {
  std::string sql = "INSERT OR IGNORE INTO upload(time, station" + Columns() + ") VALUES(?, ?";
  for (std::size_t i = 0; i < MetricReadingCount; ++i)
    sql += ", ?";
  sql += ")";
  insert_ = std::make_unique<Statement>(*db_, sql, true);
  return insert_->Ok();
}

bool HistoryStore::Fail(std::string& error) {
  damaged_ = db_->Damaged();
  error = db_->Error();
  if (db_->InTransaction())
    db_->Exec("ROLLBACK");
  return false;
}

bool HistoryStore::Exec(const char* sql, std::string& error) {
  if (!db_->Exec(sql))
    return Fail(error);
  return true;
}

bool HistoryStore::InsertRows(std::span<const HistoryRow> rows, std::size_t* added, std::size_t* already,
                              std::string& error) {
  damaged_ = false;
  if (rows.empty())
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
    insert_->Bind(1, row.time);
    insert_->BindText(2, row.station);
    for (std::size_t i = 0; i < MetricReadingCount; ++i)
      BindValue(*insert_, 3 + static_cast<int>(i), row.values[i]);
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
  return Exec("COMMIT", error);
}

bool HistoryStore::Add(std::span<const HistoryRow> rows, std::string& error) {
  return InsertRows(rows, nullptr, nullptr, error);
}

bool HistoryStore::AddNew(std::span<const HistoryRow> rows, std::size_t& added, std::size_t& already,
                          std::string& error) {
  std::size_t a = 0, b = 0;
  if (!InsertRows(rows, &a, &b, error))
    return false;
  added += a;
  already += b;
  return true;
}

bool HistoryStore::FoldInto(const char* table, const std::vector<HistoryBucket>& buckets, std::string& error) {
  const std::string columns = FoldColumns();
  Statement read(*db_, "SELECT " + columns + " FROM " + table + " WHERE bucket = ? AND station = ?");
  std::string sql = std::string("INSERT OR REPLACE INTO ") + table + "(" + columns + ") VALUES(?";
  for (std::size_t i = 1; i < 8 + 4 * MetricReadingCount; ++i)
    sql += ", ?";
  sql += ")";
  Statement write(*db_, sql);
  if (!read.Ok() || !write.Ok())
    return Fail(error);
  for (const HistoryBucket& fresh : buckets) {
    read.Bind(1, fresh.start);
    read.BindText(2, fresh.station);
    HistoryBucket bucket = fresh;
    const Statement::StepResult rc = read.Step();
    if (rc == Statement::Row) {
      bucket = ReadFoldRow(read);
      bucket.Merge(fresh);
    } else if (rc != Statement::Done) {
      return Fail(error);
    }
    read.Reset();
    Statement& w = write;
    write.Bind(1, bucket.start);
    write.BindText(2, bucket.station);
    write.Bind(3, bucket.samples);
    write.Bind(4, bucket.lastTime);
    w.BindReal(5, bucket.winds[Direction()].x);
    w.BindReal(6, bucket.winds[Direction()].y);
    w.BindReal(7, bucket.winds[Direction()].ux);
    w.BindReal(8, bucket.winds[Direction()].uy);
    for (std::size_t i = 0; i < MetricReadingCount; ++i) {
      const int c = 9 + static_cast<int>(i) * 4;
      const processing::ReadingSummary& r = bucket.readings[i];
      BindValue(w, c, StoredValue(bucket, i));
      BindValue(w, c + 1, i == Direction() ? std::nullopt : r.Min());
      BindValue(w, c + 2, i == Direction() ? std::nullopt : r.Max());
      if (r.count > 0)
        write.Bind(c + 3, r.count);
      else
        w.BindNull(c + 3);
    }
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
    Statement s(*db_, "SELECT id, time, station" + Columns() + " FROM upload WHERE id > ? ORDER BY id LIMIT ?");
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
      for (std::size_t i = 0; i < MetricReadingCount; ++i)
        if (!s.IsNull(3 + static_cast<int>(i)))
          row.values[i] = processing::FromStored(s.Int(3 + static_cast<int>(i)));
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
  return Exec("COMMIT", error);
}

bool HistoryStore::QueryTier(HistoryTier tier, const processing::HistoryQuery& query, std::int64_t lo,
                             std::int64_t hi, const std::vector<std::size_t>& readings,
                             processing::HistoryResultBuilder& builder, const processing::HistoryPlan& plan,
                             std::string& error) {
  if (lo >= hi)
    return true;
  // The rows are read in time order and summed here, a bucket at a time,
  // rather than by GROUP BY: SQLite cannot tell that the bucket follows the
  // time, so it would sort every row of the range into a temporary b-tree
  // first, which cost the year's query more than reading the rows. The
  // rain totals' last values come from the same pass.
  const bool raw = tier == HistoryTier::Raw;
  const std::string table = raw ? "upload" : tier == HistoryTier::FiveMinutes ? "fold5" : "fold60";
  const std::string time = raw ? "time" : "bucket";
  std::string sql = "SELECT " + time + ", " + (raw ? "time" : "last_time");
  struct Column {
    int count = -1, value = -1, min = -1, max = -1; // -1: not asked for
    bool last = false;
  };
  std::vector<Column> columns(readings.size());
  int next = 2;
  bool wind = false;
  for (std::size_t k = 0; k < readings.size(); ++k) {
    const std::size_t r = readings[k];
    if (r == Direction()) {
      wind = true;
      continue;
    }
    const std::string c = MetricReadings()[r].name;
    Column& col = columns[k];
    col.last = processing::AggregateOf(r) == HistoryAggregate::Last;
    if (raw) {
      col.count = col.value = next++;
      sql += ", " + c;
    } else {
      col.count = next++;
      col.value = next++;
      sql += ", " + c + "_n, " + c;
    }
    // The lowest and highest only where the answer shows them: each one
    // costs the year's query about as much as the mean.
    if (query.band) {
      col.min = raw ? col.value : next++;
      if (!raw)
        sql += ", " + c + "_min";
    }
    if (query.band || processing::AggregateOf(r) == HistoryAggregate::Maximum) {
      col.max = raw ? col.value : next++;
      if (!raw)
        sql += ", " + c + "_max";
    }
  }
  const int windAt = next;
  if (wind) {
    if (raw) {
      const std::string angle = "radians(wind_direction / 100.0)";
      const std::string weight = "MAX(0.0, COALESCE(wind_speed / 100.0, 1.0))";
      sql += ", wind_direction, " + weight + " * sin(" + angle + "), " + weight + " * cos(" + angle + "), sin(" +
             angle + "), cos(" + angle + ")";
    } else {
      sql += ", wind_direction_n, wind_x, wind_y, wind_ux, wind_uy";
    }
  }
  sql += " FROM " + table + " WHERE " + time + " >= ?1 AND " + time + " < ?2" +
         (query.station ? " AND station = ?3" : "") + " ORDER BY " + time;

  // One bucket's sums, as SQLite's SUM would give them: whole hundredths,
  // turned into a value once the bucket is complete.
  struct Sums {
    std::int64_t count = 0, sum = 0, min = 0, max = 0, lastTime = 0, last = 0;
    bool hasLast = false;
  };
  std::vector<Sums> sums(readings.size());
  processing::WindSummary windSums;
  std::int64_t current = -1;
  auto flush = [&] {
    if (current < 0 || current >= static_cast<std::int64_t>(builder.Buckets()))
      return;
    const std::size_t b = static_cast<std::size_t>(current);
    for (std::size_t k = 0; k < readings.size(); ++k) {
      if (readings[k] == Direction())
        continue;
      const Sums& s = sums[k];
      if (s.count <= 0)
        continue;
      processing::ReadingSummary part;
      part.count = s.count;
      part.sum = processing::FromStoredReal(static_cast<double>(s.sum));
      if (columns[k].min >= 0)
        part.min = processing::FromStored(s.min);
      if (columns[k].max >= 0)
        part.max = processing::FromStored(s.max);
      processing::ReadingSummary& summary = builder.Summary(b, k);
      summary.Merge(part);
      if (s.hasLast && s.lastTime >= summary.lastTime) {
        summary.lastTime = s.lastTime;
        summary.last = processing::FromStored(s.last);
      }
    }
    if (wind)
      builder.Wind(b).Merge(windSums);
  };
  auto reset = [&] {
    std::fill(sums.begin(), sums.end(), Sums{});
    windSums = processing::WindSummary{};
  };

  Statement s(*db_, sql);
  if (!s.Ok())
    return Fail(error);
  s.Bind(1, lo);
  s.Bind(2, hi);
  if (query.station)
    s.BindText(3, *query.station);
  Statement::StepResult rc;
  while ((rc = s.Step()) == Statement::Row) {
    const std::int64_t index = (s.Int(0) - plan.firstBucket) / plan.step;
    if (index != current) {
      flush();
      reset();
      current = index;
    }
    const std::int64_t at = s.Int(1);
    for (std::size_t k = 0; k < readings.size(); ++k) {
      if (readings[k] == Direction())
        continue;
      const Column& col = columns[k];
      if (s.IsNull(col.value))
        continue;
      Sums& sum = sums[k];
      const std::int64_t value = s.Int(col.value);
      const std::int64_t n = raw ? 1 : s.Int(col.count);
      const bool first = sum.count == 0;
      sum.count += n;
      sum.sum += value * n;
      if (col.min >= 0 && !s.IsNull(col.min)) {
        const std::int64_t v = s.Int(col.min);
        sum.min = first ? v : std::min(sum.min, v);
      }
      if (col.max >= 0 && !s.IsNull(col.max)) {
        const std::int64_t v = s.Int(col.max);
        sum.max = first ? v : std::max(sum.max, v);
      }
      // The latest row with a value; of two at the same time, the first.
      if (col.last && (!sum.hasLast || at > sum.lastTime)) {
        sum.hasLast = true;
        sum.lastTime = at;
        sum.last = value;
      }
    }
    if (wind && !s.IsNull(windAt)) {
      processing::WindSummary part;
      part.count = raw ? 1 : s.Int(windAt);
      part.x = s.Real(windAt + 1);
      part.y = s.Real(windAt + 2);
      part.ux = s.Real(windAt + 3);
      part.uy = s.Real(windAt + 4);
      windSums.Merge(part);
    }
  }
  if (rc != Statement::Done)
    return Fail(error);
  flush();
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
  if (plan.buckets > 0) {
    // One read transaction, so that the upkeep of another connection
    // cannot move rows between the tiers halfway through.
    if (!Exec("BEGIN", error))
      return false;
    std::int64_t oldest, unfolded;
    if (!Bounds(*db_, oldest, unfolded))
      return Fail(error);
    std::int64_t boundary;
    HistoryTier folded = plan.tier;
    if (plan.tier == HistoryTier::Raw) {
      // Narrow buckets: uploads wherever they are still kept, five-minute
      // rows before that.
      folded = HistoryTier::FiveMinutes;
      boundary = oldest == Unbounded
                     ? Unbounded
                     : processing::BucketStart(oldest + processing::FoldSeconds - 1, processing::FoldSeconds);
    } else {
      // Wide buckets: folded rows up to the first upload not folded yet.
      boundary = unfolded == Unbounded ? Unbounded : processing::BucketStart(unfolded, TierWidth(plan.tier));
    }
    const std::int64_t width = TierWidth(folded);
    const std::int64_t foldedFrom = std::max(plan.firstBucket, processing::BucketStart(query.from, width) +
                                                                   (plan.step % width == 0 ? 0 : width));
    // Wide buckets take whole folded rows, so the first one starts at the
    // row that holds |from|; the uploads not folded yet are counted from
    // the same start, whichever tier holds them.
    const std::int64_t rawFrom = plan.tier == HistoryTier::Raw ? query.from : foldedFrom;
    if (!QueryTier(folded, query, foldedFrom, std::min(query.to, boundary), readings, builder, plan, error) ||
        !QueryTier(HistoryTier::Raw, query, std::max(rawFrom, boundary), query.to, readings, builder, plan, error))
      return false;
    Exec("COMMIT", error);
  }
  result = builder.Finish(query.names);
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
    Statement s(*db_, "SELECT time, station" + Columns() + " FROM upload WHERE time >= ?1 AND time < ?2" +
                         (options.station ? " AND station = ?3" : "") + " ORDER BY time, station");
    if (!s.Ok())
      return Fail(error);
    s.Bind(1, from);
    s.Bind(2, to);
    if (options.station)
      s.BindText(3, *options.station);
    Statement::StepResult rc;
    while ((rc = s.Step()) == Statement::Row) {
      processing::MetricValues values;
      for (std::size_t i = 0; i < MetricReadingCount; ++i)
        if (!s.IsNull(2 + static_cast<int>(i)))
          values[i] = processing::FromStored(s.Int(2 + static_cast<int>(i)));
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
  for (const auto& r : MetricReadings())
    names.emplace_back(r.name);
  while (at < stop) {
    const std::int64_t stretchEnd = std::min(stop, at + StretchBuckets * options.step);
    std::vector<std::tuple<std::int64_t, std::string, processing::MetricValues>> lines;
    for (const std::string& station : stations) {
      processing::HistoryQuery q;
      q.from = std::max(at, from);
      q.to = stretchEnd;
      q.names = names;
      q.points = static_cast<int>(StretchBuckets) + 1;
      q.station = station;
      // The query's plan, with the step fixed at the export's.
      processing::HistoryResult result;
      processing::HistoryPlan plan;
      plan.step = options.step;
      plan.firstBucket = at;
      plan.buckets = static_cast<std::size_t>((stretchEnd - at + options.step - 1) / options.step);
      plan.tier = options.step >= 3600 ? HistoryTier::Hourly : HistoryTier::FiveMinutes;
      std::vector<std::size_t> readings(MetricReadingCount);
      for (std::size_t i = 0; i < MetricReadingCount; ++i)
        readings[i] = i;
      processing::HistoryResultBuilder builder(plan, readings, false);
      if (!Exec("BEGIN", error))
        return false;
      std::int64_t oldest, unfolded;
      if (!Bounds(*db_, oldest, unfolded))
        return Fail(error);
      const std::int64_t boundary =
          unfolded == Unbounded ? Unbounded : processing::BucketStart(unfolded, TierWidth(plan.tier));
      if (!QueryTier(plan.tier, q, processing::BucketStart(q.from, TierWidth(plan.tier)), std::min(q.to, boundary),
                     readings, builder, plan, error) ||
          !QueryTier(HistoryTier::Raw, q, std::max(q.from, boundary), q.to, readings, builder, plan, error))
        return false;
      Exec("COMMIT", error);
      result = builder.Finish(names);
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

bool HistoryStore::Export(const HistoryExport& options, std::string& csv, std::string& error) {
  return Export(
      options,
      [&csv](std::string_view line) {
        csv += line;
        return true;
      },
      error);
}

std::int64_t HistoryStore::CountRows(const char* table) {
  Statement s(*db_, std::string("SELECT COUNT(*) FROM ") + table);
  if (!s.Ok() || s.Step() != Statement::Row)
    return -1;
  return s.Int(0);
}

} // namespace outbound
