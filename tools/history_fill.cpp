// Fills a history store with made-up uploads of one station, as the page's
// benchmark and its screenshots need them: a year (or --days) up to now, one
// upload every --interval seconds, then the store's own upkeep run to its
// end, so the store holds what a receiver that ran that long would hold
// (raw uploads for KeepDays, five-minute and hourly rows before that).
//
//   history_fill PATH [--days N] [--interval S] [--keep-days N] [--station ID] [--readings N]
//
// The weather is made up but plausible: a daily and a yearly swing of the
// temperature, humidity against it, a slowly wandering pressure, gusty wind
// turning about, showers with their daily totals, the sun by day. With
// --readings N each upload sends the first N readings of the table (20 by
// default, a plain station's); those past the common 20 follow the day,
// wander or stay steady, by turns.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "outbound/HistoryStore.h"
#include "processing/HistoryRow.h"
#include "processing/MetricReadings.h"

namespace {

void Set(processing::HistoryRow& row, const char* name, double value) {
  if (const std::size_t i = processing::MetricReadingIndex(name); i < processing::MetricReadingCount)
    row.values[i] = value;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: history_fill PATH [--days N] [--interval S] [--keep-days N] [--station ID] [--readings N]\n");
    return 2;
  }
  std::string path = argv[1];
  int days = 365, interval = 60, keepDays = 30;
  std::size_t readings = 20;
  std::string station = "KBENCH1";
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string o = argv[i];
    if (o == "--days")
      days = std::atoi(argv[i + 1]);
    else if (o == "--interval")
      interval = std::atoi(argv[i + 1]);
    else if (o == "--keep-days")
      keepDays = std::atoi(argv[i + 1]);
    else if (o == "--station")
      station = argv[i + 1];
    else if (o == "--readings")
      readings = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
  }
  std::string error;
  auto store = outbound::HistoryStore::Open(path, error);
  if (!store) {
    std::fprintf(stderr, "history_fill: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  const std::int64_t now = std::time(nullptr);
  const std::int64_t start = now - static_cast<std::int64_t>(days) * 86400;
  std::mt19937 random(20261224);
  std::normal_distribution<double> noise(0, 1);
  double pressure = 1013, direction = 200, rainDay = 0, rainWeek = 0, rainMonth = 0, rainYear = 0, shower = 0;
  int lastDay = -1;
  std::vector<processing::HistoryRow> batch;
  std::size_t rows = 0;
  for (std::int64_t t = start; t <= now; t += interval) {
    const double day = static_cast<double>(t % 86400) / 86400.0;
    const double year = static_cast<double>((t / 86400) % 365) / 365.0;
    const int dayNumber = static_cast<int>(t / 86400);
    if (dayNumber != lastDay) {
      lastDay = dayNumber;
      rainDay = 0;
      if (dayNumber % 7 == 0)
        rainWeek = 0;
      if (dayNumber % 30 == 0)
        rainMonth = 0;
    }
    processing::HistoryRow row;
    row.time = t;
    row.station = station;
    const double seasonal = 10 - 9 * std::cos(2 * M_PI * (year - 0.05));
    const double temperature = seasonal - 5 * std::cos(2 * M_PI * (day - 0.125)) + 0.3 * noise(random);
    const double humidity = std::clamp(75 + 15 * std::cos(2 * M_PI * (day - 0.125)) + 3 * noise(random), 15.0, 100.0);
    pressure = std::clamp(pressure + 0.05 * noise(random) + 0.0005 * (1013 - pressure), 975.0, 1045.0);
    const double wind = std::max(0.0, 8 + 6 * std::sin(2 * M_PI * day) + 3 * noise(random));
    direction = std::fmod(direction + 5 * noise(random) + 360, 360);
    if (shower <= 0 && std::uniform_real_distribution<double>(0, 1)(random) < interval / (3.0 * 86400))
      shower = 3600 * std::uniform_real_distribution<double>(0.5, 4)(random);
    double rate = 0;
    if (shower > 0) {
      rate = std::abs(2 + 3 * noise(random));
      shower -= interval;
      double fallen = rate * interval / 3600.0;
      rainDay += fallen;
      rainWeek += fallen;
      rainMonth += fallen;
      rainYear += fallen;
    }
    const double sun = std::max(0.0, std::sin(M_PI * (day - 0.25) / 0.5));
    const double solar = day > 0.25 && day < 0.75 ? (300 + 500 * (1 - std::cos(2 * M_PI * year)) / 2) * sun : 0;
    const double dew = temperature - (100 - humidity) / 5;
    Set(row, "temperature", temperature);
    Set(row, "indoor_temperature", 21 + 0.5 * noise(random));
    Set(row, "dew_point", dew);
    Set(row, "wind_chill", temperature - 0.1 * wind);
    Set(row, "feels_like", temperature - 0.15 * wind);
    Set(row, "heat_index", temperature);
    Set(row, "humidity", humidity);
    Set(row, "indoor_humidity", 45 + 2 * noise(random));
    Set(row, "pressure", pressure);
    Set(row, "absolute_pressure", pressure - 12);
    Set(row, "wind_speed", wind);
    Set(row, "wind_gust", wind * 1.4 + std::abs(2 * noise(random)));
    Set(row, "wind_direction", direction);
    Set(row, "rain_rate", rate);
    Set(row, "rain_day", rainDay);
    Set(row, "rain_week", rainWeek);
    Set(row, "rain_month", rainMonth);
    Set(row, "rain_year", rainYear);
    Set(row, "solar_radiation", solar);
    Set(row, "uv", solar / 100);
    for (std::size_t i = 0; i < processing::MetricReadingCount; ++i) {
      std::optional<double>& v = row.values[i];
      if (i >= readings) {
        v.reset();
      } else if (!v) {
        const double k = static_cast<double>(i % 7);
        v = i % 3 == 0   ? temperature + k - 3
            : i % 3 == 1 ? std::clamp(humidity - 5 * k + 2 * noise(random), 0.0, 100.0)
                         : static_cast<double>(i % 2);
      }
    }
    batch.push_back(std::move(row));
    if (batch.size() == 20000 || t + interval > now) {
      if (!store->Add(batch, error)) {
        std::fprintf(stderr, "history_fill: %s\n", error.c_str());
        return 1;
      }
      rows += batch.size();
      batch.clear();
      bool more = true;
      while (more)
        if (!store->Upkeep(t, keepDays, 50000, more, error)) {
          std::fprintf(stderr, "history_fill: upkeep: %s\n", error.c_str());
          return 1;
        }
    }
  }
  std::printf("history_fill: %zu uploads over %d days every %d s in %s (uploads kept %lld, five-minute rows %lld, "
              "hourly rows %lld)\n",
              rows, days, interval, path.c_str(), static_cast<long long>(store->CountRows("upload")),
              static_cast<long long>(store->CountRows("fold5")), static_cast<long long>(store->CountRows("fold60")));
  return 0;
}
