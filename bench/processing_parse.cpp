// Parsing one upload text of the largest size a receive delivers.

#include <string>

#include <benchmark/benchmark.h>

#include "processing/QueryParser.h"

namespace {

// A station request padded with further parameters to exactly 1024
// characters, its head ending in an empty line.
std::wstring FullUpload() {
  std::wstring query =
      L"ID=KXXXX&PASSWORD=XXXX&tempf=26.4&humidity=88&dewptf=23.4&windchillf=22.5&winddir=17&windspeedmph=3.36"
      L"&windgustmph=4.92&rainin=0.00&dailyrainin=0.00&weeklyrainin=0.00&monthlyrainin=0.28&yearlyrainin=16.82"
      L"&solarradiation=0.00&UV=0&indoortempf=56.5&indoorhumidity=25&baromin=29.86&lowbatt=2"
      L"&dateutc=2022-11-21%2013:29:52&softwaretype=WH2600GEN_V2.2.5&action=updateraw&realtime=1&rtfreq=5";
  const std::wstring head = L"GET /weatherstation/updateweatherstation.php?";
  const std::wstring tail = L" HTTP/1.0\r\nAccept: */*\r\nHost: 192.168.1.20\r\nConnection: Close\r\n\r\n";
  for (int i = 0; head.size() + query.size() + tail.size() < 1024; ++i)
    query += L"&extra" + std::to_wstring(i) + L"=-9999";
  std::wstring text = head + query + tail;
  text.resize(1024, L'x'); // the tail may have been cut into; the query is complete
  return text;
}

void BM_ParseFullUpload(benchmark::State& state) {
  const std::wstring text = FullUpload();
  for (auto _ : state) {
    auto parsed = processing::ParseUpload(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseFullUpload);

} // namespace
