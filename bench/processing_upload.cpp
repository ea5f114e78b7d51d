// One ordinary station upload through every text stage the dialog runs per
// upload, each stage on its own and all of them in a row. The local time is
// converted once outside the loops, as the dialog converts it once per
// upload, so the figures are the processing's own work.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "processing/OutputDocuments.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "processing/ReadingsFormat.h"
#include "processing/SecretMask.h"
#include "processing/StationUpload.h"
#include "processing/UploadTime.h"

namespace {

// What a common station sends every few seconds: about 300 characters of
// query, a password among them, and a short head.
const std::wstring StationUpload =
    L"GET /weatherstation/updateweatherstation.php?ID=KXXXX&PASSWORD=XXXX&tempf=71.6&humidity=45"
    L"&dewptf=49.1&windchillf=71.6&winddir=225&windspeedmph=3.4&windgustmph=5.8&rainin=0.00"
    L"&dailyrainin=0.12&weeklyrainin=0.40&monthlyrainin=1.37&yearlyrainin=10.22&solarradiation=512.3"
    L"&UV=4&indoortempf=72.1&indoorhumidity=40&baromin=29.92&dateutc=2020-07-15%2010:10:40"
    L"&softwaretype=bench&action=updateraw&realtime=1&rtfreq=5 HTTP/1.1\r\n"
    L"Host: 127.0.0.1\r\nConnection: close\r\n\r\n";

const std::int64_t UploadTime = 1715947389;

std::tm Local() { return processing::LocalTime(UploadTime); }

void BM_StationParse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = processing::ParseUpload(StationUpload);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_StationParse);

void BM_StationMaskSecrets(benchmark::State& state) {
  for (auto _ : state) {
    auto masked = processing::MaskSecrets(StationUpload);
    benchmark::DoNotOptimize(masked);
  }
}
BENCHMARK(BM_StationMaskSecrets);

void BM_StationMaskListLines(benchmark::State& state) {
  const auto parsed = processing::ParseUpload(StationUpload);
  for (auto _ : state) {
    std::vector<std::wstring> lines;
    lines.reserve(parsed.listLines.size());
    for (const std::wstring& line : parsed.listLines)
      lines.push_back(processing::MaskListLine(line));
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_StationMaskListLines);

void BM_StationRecord(benchmark::State& state) {
  const auto readings = processing::ParseUpload(StationUpload).readings;
  const std::tm local = Local();
  for (auto _ : state) {
    auto record = processing::BuildOutputRecord(readings, local);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_StationRecord);

// As the dialog builds it: into the record of the upload before.
void BM_StationRecordRefilled(benchmark::State& state) {
  const auto readings = processing::ParseUpload(StationUpload).readings;
  const std::tm local = Local();
  processing::OutputRecord record;
  for (auto _ : state) {
    processing::BuildOutputRecord(readings, local, record);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_StationRecordRefilled);

void BM_StationCsv(benchmark::State& state) {
  const auto readings = processing::ParseUpload(StationUpload).readings;
  const std::tm local = Local();
  for (auto _ : state) {
    auto csv = processing::BuildCsvRecord(readings, local);
    benchmark::DoNotOptimize(csv);
  }
}
BENCHMARK(BM_StationCsv);

void BM_StationJson(benchmark::State& state) {
  const auto readings = processing::ParseUpload(StationUpload).readings;
  const auto record = processing::BuildOutputRecord(readings, Local());
  for (auto _ : state) {
    auto json = processing::BuildJsonDocument(record);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_StationJson);

void BM_StationPanel(benchmark::State& state) {
  const auto readings = processing::ParseUpload(StationUpload).readings;
  std::array<std::wstring, processing::ReadingCount> texts;
  for (auto _ : state) {
    processing::FormatReadings(readings, static_cast<int>(state.range(0)), texts);
    benchmark::DoNotOptimize(texts);
  }
}
BENCHMARK(BM_StationPanel)->Arg(0)->Arg(1);

// The same upload read as the dialog reads it now: the masked text, the
// pairs and their masked lines, and the question whether it is in Ecowitt
// form (it is not).
void BM_StationRead(benchmark::State& state) {
  for (auto _ : state) {
    auto upload = processing::ReadStationUpload(StationUpload, StationUpload.size());
    benchmark::DoNotOptimize(upload);
  }
}
BENCHMARK(BM_StationRead);

// A gateway's POST of about the same size in Ecowitt form: the body's pairs,
// the names added, the PASSKEY masked in head and body.
const std::wstring EcowittPost = [] {
  const std::wstring body =
      L"PASSKEY=307826236D0133E06009CE7FAFBBAFC4&stationtype=WH2650A_V1.6.8&dateutc=2021-12-24+11:31:57"
      L"&tempinf=66.0&humidityin=51&baromrelin=29.565&baromabsin=29.565&tempf=47.8&humidity=91&winddir=261"
      L"&windspeedmph=8.95&windgustmph=14.76&maxdailygust=21.70&solarradiation=57.25&uv=0&rainratein=0.000"
      L"&eventrainin=0.071&hourlyrainin=0.000&dailyrainin=0.012&weeklyrainin=0.110&monthlyrainin=1.421"
      L"&yearlyrainin=24.256&totalrainin=24.256&temp1f=49.46&humidity1=98&temp2f=63.50&humidity2=51"
      L"&wh65batt=0&wh25batt=0&batt1=0&batt2=0&freq=868M&model=WH2650";
  return L"POST / HTTP/1.1\r\nHOST: localhost\r\nConnection: Close\r\nContent-Type: "
         L"application/x-www-form-urlencoded\r\nContent-Length:" +
         std::to_wstring(body.size()) + L" \r\n\r\n" + body;
}();

void BM_EcowittPostRead(benchmark::State& state) {
  for (auto _ : state) {
    auto upload = processing::ReadStationUpload(EcowittPost, EcowittPost.size());
    benchmark::DoNotOptimize(upload);
  }
}
BENCHMARK(BM_EcowittPostRead);

// The stages in the dialog's order, without the window and the files.
void BM_StationAllStages(benchmark::State& state) {
  const std::tm local = Local();
  std::array<std::wstring, processing::ReadingCount> texts;
  processing::OutputRecord record;
  for (auto _ : state) {
    auto masked = processing::MaskSecrets(StationUpload);
    auto parsed = processing::ParseUpload(StationUpload);
    for (std::wstring& line : parsed.listLines)
      processing::MaskListLineInPlace(line);
    processing::BuildOutputRecord(parsed.readings, local, record);
    auto csv = processing::BuildCsvRecord(parsed.readings, local);
    auto json = processing::BuildJsonDocument(record);
    processing::FormatReadings(parsed.readings, 1, texts);
    benchmark::DoNotOptimize(masked);
    benchmark::DoNotOptimize(parsed);
    benchmark::DoNotOptimize(csv);
    benchmark::DoNotOptimize(json);
    benchmark::DoNotOptimize(texts);
  }
}
BENCHMARK(BM_StationAllStages);

} // namespace
