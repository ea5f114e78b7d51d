// The history store against real SQLite files: what queries and exports
// give before, during and after folding and retention, and what becomes of
// the store when the disk, the folder or another program gets in the way.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/mount.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outbound/HistoryRecorder.h"
#include "outbound/HistoryStore.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/Sqlite.h"
#include "processing/HistoryFold.h"
#include "processing/HistoryQuery.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"
#include "support/TinyDisk.h"

namespace {

using outbound::HistoryStore;
using processing::HistoryRow;
using processing::MetricReadingIndex;

// Each reading's place in HistoryRow::values and in a bucket's readings is looked up by name once,
// so the tests hold no fixed positions for them.
const std::size_t Temp = MetricReadingIndex("temperature");
const std::size_t Dir = MetricReadingIndex("wind_direction");
const std::size_t Speed = MetricReadingIndex("wind_speed");
const std::size_t Gust = MetricReadingIndex("wind_gust");
const std::size_t RainDay = MetricReadingIndex("rain_day");

// Midnight UTC, so a whole multiple of 86400, 3600, 300 and 16: day, hour and five-minute buckets
// begin exactly at T0 plus a multiple of their width, and (t / 16) steps by one per upload.
constexpr std::int64_t T0 = 1704067200; // 2024-01-01T00:00:00Z

// A station's uploads every 16 s: a daily temperature curve, a veering
// wind, rain that builds up and starts again each day, a gap of two hours.
std::vector<HistoryRow> Uploads(std::int64_t from, std::int64_t to, const std::string& station, int phase = 0) {
  std::vector<HistoryRow> rows;
  // The sum is local to one call: a call that begins in the middle of a day starts from zero,
  // whatever an earlier call had reached.
  double rain = 0;
  for (std::int64_t t = from; t < to; t += 16) {
    // The gap runs from 06:00 to 08:00 on the second day and drops 450 uploads. Buckets wholly
    // inside it must come back without a value.
    if (t >= T0 + 30 * 3600 && t < T0 + 32 * 3600)
      continue;
    HistoryRow r;
    r.time = t;
    r.station = station;
    const double day = static_cast<double>((t - T0) % 86400) / 86400.0;
    // The curve runs between -1 and 11 degrees. A phase of 10 lifts the second station to 9 to 21,
    // so uploads counted for the wrong station would show in the mean and in the band.
    r.values[Temp] = 5 + 6 * std::sin(2 * 3.14159265 * day) + phase;
    // The wind turns by 7 degrees per upload and passes north about every 51 uploads, so many
    // buckets hold directions on both sides of 0, where a plain arithmetic mean would be wrong.
    r.values[Dir] = std::fmod(static_cast<double>((t / 16) % 360) * 7.0, 360.0);
    r.values[Speed] = static_cast<double>((t / 16) % 11);
    r.values[Gust] = *r.values[Speed] + 3;
    // One upload spacing wide, so that just the first upload of a day resets the sum. That upload
    // then gains 0.25 at once, as t / 16 is a multiple of five at midnight: a day starts at 0.25,
    // not 0.
    if ((t - T0) % 86400 < 16)
      rain = 0;
    if ((t / 16) % 5 == 0)
      rain += 0.25;
    r.values[RainDay] = rain;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Failure to open is recorded here without ending the test, since a fatal assertion needs a void
// function. The caller gets null and must check it before use.
std::unique_ptr<HistoryStore> OpenStore(const std::string& path, std::string* notice = nullptr) {
  std::string error;
  auto store = HistoryStore::Open(path, error, notice);
  EXPECT_TRUE(store) << error;
  return store;
}

// What the query must give, from processing alone: every upload in the
// range folded into the query's buckets.
std::map<std::int64_t, processing::HistoryBucket> Reference(const std::vector<HistoryRow>& rows,
                                                            const processing::HistoryQuery& q) {
  // The same planner call with the same range and points gives the tier and step, so the expected
  // buckets follow the query's own choice of width.
  const processing::HistoryPlan plan = processing::PlanHistoryQuery(q.from, q.to, q.points);
  // Wide buckets begin at the stored row that holds |from|.
  const std::int64_t from = processing::BucketStart(q.from, processing::TierWidth(plan.tier));
  std::vector<HistoryRow> inRange;
  for (const HistoryRow& r : rows)
    if (r.time >= from && r.time < q.to && (!q.station || r.station == *q.station))
      inRange.push_back(r);
  std::map<std::int64_t, processing::HistoryBucket> buckets;
  for (processing::HistoryBucket& b : processing::FoldRows(inRange, plan.step)) {
    // The map keeps one bucket per start. When a start comes again, try_emplace leaves the first
    // bucket in place and the later one is merged into it.
    auto [it, fresh] = buckets.try_emplace(b.start, b);
    if (!fresh)
      it->second.Merge(b);
  }
  return buckets;
}

void ExpectQueryMatches(HistoryStore& store, const std::vector<HistoryRow>& rows, processing::HistoryQuery q,
                        const std::string& what) {
  q.names = {"temperature", "wind_direction", "wind_gust", "rain_day"};
  q.band = true;
  processing::HistoryResult result;
  std::string error;
  ASSERT_TRUE(store.Query(q, result, error)) << what << ": " << error;
  const auto reference = Reference(rows, q);
  ASSERT_EQ(result.series.size(), 4u) << what;
  std::size_t withData = 0;
  for (std::size_t b = 0; b < result.time.size(); ++b) {
    auto it = reference.find(result.time[b]);
    const std::string at = what + " bucket " + processing::IsoUtcText(result.time[b]);
    if (it == reference.end()) {
      for (const auto& s : result.series)
        EXPECT_FALSE(s.value[b].has_value()) << at << " " << s.name;
      continue;
    }
    ++withData;
    const processing::HistoryBucket& e = it->second;
    const std::size_t readings[] = {Temp, Dir, Gust, RainDay};
    // Stored as hundredths: a mean is off by at most half of one.
    const double tolerance[] = {0.006, 0.05, 0.006, 0.006};
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& s = result.series[k];
      const std::optional<double> expected = e.Value(readings[k]);
      ASSERT_EQ(s.value[b].has_value(), expected.has_value()) << at << " " << s.name;
      if (!expected)
        continue;
      double diff = std::fabs(*s.value[b] - *expected);
      if (readings[k] == Dir)
        diff = std::min(diff, 360 - diff);
      EXPECT_LE(diff, tolerance[k]) << at << " " << s.name << ": " << *s.value[b] << " vs " << *expected;
      if (readings[k] != Dir) {
        EXPECT_NEAR(*s.min[b], *e.readings[readings[k]].Min(), 0.006) << at << " " << s.name;
        EXPECT_NEAR(*s.max[b], *e.readings[readings[k]].Max(), 0.006) << at << " " << s.name;
      }
    }
  }
  EXPECT_EQ(withData, reference.size()) << what << ": every bucket with uploads has a value";

  // Without the band the store leaves out the lowest and highest, but the
  // values stay exactly those of the query with it (wind_gust's is the
  // highest itself).
  q.band = false;
  processing::HistoryResult plain;
  ASSERT_TRUE(store.Query(q, plain, error)) << what << ": " << error;
  EXPECT_EQ(plain.time, result.time) << what;
  ASSERT_EQ(plain.series.size(), result.series.size()) << what;
  for (std::size_t k = 0; k < plain.series.size(); ++k) {
    EXPECT_EQ(plain.series[k].value, result.series[k].value) << what << " without the band: " << plain.series[k].name;
    EXPECT_TRUE(plain.series[k].min.empty() && plain.series[k].max.empty()) << what << " " << plain.series[k].name;
  }
}

class HistoryStoreTest : public testing::Test {
protected:
  std::string Path(const std::string& name = "history.sqlite") const {
    return dir_.path().toStdString() + "/" + name;
  }
  // gtest builds a new fixture for each test, so each gets an empty folder. It is removed with the
  // fixture, after the stores local to the test body have closed.
  QTemporaryDir dir_;
};

TEST_F(HistoryStoreTest, QueriesCountEachUploadOnceBeforeDuringAndAfterFolding) {
  auto store = OpenStore(Path());
  ASSERT_TRUE(store);
  std::vector<HistoryRow> rows = Uploads(T0, T0 + 3 * 86400, "K1");
  // The second station covers just the middle day, so some buckets mix two stations and others
  // hold one.
  const std::vector<HistoryRow> second = Uploads(T0 + 86400, T0 + 2 * 86400, "K2", 10);
  std::string error;
  ASSERT_TRUE(store->Add(rows, error)) << error;
  ASSERT_TRUE(store->Add(second, error)) << error;
  std::vector<HistoryRow> all = rows;
  all.insert(all.end(), second.begin(), second.end());

  // The last query asks for 48 points over four hours, which is 300 seconds each. The one before
  // it asks for 9 seconds a point, finer than the 16 seconds between uploads.
  struct Query {
    const char* what;
    std::int64_t from, to;
    int points;
    bool onlyK1;
  } queries[] = {
      {"three days in five-minute steps", T0, T0 + 3 * 86400, 100, false},
      {"three days in hours", T0 + 1000, T0 + 3 * 86400, 30, false},
      {"one station", T0, T0 + 3 * 86400, 100, true},
      {"the last hour, narrow buckets", T0 + 3 * 86400 - 3600, T0 + 3 * 86400, 400, false},
      {"the gap and around it", T0 + 29 * 3600, T0 + 33 * 3600, 48, false},
  };
  // The end of the data serves as the present. It is passed to Upkeep, so the test does not depend
  // on the real clock.
  const std::int64_t now = T0 + 3 * 86400;
  // Runs the queries against the same uploads kept in memory, whatever the store has done with its
  // own rows meanwhile. With onlyRecent, a query that starts before T0 + 172800 is left out, which
  // leaves the last hour alone.
  auto check = [&](const std::string& state, bool onlyRecent) {
    for (const Query& q : queries) {
      if (onlyRecent && q.from < now - 86400)
        continue;
      processing::HistoryQuery query;
      query.from = q.from;
      query.to = q.to;
      query.points = q.points;
      if (q.onlyK1)
        query.station = "K1";
      ExpectQueryMatches(*store, all, query, state + ", " + q.what);
    }
  };
  check("nothing folded", false);
  bool more = false;
  // The store holds 15750 + 4950 = 20700 uploads here. One call with 7000 must leave work over, or
  // the partly folded state would not be tested.
  ASSERT_TRUE(store->Upkeep(now, 365, 7000, more, error)) << error;
  EXPECT_TRUE(more);
  check("partly folded", false);
  // Ends with more set to false, which is why the retention loop further down tests its condition
  // after the call and not before.
  while (more)
    ASSERT_TRUE(store->Upkeep(now, 365, 7000, more, error)) << error;
  check("all folded", false);
  // With 365 days to keep, folding must not remove a single upload.
  EXPECT_EQ(store->CountRows("upload"), static_cast<std::int64_t>(all.size()));

  // A day's retention: only the last day's uploads stay; the wide queries
  // still see everything through the folded rows.
  do
    ASSERT_TRUE(store->Upkeep(now, 1, 7000, more, error)) << error;
  while (more);
  // The limit itself still counts as recent. That leaves 5400 uploads of K1; the last one of K2
  // lies 16 seconds before the limit.
  std::int64_t recent = 0;
  for (const HistoryRow& r : all)
    recent += r.time >= now - 86400 ? 1 : 0;
  EXPECT_EQ(store->CountRows("upload"), recent);
  check("past the retention", false);
  check("past the retention, narrow", true);
}

TEST_F(HistoryStoreTest, AnUploadAlreadyStoredIsNotAddedTwice) {
  auto store = OpenStore(Path());
  ASSERT_TRUE(store);
  const std::vector<HistoryRow> old = Uploads(T0, T0 + 3600, "K1");
  const std::vector<HistoryRow> recent = Uploads(T0 + 5 * 86400, T0 + 5 * 86400 + 3600, "K1");
  std::size_t added = 0, already = 0;
  std::string error;
  ASSERT_TRUE(store->AddNew(old, added, already, error)) << error;
  // AddNew adds to both counters instead of setting them: two calls with 225 uploads each give
  // 450. That is why they are set back to zero before a new count.
  ASSERT_TRUE(store->AddNew(recent, added, already, error)) << error;
  EXPECT_EQ(added, old.size() + recent.size());
  EXPECT_EQ(already, 0u);
  added = already = 0;
  ASSERT_TRUE(store->AddNew(old, added, already, error)) << error;
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(already, old.size());

  // Folded and past the retention, the old uploads are found by their
  // five-minute rows; another station's are new.
  bool more = true;
  // The present is an hour into the sixth day and two days are kept, so the old uploads go and the
  // recent ones stay. The loop needs more to start as true.
  while (more)
    ASSERT_TRUE(store->Upkeep(T0 + 5 * 86400 + 3600, 2, 1000, more, error)) << error;
  EXPECT_EQ(store->CountRows("upload"), static_cast<std::int64_t>(recent.size()));
  added = already = 0;
  ASSERT_TRUE(store->AddNew(old, added, already, error)) << error;
  ASSERT_TRUE(store->AddNew(recent, added, already, error)) << error;
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(already, old.size() + recent.size());
  // The same times as the first old uploads but another station, so time alone must not make an
  // upload a known one.
  const std::vector<HistoryRow> otherStation = Uploads(T0, T0 + 600, "K2");
  ASSERT_TRUE(store->AddNew(otherStation, added, already, error)) << error;
  EXPECT_EQ(added, otherStation.size());
}

TEST_F(HistoryStoreTest, ExportInTimeOrderWithEveryStep) {
  auto store = OpenStore(Path());
  ASSERT_TRUE(store);
  auto row = [](std::int64_t t, const std::string& station, std::optional<double> temp, std::optional<double> rain) {
    HistoryRow r;
    r.time = t;
    r.station = station;
    r.values[Temp] = temp;
    r.values[RainDay] = rain;
    return r;
  };
  const std::vector<HistoryRow> rows = {
      row(T0 + 10, "K1", 1.0, 0.5),   row(T0 + 20, "K2", 7.25, std::nullopt), row(T0 + 200, "K1", 2.0, 0.75),
      row(T0 + 400, "K1", 4.0, 1.0),  row(T0 + 86400 + 5, "K1", -3.5, 0.0),
  };
  std::string error;
  ASSERT_TRUE(store->Add(rows, error)) << error;
  bool more = true;
  while (more)
    ASSERT_TRUE(store->Upkeep(T0 + 86400 + 10, 30, 1000, more, error)) << error;

  const std::string header = processing::HistoryCsvHeader();
  auto line = [](const char* time, const char* station, const char* temp, const char* rain) {
    // temperature is the first reading, rain_day the twelfth.
    std::string s = std::string(time) + "," + station + "," + temp + std::string(11, ',') + rain +
                    std::string(processing::MetricReadingCount - 12, ',');
    return s + "\n";
  };
  struct Case {
    const char* what;
    outbound::HistoryExport options;
    std::string expected;
  } cases[] = {
      {"every upload", {std::nullopt, std::nullopt, 0, std::nullopt},
       line("2024-01-01T00:00:10Z", "K1", "1", "0.5") + line("2024-01-01T00:00:20Z", "K2", "7.25", "") +
           line("2024-01-01T00:03:20Z", "K1", "2", "0.75") + line("2024-01-01T00:06:40Z", "K1", "4", "1") +
           line("2024-01-02T00:00:05Z", "K1", "-3.5", "0")},
      {"five minutes", {std::nullopt, std::nullopt, 300, std::nullopt},
       line("2024-01-01T00:00:00Z", "K1", "1.5", "0.75") + line("2024-01-01T00:00:00Z", "K2", "7.25", "") +
           line("2024-01-01T00:05:00Z", "K1", "4", "1") + line("2024-01-02T00:00:00Z", "K1", "-3.5", "0")},
      {"days, one station", {std::nullopt, std::nullopt, 86400, std::string("K1")},
       line("2024-01-01T00:00:00Z", "K1", "2.33", "1") + line("2024-01-02T00:00:00Z", "K1", "-3.5", "0")},
      {"hours from a time", {T0 + 86400, std::nullopt, 3600, std::nullopt}, line("2024-01-02T00:00:00Z", "K1", "-3.5", "0")},
      {"uploads up to a time", {std::nullopt, T0 + 20, 0, std::nullopt}, line("2024-01-01T00:00:10Z", "K1", "1", "0.5")},
      {"nothing in range", {T0 + 9 * 86400, std::nullopt, 300, std::nullopt}, ""},
  };
  for (const Case& c : cases) {
    std::string csv;
    ASSERT_TRUE(store->Export(c.options, csv, error)) << c.what << ": " << error;
    EXPECT_EQ(csv, header + c.expected) << c.what;
  }
}

TEST_F(HistoryStoreTest, AFileThatIsNoStoreIsSetAsideAndAFreshOneStarted) {
  // A sound SQLite file with a foreign table: being readable as a database must not be enough to
  // be taken for a store.
  auto makeForeignDatabase = [](const std::string& path) {
    std::string error;
    auto db = platform::SqliteDatabase::Open(path, 50, error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->Exec("CREATE TABLE recipes(name TEXT); INSERT INTO recipes VALUES('bread')"));
  };
  auto makeDamagedStore = [](const std::string& path) {
    {
      // The inner scope closes the store before its file is overwritten, so no open connection
      // writes to it afterwards.
      auto store = OpenStore(path);
      std::string error;
      ASSERT_TRUE(store->Add(Uploads(T0, T0 + 86400, "K1"), error));
    }
    // Every page after the first overwritten: the header still says SQLite.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Past the first 4096 bytes, which stay as they are. The stream is opened for reading and
    // writing because opening for writing alone would cut the file to nothing.
    f.seekp(4096);
    const std::string junk(1 << 16, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"text", [](const std::string& p) { std::ofstream(p) << "temperature=21\nhumidity=40\n"; }},
      {"binary junk", [](const std::string& p) { std::ofstream(p, std::ios::binary) << std::string(8192, '\xee'); }},
      {"another program's database", makeForeignDatabase},
      {"a damaged store", makeDamagedStore},
  };
  for (const Case& c : cases) {
    // The case's index goes into the name, so that no case meets the file or the renamed file of
    // another.
    const std::string path = Path(std::string("case-") + std::to_string(&c - cases) + ".sqlite");
    c.make(path);
    const std::string before = testsupport::ReadFileBytes(path);
    ASSERT_FALSE(before.empty()) << c.what;
    // A fixed time makes the name of the renamed file predictable: noon on that day gives
    // 20250101T120000Z.
    platform::SetTimeForTesting(1735732800); // 2025-01-01T12:00:00Z
    std::string notice;
    auto store = OpenStore(path, &notice);
    // Undone before the next fatal check, which could leave the test and let the fixed time reach
    // later tests.
    platform::SetTimeForTesting(std::nullopt);
    ASSERT_TRUE(store) << c.what;
    const std::string aside = path + ".corrupt-20250101T120000Z";
    // The reason in brackets differs between the cases, so it is cut out of the notice itself and
    // put back. The text around it, with both paths, is what gets compared.
    EXPECT_EQ(notice, "History: " + path + " is not a usable store (" +
                          notice.substr(notice.find('(') + 1, notice.find(')') - notice.find('(') - 1) +
                          "); renamed it to " + aside + " and started a new store")
        << c.what;
    EXPECT_EQ(testsupport::ReadFileBytes(aside), before) << c.what << ": the file is kept as it was";
    std::string error;
    ASSERT_TRUE(store->Add(Uploads(T0, T0 + 600, "K1"), error)) << c.what << ": " << error;
  }
  // An empty file is an empty database: it becomes the store, nothing set aside.
  const std::string empty = Path("empty.sqlite");
  std::ofstream(empty).close();
  std::string notice;
  // The store is a temporary and closes at the end of this statement, before the folder is listed.
  ASSERT_TRUE(OpenStore(empty, &notice));
  EXPECT_EQ(notice, "");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path().toStdString()))
    EXPECT_EQ(entry.path().string().find("empty.sqlite.corrupt"), std::string::npos);
}

TEST_F(HistoryStoreTest, AStoreLockedByAnotherProgramWaitsForItAndLosesNothing) {
  auto store = OpenStore(Path());
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->Add(Uploads(T0, T0 + 600, "K1"), error)) << error;
  {
    // As an sqlite3 shell with BEGIN IMMEDIATE open would.
    auto other = platform::SqliteDatabase::Open(Path(), 50, error);
    ASSERT_TRUE(other) << error;
    // Takes SQLite's write lock at once, without having changed anything. Other connections can
    // still read but not write.
    ASSERT_TRUE(other->Exec("BEGIN IMMEDIATE"));
    EXPECT_FALSE(store->Add(Uploads(T0 + 600, T0 + 1200, "K1"), error));
    EXPECT_EQ(error, "database is locked");
    // A lock held by someone else passes, so it must not be taken for a broken file.
    EXPECT_FALSE(store->LastFailureWasDamage());
    // Reading goes on meanwhile.
    std::string csv;
    EXPECT_TRUE(store->Export({}, csv, error)) << error;
    ASSERT_TRUE(other->Exec("COMMIT"));
  }
  // The refused batch is handed in again through the same open store. The count below, 38 + 38 =
  // 76, shows it stored once beside the first.
  ASSERT_TRUE(store->Add(Uploads(T0 + 600, T0 + 1200, "K1"), error)) << error;
  EXPECT_EQ(store->CountRows("upload"),
            static_cast<std::int64_t>(Uploads(T0, T0 + 600, "K1").size() + Uploads(T0 + 600, T0 + 1200, "K1").size()));
}

TEST_F(HistoryStoreTest, FoldersThatAreMissingOrCannotBeMade) {
  // A missing folder is made, with its parents.
  const std::string deep = Path("a/b/c/history.sqlite");
  ASSERT_TRUE(OpenStore(deep));
  EXPECT_TRUE(std::filesystem::exists(deep));
  // A folder that cannot be: its parent is a file.
  std::ofstream(Path("plain-file")).close();
  std::string error;
  // The system's text for ENOTDIR is expected, so the failure to make the folder is reported and
  // not a later one from SQLite.
  EXPECT_FALSE(HistoryStore::Open(Path("plain-file/history.sqlite"), error));
  EXPECT_EQ(error, "Not a directory");
}

// A CSV export as its lines, each a map from the header's names to the
// fields (quoted fields unquoted).
std::vector<std::map<std::string, std::string>> ParseCsv(const std::string& csv) {
  auto fields = [](const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        out.emplace_back();
      } else {
        out.back() += c;
      }
    }
    return out;
  };
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> names = fields(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < names.size() && i < f.size(); ++i)
      row[names[i]] = f[i];
    row["#fields"] = std::to_string(f.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::int64_t Scalar(const std::string& path, const std::string& sql) {
  std::string error;
  auto db = platform::SqliteDatabase::Open(path, 1000, error);
  EXPECT_TRUE(db) << error;
  if (!db)
    return -1;
  platform::SqliteStatement s(*db, sql);
  EXPECT_TRUE(s.Ok()) << sql;
  if (!s.Ok() || s.Step() != platform::SqliteStatement::Row)
    return -1;
  return s.Int(0);
}

// A store as version 1 of the schema wrote it (a column per reading):
// tests/data/history-v1/store.sql, with the exports that version gave of it.
void MakeVersionOneStore(const std::string& path) {
  std::string error;
  auto db = platform::SqliteDatabase::Open(path, 1000, error);
  ASSERT_TRUE(db) << error;
  ASSERT_TRUE(db->Exec(testsupport::ReadTestData("history-v1/store.sql"))) << db->Error();
}

TEST_F(HistoryStoreTest, AStoreOfVersionOneIsBroughtUpWithEveryRowAndFold) {
  const std::string path = Path("v1.sqlite");
  MakeVersionOneStore(path);
  const std::int64_t uploads = Scalar(path, "SELECT COUNT(*) FROM upload");
  const std::int64_t fold5 = Scalar(path, "SELECT COUNT(*) FROM fold5");
  const std::int64_t fold60 = Scalar(path, "SELECT COUNT(*) FROM fold60");
  const std::int64_t cursor = Scalar(path, "SELECT value FROM meta WHERE key = 'fold_cursor'");
  const std::int64_t lastId = Scalar(path, "SELECT MAX(id) FROM upload");
  ASSERT_GT(uploads, 0);
  ASSERT_LT(cursor, lastId) << "the fixture holds uploads not folded yet";

  auto expectExportsAsVersionOneGave = [&](HistoryStore& store, const std::string& state) {
    for (const char* step : {"raw", "5m", "1h", "1d"}) {
      outbound::HistoryExport options;
      options.step = *processing::ParseHistoryStep(step);
      std::string csv, error;
      ASSERT_TRUE(store.Export(options, csv, error)) << state << " " << step << ": " << error;
      const auto expected = ParseCsv(testsupport::ReadTestData(std::string("history-v1/export-") + step + ".csv"));
      const auto actual = ParseCsv(csv);
      ASSERT_EQ(actual.size(), expected.size()) << state << " " << step;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        for (const auto& [name, value] : expected[i]) {
          if (name == "#fields")
            continue;
          EXPECT_EQ(actual[i].at(name), value) << state << " " << step << " line " << i + 2 << " " << name;
        }
      }
    }
  };
  {
    std::string notice;
    auto store = OpenStore(path, &notice);
    ASSERT_TRUE(store);
    EXPECT_EQ(notice, "") << "migrated in place, nothing set aside";
    EXPECT_EQ(store->CountRows("upload"), uploads);
    EXPECT_EQ(store->CountRows("fold5"), fold5);
    EXPECT_EQ(store->CountRows("fold60"), fold60);
    EXPECT_EQ(store->CountRows("reading"), static_cast<std::int64_t>(processing::MetricReadingCount));
    expectExportsAsVersionOneGave(*store, "migrated");
  }
  EXPECT_EQ(Scalar(path, "SELECT value FROM meta WHERE key = 'vantrel_history'"), 3);
  EXPECT_EQ(Scalar(path, "SELECT value FROM meta WHERE key = 'fold_cursor'"), cursor);
  EXPECT_EQ(Scalar(path, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%_v1'"), 0);
  EXPECT_EQ(Scalar(path, "SELECT MAX(id) FROM upload"), lastId);

  // Reopened: nothing is migrated twice. The uploads not folded yet fold
  // into the buckets version 1 made, which the exports show unchanged, and
  // a new upload is numbered after the old ones.
  auto store = OpenStore(path);
  ASSERT_TRUE(store);
  std::string error;
  bool more = true;
  while (more)
    ASSERT_TRUE(store->Upkeep(0, 36500, 1000, more, error)) << error;
  EXPECT_EQ(Scalar(path, "SELECT value FROM meta WHERE key = 'fold_cursor'"), lastId);
  EXPECT_EQ(store->CountRows("fold5"), fold5);
  expectExportsAsVersionOneGave(*store, "folded");
  ASSERT_TRUE(store->Add(Uploads(T0, T0 + 16, "K9"), error)) << error;
  EXPECT_EQ(Scalar(path, "SELECT id FROM upload WHERE station = 'K9'"), lastId + 1);
}

TEST_F(HistoryStoreTest, AReadingTheStoreHasNotMetGetsItsCodeWhenOpened) {
  // As a store made before a reading was added to the table: its code is
  // missing. Opening adds it; the rows already there stay as they were.
  const std::string path = Path();
  const std::size_t newest = processing::MetricReadingCount - 1;
  std::vector<HistoryRow> before = Uploads(T0, T0 + 600, "K1");
  {
    auto store = OpenStore(path);
    std::string error;
    ASSERT_TRUE(store->Add(before, error)) << error;
  }
  {
    std::string error;
    auto db = platform::SqliteDatabase::Open(path, 1000, error);
    ASSERT_TRUE(db->Exec(std::string("DELETE FROM reading WHERE name = '") +
                         processing::MetricReadings()[newest].name + "'"));
  }
  auto store = OpenStore(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->CountRows("reading"), static_cast<std::int64_t>(processing::MetricReadingCount));
  std::vector<HistoryRow> after = Uploads(T0 + 600, T0 + 1200, "K1");
  for (HistoryRow& r : after)
    r.values[newest] = 12.5;
  std::string error;
  ASSERT_TRUE(store->Add(after, error)) << error;
  processing::HistoryQuery q;
  q.from = T0;
  q.to = T0 + 1200;
  q.points = 4;
  q.names = {"temperature", processing::MetricReadings()[newest].name};
  processing::HistoryResult result;
  ASSERT_TRUE(store->Query(q, result, error)) << error;
  ASSERT_EQ(result.time.size(), 4u);
  for (std::size_t b = 0; b < 4; ++b) {
    EXPECT_TRUE(result.series[0].value[b].has_value()) << b;
    EXPECT_EQ(result.series[1].value[b], b < 2 ? std::nullopt : std::optional<double>(12.5)) << b;
  }
}

TEST_F(HistoryStoreTest, AStoreOfANewerVersionIsLeftAsItIsAndTheHistoryIsOff) {
  const std::string path = Path();
  {
    auto store = OpenStore(path);
    std::string error;
    ASSERT_TRUE(store->Add(Uploads(T0, T0 + 600, "K1"), error)) << error;
  }
  {
    std::string error;
    auto db = platform::SqliteDatabase::Open(path, 1000, error);
    ASSERT_TRUE(db->Exec("UPDATE meta SET value = 99 WHERE key = 'vantrel_history'; PRAGMA journal_mode=DELETE"));
  }
  const std::string before = testsupport::ReadFileBytes(path);
  std::string error;
  bool tooNew = false;
  EXPECT_FALSE(HistoryStore::Open(path, error, nullptr, 50, false, &tooNew));
  EXPECT_TRUE(tooNew);
  EXPECT_EQ(error, "it was written by a newer Vantrel (store version 99, this one knows up to 3) and is left as it "
                   "is; the history is off");

  testsupport::StderrCapture capture;
  {
    outbound::HistoryRecorder recorder([&] { return path; }, 30);
    outbound::Upload upload;
    upload.readings = {{L"ID", L"K1"}, {L"tempf", L"50"}};
    for (int i = 0; i < 3; ++i) {
      upload.receivedAt = T0 + 7200 + i;
      recorder.Submit(upload);
      recorder.CommitNow();
      recorder.UpkeepNow();
    }
    EXPECT_EQ(recorder.Waiting(), 0u) << "nothing is kept waiting for a store it will not write";
  }
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"History: " + path + ": " + error});
  EXPECT_EQ(testsupport::ReadFileBytes(path), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path().toStdString()))
    EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos) << entry.path();
}

TEST_F(HistoryStoreTest, TheRecorderAndManyQueriesOpeningAStoreAtOnce) {
  // As when the first upload reaches a fresh store and the page asks for its
  // charts at that moment: the recorder's thread and the page's workers all
  // open the store together. One makes it (or brings a version 1 store up
  // to date); every other waits for that and finds it made.
  for (bool versionOne : {false, true}) {
    for (int round = 0; round < 8; ++round) {
      const std::string path = Path("round-" + std::to_string(versionOne) + "-" + std::to_string(round) + ".sqlite");
      if (versionOne)
        MakeVersionOneStore(path);
      const std::int64_t uploads = versionOne ? Scalar(path, "SELECT COUNT(*) FROM upload") : 0;
      testsupport::StderrCapture capture;
      outbound::HistoryRecorder recorder([&] { return path; }, 36500);
      constexpr int Readers = 10;
      std::atomic<int> ready{0};
      std::atomic<bool> go{false};
      std::vector<std::string> errors(Readers);
      std::vector<std::thread> threads;
      for (int i = 0; i < Readers; ++i)
        threads.emplace_back([&, i] {
          ++ready;
          while (!go)
            std::this_thread::yield();
          std::string error;
          // The page's workers wait 200 ms for a lock.
          auto store = HistoryStore::Open(path, error, nullptr, 200);
          processing::HistoryQuery q;
          q.from = T0;
          q.to = T0 + 3600;
          q.names = {"temperature"};
          processing::HistoryResult result;
          if (!store)
            errors[i] = "opening: " + error;
          else if (!store->Query(q, result, error))
            errors[i] = "query: " + error;
        });
      while (ready < Readers)
        std::this_thread::yield();
      outbound::Upload upload;
      upload.readings = {{L"ID", L"K1"}, {L"tempf", L"50"}};
      upload.receivedAt = T0 + 5;
      go = true;
      recorder.Submit(upload);
      recorder.CommitNow();
      for (std::thread& t : threads)
        t.join();
      for (int i = 0; i < Readers; ++i)
        EXPECT_EQ(errors[i], "") << (versionOne ? "version 1" : "fresh") << " round " << round << " reader " << i;
      EXPECT_EQ(capture.Text(), "") << (versionOne ? "version 1" : "fresh") << " round " << round;
      EXPECT_EQ(Scalar(path, "SELECT COUNT(*) FROM upload"), uploads + 1);
    }
  }
}

TEST_F(HistoryStoreTest, NarrowQueriesFindEveryKeptUploadOfTheOldestBucket) {
  // The store's first uploads arrive in the middle of a five-minute bucket;
  // a query narrower than five minutes finds each of them, before the
  // upkeep folds them, after it, and once the retention has removed the
  // first of them (those then live on in the five-minute row alone).
  const std::int64_t start = T0 + 159; // 2024-01-01T00:02:39Z
  auto store = OpenStore(Path());
  ASSERT_TRUE(store);
  std::vector<HistoryRow> rows;
  for (std::int64_t t : {start, start + 1, start + 2, start + 3, start + 600}) {
    HistoryRow r;
    r.time = t;
    r.station = "K1";
    r.values[Temp] = static_cast<double>(t - start);
    rows.push_back(r);
  }
  std::string error;
  ASSERT_TRUE(store->Add(rows, error)) << error;
  auto narrow = [&](const std::string& state, std::int64_t firstKept) {
    processing::HistoryQuery q;
    q.from = start;
    q.to = start + 5;
    q.points = 10;
    q.names = {"temperature"};
    processing::HistoryResult result;
    ASSERT_TRUE(store->Query(q, result, error)) << state << ": " << error;
    ASSERT_EQ(result.step, 1) << state;
    ASSERT_EQ(result.time.size(), 5u) << state;
    for (std::size_t b = 0; b < 5; ++b) {
      const std::int64_t t = start + static_cast<std::int64_t>(b);
      const std::optional<double> expected =
          t >= firstKept && b < 4 ? std::optional<double>(static_cast<double>(b)) : std::nullopt;
      EXPECT_EQ(result.series[0].value[b], expected) << state << " at " << processing::IsoUtcText(t);
    }
    // Five-minute buckets still hold every upload of the bucket.
    q.from = T0;
    q.to = T0 + 1200;
    q.points = 4;
    ASSERT_TRUE(store->Query(q, result, error)) << state << ": " << error;
    ASSERT_EQ(result.time.size(), 4u) << state;
    EXPECT_EQ(result.series[0].value[0], std::optional<double>(1.5)) << state;
  };
  narrow("nothing folded", start);
  bool more = true;
  while (more)
    ASSERT_TRUE(store->Upkeep(start + 700, 30, 100, more, error)) << error;
  narrow("folded", start);
  // A day's retention from a moment that leaves the last two of the first
  // four uploads.
  more = true;
  while (more)
    ASSERT_TRUE(store->Upkeep(start + 2 + 86400, 1, 100, more, error)) << error;
  ASSERT_EQ(store->CountRows("upload"), 3);
  narrow("past the retention in part", start + 2);
}

TEST_F(HistoryStoreTest, APathThatIsNotAsciiIsPrintedAsWritten) {
  // A folder of that name that cannot be made (its parent is a file).
  const std::string home = Path("jos\xC3\xA9");
  std::ofstream(home).close();
  const std::string path = home + "/history.sqlite";
  testsupport::StderrCapture capture;
  {
    outbound::HistoryRecorder recorder([&] { return path; }, 30);
    outbound::Upload upload;
    upload.readings = {{L"ID", L"K1"}, {L"tempf", L"50"}};
    upload.receivedAt = T0;
    recorder.Submit(upload);
    recorder.CommitNow();
  }
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"History: cannot write " + path + ": Not a directory"});
}

// The rest needs real small or read-only disks: mounts, so root.
class HistoryDiskTest : public HistoryStoreTest {
protected:
  void SetUp() override {
    // The mount point lies inside the test's own folder, which the base class has already made by
    // now.
    disk_ = std::make_unique<testsupport::TinyDisk>(dir_.path() + "/disk", "size=512k");
    // A skip in SetUp keeps the test body from running, so the tests may rely on the mount being
    // there.
    if (!disk_->Mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs (" << std::strerror(disk_->Error())
                   << "); run as root for the full and read-only disk cases";
  }
  std::string DiskPath() const { return dir_.path().toStdString() + "/disk/history.sqlite"; }
  bool RemountReadOnly(bool readOnly) {
    // MS_REMOUNT changes the flags of the mount that is already there and keeps its files. Without
    // MS_RDONLY in the flags it becomes writable again.
    return ::mount("tmpfs", (dir_.path() + "/disk").toLocal8Bit().constData(), "tmpfs",
                   MS_REMOUNT | (readOnly ? MS_RDONLY : 0), "size=512k") == 0;
  }
  // Destroyed before dir_, as members of a derived class go before those of its base, so the disk
  // object ends while its folder still exists.
  std::unique_ptr<testsupport::TinyDisk> disk_;
};

TEST_F(HistoryStoreTest, TheStationsAreListedWithTheirLastUploadAlsoOnceOnlyFoldedRowsHoldThem) {
  auto store = OpenStore(Path());
  ASSERT_TRUE(store);
  std::string error;
  std::vector<std::pair<std::string, std::int64_t>> stations;
  ASSERT_TRUE(store->Stations(stations, error)) << error;
  EXPECT_TRUE(stations.empty());
  // A gateway that stopped after the first day, a console that goes on,
  // and a station that sent a single upload at the same second as the
  // console's last (ties go by name).
  const std::vector<HistoryRow> gateway = Uploads(T0, T0 + 86400, "GATEWAY");
  const std::vector<HistoryRow> console = Uploads(T0, T0 + 3 * 86400, "CONSOLE");
  HistoryRow single;
  single.station = "ANOTHER";
  single.time = console.back().time;
  single.values[Temp] = 1;
  ASSERT_TRUE(store->Add(gateway, error)) << error;
  ASSERT_TRUE(store->Add(console, error)) << error;
  ASSERT_TRUE(store->Add(std::vector<HistoryRow>{single}, error)) << error;
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"ANOTHER", console.back().time}, {"CONSOLE", console.back().time}, {"GATEWAY", gateway.back().time}};
  ASSERT_TRUE(store->Stations(stations, error)) << error;
  EXPECT_EQ(stations, expected);
  // Folded, and the gateway's uploads past the retention removed: its last
  // upload is still known from its hourly rows.
  bool more = true;
  while (more)
    ASSERT_TRUE(store->Upkeep(T0 + 3 * 86400, 1, 7000, more, error)) << error;
  ASSERT_TRUE(store->Stations(stations, error)) << error;
  EXPECT_EQ(stations, expected);
}

processing::LeftOutReading LeftOutEntry(std::int64_t time, const std::string& station, std::size_t reading,
                                        double value, processing::LeftOutReason reason) {
  return processing::LeftOutReading{time, station, reading, value, reason};
}

TEST_F(HistoryStoreTest, WhatWasLeftOutIsKeptWithItsUploadsAndGoesWithThem) {
  const std::string path = Path();
  using processing::LeftOutReason;
  const std::size_t Humidity = MetricReadingIndex("humidity");
  // Written by the recorder with the upload's row.
  {
    outbound::HistoryRecorder recorder([&] { return path; }, 30);
    outbound::Upload upload;
    upload.readings = {{L"ID", L"K1"}, {L"tempf", L"50"}};
    upload.receivedAt = T0;
    upload.leftOut = {LeftOutEntry(T0, "K1", Humidity, 255, LeftOutReason::Range)};
    recorder.Submit(upload);
    recorder.CommitNow();
  }
  auto store = OpenStore(path);
  ASSERT_TRUE(store);
  std::string error;
  std::vector<processing::LeftOutReading> entries;
  bool more = true;
  ASSERT_TRUE(store->LeftOut(T0, T0 + 1, std::nullopt, 10, entries, more, error)) << error;
  EXPECT_EQ(entries, std::vector<processing::LeftOutReading>{LeftOutEntry(T0, "K1", Humidity, 255, LeftOutReason::Range)});
  EXPECT_FALSE(more);
  EXPECT_EQ(store->CountRows("upload"), 1);

  // Two stations over two days; an entry given again is kept once.
  std::vector<processing::LeftOutReading> given;
  for (std::int64_t t = T0 + 3600; t < T0 + 2 * 86400; t += 3600) {
    given.push_back(LeftOutEntry(t, "K1", Temp, -40, LeftOutReason::Step));
    given.push_back(LeftOutEntry(t, "K2", Dir, 361, LeftOutReason::Range));
  }
  const std::vector<HistoryRow> rows = Uploads(T0 + 3600, T0 + 2 * 86400, "K1");
  ASSERT_TRUE(store->Add(rows, given, error)) << error;
  ASSERT_TRUE(store->Add({}, std::vector<processing::LeftOutReading>(given.begin(), given.begin() + 4), error))
      << error;
  EXPECT_EQ(store->CountRows("left_out"), static_cast<std::int64_t>(given.size()) + 1);

  // The range: from included, to excluded; a station alone; the newest
  // when there are more than asked for, still in time order.
  ASSERT_TRUE(store->LeftOut(T0 + 3600, T0 + 3 * 3600, std::nullopt, 10, entries, more, error)) << error;
  EXPECT_EQ(entries, std::vector<processing::LeftOutReading>(given.begin(), given.begin() + 4));
  EXPECT_FALSE(more);
  ASSERT_TRUE(store->LeftOut(T0, T0 + 86400, std::string("K2"), 10, entries, more, error)) << error;
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_TRUE(more);
  EXPECT_EQ(entries.front().time, T0 + 14 * 3600);
  EXPECT_EQ(entries.back(), LeftOutEntry(T0 + 23 * 3600, "K2", Dir, 361, LeftOutReason::Range));
  ASSERT_TRUE(store->LeftOut(T0, T0 + 86400, std::string("K3"), 10, entries, more, error)) << error;
  EXPECT_TRUE(entries.empty());

  // A value that is no number is kept as one that has none, an infinite
  // one as it is: the entry stays, and the batch is not refused.
  const double inf = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(store->Add({}, std::vector{LeftOutEntry(T0 + 60, "K3", Temp, std::nan(""), LeftOutReason::Range),
                                         LeftOutEntry(T0 + 60, "K3", Humidity, -inf, LeftOutReason::Range)},
                         error))
      << error;
  ASSERT_TRUE(store->LeftOut(T0 + 60, T0 + 61, std::string("K3"), 10, entries, more, error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(std::isnan(entries[1].value)) << "temperature sorts after humidity";
  EXPECT_EQ(entries[0].value, -inf);

  // The upkeep removes what is older than the uploads kept, and only that.
  more = true;
  while (more)
    ASSERT_TRUE(store->Upkeep(T0 + 86400 + 12 * 3600, 1, 7, more, error)) << error;
  ASSERT_TRUE(store->LeftOut(0, T0 + 3 * 86400, std::nullopt, 1000, entries, more, error)) << error;
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().time, T0 + 12 * 3600);
  EXPECT_EQ(entries.size(), 2u * 36); // hours 12 to 47, two stations
  EXPECT_EQ(Scalar(path, "SELECT MIN(time) FROM upload"), T0 + 12 * 3600);
}

TEST_F(HistoryStoreTest, AStoreOfVersionTwoGetsTheTableOfWhatWasLeftOutWithEveryRowKept) {
  // As version 2 left a store: everything but left_out.
  const std::string path = Path();
  const std::vector<HistoryRow> rows = Uploads(T0, T0 + 3600, "K1");
  std::string error;
  {
    auto store = OpenStore(path);
    ASSERT_TRUE(store->Add(rows, error)) << error;
  }
  {
    auto db = platform::SqliteDatabase::Open(path, 1000, error);
    ASSERT_TRUE(db->Exec("DROP TABLE left_out; UPDATE meta SET value = 2 WHERE key = 'vantrel_history'"))
        << db->Error();
  }
  std::string csvBefore;
  // Opened by several at once, as the recorder and the page's workers do:
  // one migrates, the others find it done.
  std::vector<std::unique_ptr<HistoryStore>> stores(4);
  std::vector<std::string> errors(stores.size());
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < stores.size(); ++i)
      threads.emplace_back([&, i] { stores[i] = HistoryStore::Open(path, errors[i], nullptr, 50); });
    for (std::thread& t : threads)
      t.join();
  }
  for (std::size_t i = 0; i < stores.size(); ++i)
    ASSERT_TRUE(stores[i]) << i << ": " << errors[i];
  EXPECT_EQ(Scalar(path, "SELECT value FROM meta WHERE key = 'vantrel_history'"), 3);
  EXPECT_EQ(stores[0]->CountRows("upload"), static_cast<std::int64_t>(rows.size()));
  EXPECT_EQ(stores[0]->CountRows("left_out"), 0);
  const processing::LeftOutReading entry{T0 + 3600, "K1", Temp, 85.5, processing::LeftOutReason::Range};
  ASSERT_TRUE(stores[1]->Add(Uploads(T0 + 3600, T0 + 3601, "K1"), std::vector{entry}, error)) << error;
  std::vector<processing::LeftOutReading> entries;
  bool more = false;
  ASSERT_TRUE(stores[2]->LeftOut(T0, T0 + 7200, std::nullopt, 10, entries, more, error)) << error;
  EXPECT_EQ(entries, std::vector{entry});
  EXPECT_EQ(stores[3]->CountRows("upload"), static_cast<std::int64_t>(rows.size()) + 1);
}

TEST_F(HistoryDiskTest, AFullDiskRefusesNewRowsAndKeepsTheOldOnes) {
  auto store = OpenStore(DiskPath());
  ASSERT_TRUE(store);
  std::string error;
  const std::vector<HistoryRow> first = Uploads(T0, T0 + 600, "K1");
  ASSERT_TRUE(store->Add(first, error)) << error;
  ASSERT_TRUE(disk_->Fill());
  // Enough rows to need pages the disk no longer has.
  const std::vector<HistoryRow> more = Uploads(T0 + 600, T0 + 86400, "K1");
  EXPECT_FALSE(store->Add(more, error));
  // Either text may come, depending on whether SQLite's own message or the system's is passed on.
  EXPECT_TRUE(error == "database or disk is full" || error == "No space left on device") << error;
  EXPECT_FALSE(store->LastFailureWasDamage());
  // The batch is stored whole or not at all: of its 5363 rows none may remain, even if the first
  // ones would have fitted.
  EXPECT_EQ(store->CountRows("upload"), static_cast<std::int64_t>(first.size()));
  std::filesystem::remove(dir_.path().toStdString() + "/disk/filler");
  // The same store object goes on working once there is room; it need not be opened again.
  ASSERT_TRUE(store->Add(Uploads(T0 + 600, T0 + 1200, "K1"), error)) << error;
  EXPECT_EQ(store->CountRows("upload"),
            static_cast<std::int64_t>(Uploads(T0, T0 + 600, "K1").size() + Uploads(T0 + 600, T0 + 1200, "K1").size()));
}

TEST_F(HistoryDiskTest, AReadOnlyFolderRefusesTheStoreUntilItIsWritable) {
  ASSERT_TRUE(RemountReadOnly(true));
  std::string error;
  EXPECT_FALSE(HistoryStore::Open(DiskPath(), error));
  EXPECT_EQ(error, "Read-only file system");
  ASSERT_TRUE(RemountReadOnly(false));
  EXPECT_TRUE(OpenStore(DiskPath()));
}

TEST_F(HistoryDiskTest, TheRecorderSaysOnceWhenWritingStopsAndOnceWhenItWorksAgain) {
  testsupport::StderrCapture capture;
  outbound::HistoryRecorder recorder([this] { return DiskPath(); }, 30);
  outbound::Upload upload;
  // The password is here so that the export at the end can show that it was not stored.
  upload.readings = {{L"ID", L"K1"}, {L"tempf", L"50"}, {L"PASSWORD", L"secret"}};
  int sent = 0;
  auto submit = [&](int n) {
    // The count runs on across calls, so each upload has a second of its own and the final total
    // can be compared with the rows stored.
    for (int i = 0; i < n; ++i, ++sent) {
      upload.receivedAt = T0 + sent;
      recorder.Submit(upload);
    }
  };
  submit(3);
  recorder.CommitNow();
  ASSERT_TRUE(disk_->Fill());
  // Five commits against the full disk, 2000 uploads in all. A recorder that reported each failed
  // commit would print more than the one line allowed below.
  for (int round = 0; round < 5; ++round) {
    submit(400);
    recorder.CommitNow();
  }
  // Well below the 2000 handed over, so the check still holds if some of them found room before
  // writing stopped.
  EXPECT_GT(recorder.Waiting(), 1000u) << "the rows wait in memory";
  std::filesystem::remove(dir_.path().toStdString() + "/disk/filler");
  submit(1);
  recorder.CommitNow();
  // One new upload and one commit must clear the whole backlog, not just the latest row.
  EXPECT_EQ(recorder.Waiting(), 0u);
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u) << capture.Text();
  EXPECT_TRUE(lines[0] == "History: cannot write " + DiskPath() + ": database or disk is full" ||
              lines[0] == "History: cannot write " + DiskPath() + ": No space left on device")
      << lines[0];
  EXPECT_EQ(lines[1], "History: writing again");
  std::string error;
  auto store = OpenStore(DiskPath());
  ASSERT_TRUE(store);
  // 3 + 2000 + 1 = 2004: what waited in memory was neither lost nor written twice.
  EXPECT_EQ(store->CountRows("upload"), sent);
  std::string csv;
  ASSERT_TRUE(store->Export({}, csv, error));
  EXPECT_EQ(csv.find("secret"), std::string::npos);
}

TEST(HistorySettingsTest, OnByDefaultOffWithEnabledZeroAndKeepDaysInItsRange) {
  processing::HistoryEntries settings;
  EXPECT_TRUE(settings.enabled);
  EXPECT_TRUE(outbound::MakeHistoryRecorder(settings, {}, nullptr));
  testsupport::StderrCapture errors;
  struct Case {
    int keepDays;
    int kept;
  } const cases[] = {{30, 30}, {400, 400}, {1, 1}, {36500, 36500}, {0, 30}, {-5, 30}, {36501, 30}};
  for (const Case& c : cases) {
    settings.keepDays = c.keepDays;
    EXPECT_EQ(outbound::HistoryKeepDays(settings), c.kept) << c.keepDays;
  }
  const std::vector<std::string> lines = errors.Lines();
  ASSERT_EQ(lines.size(), 3u) << errors.Text();
  EXPECT_EQ(lines[0], "History: KeepDays 0 in [History] is not a number of days (1 to 36500); keeping 30");
  settings.enabled = false;
  EXPECT_FALSE(outbound::MakeHistoryRecorder(settings, {}, nullptr));
  EXPECT_EQ(errors.Lines().size(), 3u) << "an unused history says nothing of its KeepDays";
}

} // namespace
