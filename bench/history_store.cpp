// A year (or more) of a common station's uploads, one every 16 s with a
// daily temperature curve, through the history store as the receiver
// would keep them (committed in batches, the upkeep run as time passes,
// 30 days of uploads kept), then the store's size on disk and the time of
// the queries the page makes. Times are medians over repeated runs, with
// the 99th percentile beside them: the machine is shared.
//
// --readings N: each upload sends the first N readings of the table (20 by
// default, what a plain station sends; a station with extra channels, soil
// and air sensors sends some 60). Those past the 20 of a plain station
// get made-up values of three kinds: following the day, wandering, and
// steady (a battery, a leak sensor).
//
// --stuck: every upload also has a value left out by the checks (a
// sensor stuck outside its range), kept beside it as long as the uploads.
//
//   history_store_bench [--years N] [--readings N] [--keep FILE] [--stuck]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "outbound/HistoryStore.h"
#include "platform/Sqlite.h"
#include "processing/HistoryQuery.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t Start = 1704067200; // 2024-01-01T00:00:00Z
constexpr std::int64_t Year = 365 * 86400;

processing::HistoryRow Upload(std::int64_t t, double& rain, std::size_t readings) {
  using processing::MetricReadingIndex;
  processing::HistoryRow r;
  r.time = t;
  r.station = "KXXXX";
  const double day = static_cast<double>(t % 86400) / 86400.0;
  const double season = std::cos(2 * std::numbers::pi * static_cast<double>((t - Start) % Year) / Year);
  const double temp = 10 - 8 * season + 6 * std::sin(2 * std::numbers::pi * (day - 0.25));
  const double wobble = std::sin(static_cast<double>(t) * 0.001);
  auto set = [&](const char* name, double v) {
    if (const std::size_t i = MetricReadingIndex(name); i < processing::MetricReadingCount)
      r.values[i] = v;
  };
  set("temperature", temp + 0.3 * wobble);
  set("indoor_temperature", 21 + 0.5 * wobble);
  set("dew_point", temp - 4);
  set("wind_chill", temp - 1);
  set("humidity", 70 - 20 * std::sin(2 * std::numbers::pi * day));
  set("indoor_humidity", 45);
  set("pressure", 1013 + 10 * wobble);
  set("absolute_pressure", 990 + 10 * wobble);
  set("wind_speed", 8 + 6 * wobble);
  set("wind_gust", 12 + 8 * wobble);
  set("wind_direction", std::fmod(200 + 90 * wobble + 360, 360));
  if (t % 86400 < 16)
    rain = 0;
  if (static_cast<int>(t / 3600) % 97 == 0)
    rain += 0.25;
  set("rain_rate", static_cast<int>(t / 3600) % 97 == 0 ? 1.5 : 0);
  set("rain_day", rain);
  set("rain_week", rain * 3);
  set("rain_month", rain * 10);
  set("rain_year", rain * 100);
  set("solar_radiation", std::max(0.0, 800 * std::sin(2 * std::numbers::pi * (day - 0.25))));
  set("uv", std::max(0.0, 8 * std::sin(2 * std::numbers::pi * (day - 0.25))));
  set("feels_like", temp);
  set("heat_index", temp);
  // Only the first |readings| of the table.
  std::size_t sent = 0;
  for (std::size_t i = 0; i < processing::MetricReadingCount; ++i) {
    if (sent >= readings) {
      r.values[i].reset();
      continue;
    }
    ++sent;
    if (r.values[i])
      continue;
    switch (i % 3) {
    case 0:
      r.values[i] = 5 + static_cast<double>(i % 7) + 6 * std::sin(2 * std::numbers::pi * (day - 0.25));
      break;
    case 1:
      r.values[i] = 40 + static_cast<double>(i % 11) + 10 * std::sin(static_cast<double>(t) * 0.0007 + i);
      break;
    default:
      r.values[i] = static_cast<double>(i % 2);
      break;
    }
  }
  return r;
}

std::uintmax_t SizeOnDisk(const std::string& path) {
  std::uintmax_t size = 0;
  std::error_code ec;
  for (const char* suffix : {"", "-wal"}) {
    const std::uintmax_t s = std::filesystem::file_size(path + suffix, ec);
    if (!ec)
      size += s;
  }
  return size;
}

void Checkpoint(const std::string& path) {
  std::string error;
  if (auto db = platform::SqliteDatabase::Open(path, 5000, error))
    db->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

struct Timing {
  double median, p99;
};

template <typename F> Timing Measure(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

} // namespace

int main(int argc, char** argv) {
  int years = 1;
  std::size_t readings = 20;
  std::string keep;
  // A sensor stuck outside its range: every upload has a value left out.
  bool stuck = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--years") == 0 && i + 1 < argc)
      years = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--readings") == 0 && i + 1 < argc)
      readings = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
      keep = argv[++i];
    else if (std::strcmp(argv[i], "--stuck") == 0)
      stuck = true;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("history-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = keep.empty() ? (dir / "history.sqlite").string() : keep;
  std::filesystem::remove(path);
  std::string error;
  auto store = outbound::HistoryStore::Open(path, error);
  if (!store) {
    std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }

  if (readings > processing::MetricReadingCount) {
    std::printf("(the table has %zu readings: each upload sends all of them, not %zu)\n",
                processing::MetricReadingCount, readings);
    readings = processing::MetricReadingCount;
  }
  std::printf("uploads with %zu of the table's %zu readings\n", readings, processing::MetricReadingCount);
  double rain = 0;
  std::vector<processing::HistoryRow> batch;
  std::vector<processing::LeftOutReading> leftOut;
  std::uintmax_t previous = 0;
  const auto filled = Clock::now();
  for (int y = 0; y < years; ++y) {
    const std::int64_t from = Start + y * Year;
    for (std::int64_t hour = from; hour < from + Year; hour += 3600) {
      batch.clear();
      leftOut.clear();
      for (std::int64_t t = hour; t < hour + 3600; t += 16) {
        batch.push_back(Upload(t, rain, readings));
        if (stuck)
          leftOut.push_back({t, batch.back().station, processing::MetricReadingIndex("humidity"), 255,
                             processing::LeftOutReason::Range});
      }
      if (!store->Add(batch, leftOut, error)) {
        std::fprintf(stderr, "add: %s\n", error.c_str());
        return 1;
      }
      bool more = true;
      while (more)
        if (!store->Upkeep(hour + 3600, 30, 2000, more, error)) {
          std::fprintf(stderr, "upkeep: %s\n", error.c_str());
          return 1;
        }
    }
    Checkpoint(path);
    const std::uintmax_t size = SizeOnDisk(path);
    std::printf("after year %d: %.1f MB on disk (%+.1f MB), %lld uploads kept, %lld five-minute rows, %lld hourly rows\n",
                y + 1, size / 1e6, (size - previous) / 1e6, static_cast<long long>(store->CountRows("upload")),
                static_cast<long long>(store->CountRows("fold5")), static_cast<long long>(store->CountRows("fold60")));
    previous = size;
  }
  std::printf("filling took %.0f s (%d year(s) of uploads every 16 s, committed an hour at a time)\n",
              std::chrono::duration<double>(Clock::now() - filled).count(), years);

  const std::int64_t end = Start + years * Year;
  auto query = [&](std::int64_t from, std::int64_t to, int points, std::vector<std::string> names, bool band) {
    processing::HistoryQuery q;
    q.from = from;
    q.to = to;
    q.points = points;
    q.names = std::move(names);
    q.band = band;
    processing::HistoryResult result;
    if (!store->Query(q, result, error))
      std::fprintf(stderr, "query: %s\n", error.c_str());
    return result;
  };
  std::vector<std::string> sentNames, allNames;
  for (std::size_t i = 0; i < processing::MetricReadingCount; ++i)
    (i < readings ? sentNames : allNames).emplace_back(processing::MetricReadings()[i].name);
  allNames.insert(allNames.begin(), sentNames.begin(), sentNames.end());
  struct Case {
    const char* what;
    std::int64_t from, to;
    int points;
    std::vector<std::string> names;
    bool band;
  } cases[] = {
      {"a year of temperature as 1000 buckets", end - Year, end, 1000, {"temperature"}, false},
      {"a year, temperature with its band + rain_day + wind_direction", end - Year, end, 1000,
       {"temperature", "rain_day", "wind_direction"}, true},
      {"a day of temperature at full resolution", end - 86400, end, 5400, {"temperature"}, false},
      {"a week of every reading sent as 1000 buckets", end - 7 * 86400, end, 1000, sentNames, false},
      // What the page's API asks when a call names no reading.
      {"a day of every reading of the table as 5000 buckets", end - 86400, end, 5000, allNames, false},
  };
  for (const Case& c : cases) {
    std::size_t filledBuckets = 0;
    const Timing t = Measure(100, [&] {
      const processing::HistoryResult r = query(c.from, c.to, c.points, c.names, c.band);
      filledBuckets = 0;
      for (const auto& v : r.series.at(0).value)
        filledBuckets += v.has_value() ? 1 : 0;
    });
    std::printf("%s: median %.2f ms, p99 %.2f ms (%zu buckets with data)\n", c.what, t.median, t.p99, filledBuckets);
  }
  const Timing exportTime = Measure(5, [&] {
    std::size_t bytes = 0;
    outbound::HistoryExport options;
    options.step = 3600;
    store->Export(options, [&](std::string_view line) { bytes += line.size(); return true; }, error);
  });
  std::printf("export of every hour as CSV: median %.0f ms\n", exportTime.median);
  // What /api/quality asks: the page's line (the last day) and a script's
  // month, at most the newest 5000.
  for (const auto& [what, seconds] : {std::pair{"the values left out of the last day", std::int64_t{86400}},
                                      std::pair{"the values left out of the last 30 days", 30 * std::int64_t{86400}}}) {
    std::size_t count = 0;
    const Timing t = Measure(100, [&] {
      std::vector<processing::LeftOutReading> entries;
      bool more = false;
      if (!store->LeftOut(end - seconds, end, std::nullopt, 5000, entries, more, error))
        std::fprintf(stderr, "left out: %s\n", error.c_str());
      count = entries.size();
    });
    std::printf("%s: median %.2f ms, p99 %.2f ms (%zu entries)\n", what, t.median, t.p99, count);
  }
  store.reset();
  if (keep.empty())
    std::filesystem::remove_all(dir);
  return 0;
}
