// What the MQTT publisher builds per upload, on the event loop after the
// station's reply: the state of a common upload, the steady-state work of a
// known station, and the first upload of a station that sends a field for
// every reading (every config built once).

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "processing/MetricReadings.h"
#include "processing/MqttPayloads.h"
#include "processing/MqttSession.h"
#include "processing/QueryParser.h"

namespace {

const std::wstring CommonUpload =
    L"GET /weatherstation/updateweatherstation.php?ID=KXXXX&PASSWORD=XXXX&tempf=71.6&humidity=45"
    L"&dewptf=49.1&windchillf=71.6&winddir=225&windspeedmph=3.4&windgustmph=5.8&rainin=0.00"
    L"&dailyrainin=0.12&weeklyrainin=0.40&monthlyrainin=1.37&yearlyrainin=10.22&solarradiation=512.3"
    L"&UV=4&indoortempf=72.1&indoorhumidity=40&baromin=29.92&dateutc=2020-07-15%2010:10:40"
    L"&softwaretype=bench&action=updateraw&realtime=1&rtfreq=5 HTTP/1.1\r\n"
    L"Host: 127.0.0.1\r\nConnection: close\r\n\r\n";

std::wstring FullUpload() {
  std::wstring query = L"ID=KFULL&tempf=70&humidity=50&baromin=30&winddir=90&dateutc=2024-01-31%2012:00:00";
  // Every other reading gets its field; the ones above keep their values.
  for (const processing::MqttReading& r : processing::MqttReadings())
    if (!r.parameters.empty() && query.find(L"&" + r.parameters.front() + L"=") == std::wstring::npos)
      query += L"&" + r.parameters.front() + (r.kind == processing::MqttValueKind::Flag ? L"=0" : L"=3");
  return L"GET /weatherstation/updateweatherstation.php?" + query + L" HTTP/1.1\r\nHost: x\r\n\r\n";
}

constexpr std::int64_t Receipt = 1706702400;

void BM_MqttStateOfACommonUpload(benchmark::State& state) {
  const processing::RawReadings readings = processing::ParseUpload(CommonUpload).readings;
  for (auto _ : state) {
    std::string json = processing::MqttStateJson(readings, Receipt);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_MqttStateOfACommonUpload);

// Every reading of the table at once, as the page takes them for each
// upload on the event loop and the history recorder on its thread.
void BM_ReadingValuesOfACommonUpload(benchmark::State& state) {
  const processing::RawReadings readings = processing::ParseUpload(CommonUpload).readings;
  for (auto _ : state) {
    processing::MetricValues values = processing::MetricReadingValues(readings);
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_ReadingValuesOfACommonUpload);

void BM_MqttKnownStationUpload(benchmark::State& state) {
  const processing::RawReadings readings = processing::ParseUpload(CommonUpload).readings;
  processing::MqttSession session(processing::MqttNaming{}, "b:1");
  std::string line;
  session.OnConnected(&line);
  session.OnUpload(readings, Receipt);
  for (auto _ : state) {
    std::vector<processing::MqttMessage> out = session.OnUpload(readings, Receipt);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MqttKnownStationUpload);

void BM_MqttFirstUploadWithEveryReading(benchmark::State& state) {
  const processing::RawReadings readings = processing::ParseUpload(FullUpload()).readings;
  for (auto _ : state) {
    processing::MqttSession session(processing::MqttNaming{}, "b:1");
    std::string line;
    session.OnConnected(&line);
    std::vector<processing::MqttMessage> out = session.OnUpload(readings, Receipt);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MqttFirstUploadWithEveryReading);

} // namespace
