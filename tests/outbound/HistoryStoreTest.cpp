// The history store against real SQLite files: what queries and exports
// give before, during and after folding and retention, and what becomes of
// the store when the disk, the folder or another program gets in the way.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/mount.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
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

const std::size_t Temp = MetricReadingIndex("temperature");
const std::size_t Dir = MetricReadingIndex("wind_direction");
const std::size_t Speed = MetricReadingIndex("wind_speed");
const std::size_t Gust = MetricReadingIndex("wind_gust");
const std::size_t RainDay = MetricReadingIndex("rain_day");

constexpr std::int64_t T0 = 1704067200; // 2024-01-01T00:00:00Z

// A station's uploads every 16 s: a daily temperature curve, a veering
// wind, rain that builds up and starts again each day, a gap of two hours.
std::vector<HistoryRow> Uploads(std::int64_t from, std::int64_t to, const std::string& station, int phase = 0) {
  std::vector<HistoryRow> rows;
  double rain = 0;
  for (std::int64_t t = from; t < to; t += 16) {
    if (t >= T0 + 30 * 3600 && t < T0 + 32 * 3600)
      continue;
    HistoryRow r;
    r.time = t;
    r.station = station;
    const double day = static_cast<double>((t - T0) % 86400) / 86400.0;
    r.values[Temp] = 5 + 6 * std::sin(2 * 3.14159265 * day) + phase;
    r.values[Dir] = std::fmod(static_cast<double>((t / 16) % 360) * 7.0, 360.0);
    r.values[Speed] = static_cast<double>((t / 16) % 11);
    r.values[Gust] = *r.values[Speed] + 3;
    if ((t - T0) % 86400 < 16)
      rain = 0;
    if ((t / 16) % 5 == 0)
      rain += 0.25;
    r.values[RainDay] = rain;
    rows.push_back(std::move(r));
  }
  return rows;
}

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
  const processing::HistoryPlan plan = processing::PlanHistoryQuery(q.from, q.to, q.points);
  // Wide buckets begin at the stored row that holds |from|.
  const std::int64_t from = processing::BucketStart(q.from, processing::TierWidth(plan.tier));
  std::vector<HistoryRow> inRange;
  for (const HistoryRow& r : rows)
    if (r.time >= from && r.time < q.to && (!q.station || r.station == *q.station))
      inRange.push_back(r);
  std::map<std::int64_t, processing::HistoryBucket> buckets;
  for (processing::HistoryBucket& b : processing::FoldRows(inRange, plan.step)) {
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
  QTemporaryDir dir_;
};

TEST_F(HistoryStoreTest, QueriesCountEachUploadOnceBeforeDuringAndAfterFolding) {
  auto store = OpenStore(Path());
  ASSERT_TRUE(store);
  std::vector<HistoryRow> rows = Uploads(T0, T0 + 3 * 86400, "K1");
  const std::vector<HistoryRow> second = Uploads(T0 + 86400, T0 + 2 * 86400, "K2", 10);
  std::string error;
  ASSERT_TRUE(store->Add(rows, error)) << error;
  ASSERT_TRUE(store->Add(second, error)) << error;
  std::vector<HistoryRow> all = rows;
  all.insert(all.end(), second.begin(), second.end());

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
  const std::int64_t now = T0 + 3 * 86400;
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
  ASSERT_TRUE(store->Upkeep(now, 365, 7000, more, error)) << error;
  EXPECT_TRUE(more);
  check("partly folded", false);
  while (more)
    ASSERT_TRUE(store->Upkeep(now, 365, 7000, more, error)) << error;
  check("all folded", false);
  EXPECT_EQ(store->CountRows("upload"), static_cast<std::int64_t>(all.size()));

  // A day's retention: only the last day's uploads stay; the wide queries
  // still see everything through the folded rows.
  do
    ASSERT_TRUE(store->Upkeep(now, 1, 7000, more, error)) << error;
  while (more);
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
  while (more)
    ASSERT_TRUE(store->Upkeep(T0 + 5 * 86400 + 3600, 2, 1000, more, error)) << error;
  EXPECT_EQ(store->CountRows("upload"), static_cast<std::int64_t>(recent.size()));
  added = already = 0;
  ASSERT_TRUE(store->AddNew(old, added, already, error)) << error;
  ASSERT_TRUE(store->AddNew(recent, added, already, error)) << error;
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(already, old.size() + recent.size());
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
  auto makeForeignDatabase = [](const std::string& path) {
    std::string error;
    auto db = platform::SqliteDatabase::Open(path, 50, error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->Exec("CREATE TABLE recipes(name TEXT); INSERT INTO recipes VALUES('bread')"));
  };
  auto makeDamagedStore = [](const std::string& path) {
    {
      auto store = OpenStore(path);
      std::string error;
      ASSERT_TRUE(store->Add(Uploads(T0, T0 + 86400, "K1"), error));
    }
    // Every page after the first overwritten: the header still says SQLite.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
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
    const std::string path = Path(std::string("case-") + std::to_string(&c - cases) + ".sqlite");
    c.make(path);
    const std::string before = testsupport::ReadFileBytes(path);
    ASSERT_FALSE(before.empty()) << c.what;
    platform::SetTimeForTesting(1735732800); // 2025-01-01T12:00:00Z
    std::string notice;
    auto store = OpenStore(path, &notice);
    platform::SetTimeForTesting(std::nullopt);
    ASSERT_TRUE(store) << c.what;
    const std::string aside = path + ".corrupt-20250101T120000Z";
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
    ASSERT_TRUE(other->Exec("BEGIN IMMEDIATE"));
    EXPECT_FALSE(store->Add(Uploads(T0 + 600, T0 + 1200, "K1"), error));
    EXPECT_EQ(error, "database is locked");
    EXPECT_FALSE(store->LastFailureWasDamage());
    // Reading goes on meanwhile.
    std::string csv;
    EXPECT_TRUE(store->Export({}, csv, error)) << error;
    ASSERT_TRUE(other->Exec("COMMIT"));
  }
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
  EXPECT_FALSE(HistoryStore::Open(Path("plain-file/history.sqlite"), error));
  EXPECT_EQ(error, "Not a directory");
}

// The rest needs real small or read-only disks: mounts, so root.
class HistoryDiskTest : public HistoryStoreTest {
protected:
  void SetUp() override {
    disk_ = std::make_unique<testsupport::TinyDisk>(dir_.path() + "/disk", "size=512k");
    if (!disk_->Mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs (" << std::strerror(disk_->Error())
                   << "); run as root for the full and read-only disk cases";
  }
  std::string DiskPath() const { return dir_.path().toStdString() + "/disk/history.sqlite"; }
  bool RemountReadOnly(bool readOnly) {
    return ::mount("tmpfs", (dir_.path() + "/disk").toLocal8Bit().constData(), "tmpfs",
                   MS_REMOUNT | (readOnly ? MS_RDONLY : 0), "size=512k") == 0;
  }
  std::unique_ptr<testsupport::TinyDisk> disk_;
};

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
  EXPECT_TRUE(error == "database or disk is full" || error == "No space left on device") << error;
  EXPECT_FALSE(store->LastFailureWasDamage());
  EXPECT_EQ(store->CountRows("upload"), static_cast<std::int64_t>(first.size()));
  std::filesystem::remove(dir_.path().toStdString() + "/disk/filler");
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
  upload.readings = {{L"ID", L"K1"}, {L"tempf", L"50"}, {L"PASSWORD", L"secret"}};
  int sent = 0;
  auto submit = [&](int n) {
    for (int i = 0; i < n; ++i, ++sent) {
      upload.receivedAt = T0 + sent;
      recorder.Submit(upload);
    }
  };
  submit(3);
  recorder.CommitNow();
  ASSERT_TRUE(disk_->Fill());
  for (int round = 0; round < 5; ++round) {
    submit(400);
    recorder.CommitNow();
  }
  EXPECT_GT(recorder.Waiting(), 1000u) << "the rows wait in memory";
  std::filesystem::remove(dir_.path().toStdString() + "/disk/filler");
  submit(1);
  recorder.CommitNow();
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
