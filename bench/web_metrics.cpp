// What /metrics costs: the work each upload adds on the event loop after
// the station's reply (its values and counts kept), and one scrape's text
// for a station with a common upload and for one that sends every reading.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "StationRequest.h"
#include "processing/QueryParser.h"
#include "processing/Readings.h"
#include "processing/TextCodec.h"
#include "web/Metrics.h"

namespace {

const std::wstring CommonUpload = processing::WidenLatin1(bench::StationRequest);

std::wstring FullUpload() {
  std::wstring query = L"ID=KFULL";
  for (const processing::Reading& r : processing::Readings())
    if (!r.wu.empty())
      query += L"&" + r.wu.front() + (r.kind == processing::ReadingKind::Timestamp ? L"=1798027200" : L"=1");
  return L"GET /weatherstation/updateweatherstation.php?" + query + L" HTTP/1.1\r\nHost: x\r\n\r\n";
}

constexpr std::int64_t Receipt = 1798027200;

void BM_MetricsUpload(benchmark::State& state) {
  const processing::RawReadings readings = processing::ParseUpload(CommonUpload).readings;
  web::Metrics metrics(web::MetricsOptions{});
  std::int64_t t = Receipt;
  for (auto _ : state)
    metrics.Upload(readings, true, 420, ++t);
}
BENCHMARK(BM_MetricsUpload);

void Scrape(benchmark::State& state, const std::wstring& upload) {
  web::Metrics metrics(web::MetricsOptions{});
  metrics.Upload(processing::ParseUpload(upload).readings, true, 420, Receipt);
  const platform::ProcessFigures process{1e7, 1.5, 20, 1.7e9};
  const platform::FailureCounts failures{{{"history", 0}, {"mqtt", 2}}, 0};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = metrics.Text(Receipt + 5, 1, process, failures);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_MetricsScrapeCommonUpload(benchmark::State& state) { Scrape(state, CommonUpload); }
BENCHMARK(BM_MetricsScrapeCommonUpload);

void BM_MetricsScrapeEveryReading(benchmark::State& state) { Scrape(state, FullUpload()); }
BENCHMARK(BM_MetricsScrapeEveryReading);

} // namespace
