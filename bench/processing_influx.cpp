// What [Influx] costs each upload on the GUI thread, after the station's
// reply: the upload's point (its history row, then line protocol) and its
// place in the queue; and a full batch taken for sending, once per 500
// uploads.

#include <string>

#include <benchmark/benchmark.h>

#include "processing/HistoryRow.h"
#include "processing/InfluxQueue.h"
#include "processing/QueryParser.h"

namespace {

const std::wstring Query =
    L"ID=KXXXX&PASSWORD=XXXX&tempf=71.6&humidity=45&dewptf=49.1&windchillf=71.6&winddir=225&windspeedmph=3.4"
    L"&windgustmph=5.8&rainin=0.00&dailyrainin=0.12&weeklyrainin=0.40&monthlyrainin=1.37&yearlyrainin=10.22"
    L"&solarradiation=512.3&UV=4&indoortempf=72.1&indoorhumidity=40&baromin=29.92&dateutc=2020-07-15%2010:10:40"
    L"&softwaretype=bench&action=updateraw&realtime=1&rtfreq=5";

void BM_InfluxPointOfAnUpload(benchmark::State& state) {
  const processing::RawReadings readings = processing::ParsePairs(Query).readings;
  std::int64_t time = 1715947389;
  for (auto _ : state) {
    const processing::HistoryRow row = processing::MakeHistoryRow(readings, time += 16);
    std::string point = processing::InfluxPoint(row.station, row.values, row.time);
    benchmark::DoNotOptimize(point);
  }
}
BENCHMARK(BM_InfluxPointOfAnUpload);

// Adding to a queue that is sent and answered every 500 points, as a busy
// receiver's is.
void BM_InfluxQueueAddAndBatch(benchmark::State& state) {
  const processing::RawReadings readings = processing::ParsePairs(Query).readings;
  const processing::HistoryRow row = processing::MakeHistoryRow(readings, 1715947389);
  const std::string point = processing::InfluxPoint(row.station, row.values, row.time);
  processing::InfluxQueue queue;
  std::int64_t now = 0;
  for (auto _ : state) {
    queue.Add(point, ++now);
    if (auto body = queue.TakeBatch(now)) {
      benchmark::DoNotOptimize(body);
      queue.Finished({processing::InfluxVerdict::Written, {}}, now);
    }
  }
}
BENCHMARK(BM_InfluxQueueAddAndBatch);

} // namespace
