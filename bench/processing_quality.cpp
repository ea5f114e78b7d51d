// Corrections and checks of one ordinary upload's pairs: without any entry
// (the physical ranges only, what every receiver does), and with a full
// [Calibrate] and spike rejection on every outdoor reading. With
// ApplyToFiles=1 this runs before the station's reply, so it is measured
// beside the parse.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "processing/QueryParser.h"
#include "processing/UploadQuality.h"

namespace {

const std::wstring Query =
    L"ID=KXXXX&PASSWORD=XXXX&tempf=71.6&humidity=45&dewptf=49.1&windchillf=71.6&winddir=225&windspeedmph=3.4"
    L"&windgustmph=5.8&rainin=0.00&dailyrainin=0.12&weeklyrainin=0.40&monthlyrainin=1.37&yearlyrainin=10.22"
    L"&solarradiation=512.3&UV=4&indoortempf=72.1&indoorhumidity=40&baromin=29.92&dateutc=2020-07-15%2010:10:40"
    L"&softwaretype=bench&action=updateraw&realtime=1&rtfreq=5";

void Run(benchmark::State& state, const std::vector<processing::SettingEntry>& calibrate,
         const std::vector<processing::SettingEntry>& quality) {
  std::vector<std::string> lines;
  processing::UploadQuality check(
      processing::ReadQualityRules(processing::QualityTable(), calibrate, quality, lines));
  const processing::RawReadings sent = processing::ParsePairs(Query).readings;
  std::vector<processing::LeftOutReading> leftOut;
  std::int64_t time = 1715947389;
  for (auto _ : state) {
    processing::RawReadings readings = sent;
    leftOut.clear();
    check.Apply(readings, time, "KXXXX", leftOut);
    time += 16;
    benchmark::DoNotOptimize(readings);
  }
}

void BM_QualityRangesOnly(benchmark::State& state) { Run(state, {}, {}); }
BENCHMARK(BM_QualityRangesOnly);

void BM_QualityFullCalibrationAndSteps(benchmark::State& state) {
  Run(state,
      {{"temperature", "-0.8"}, {"humidity", "1.03*x"}, {"pressure", "1.0005*x+1.2"}, {"wind_speed", "1.1*x"},
       {"wind_gust", "1.1*x"}, {"wind_direction", "x+10"}, {"rain_rate", "1.06*x"}, {"rain_day", "1.06*x"},
       {"rain_week", "1.06*x"}, {"rain_month", "1.06*x"}, {"rain_year", "1.06*x"}, {"solar_radiation", "0.95*x"},
       {"indoor_temperature", "+0.3"}},
      {{"temperature.step", "10"}, {"humidity.step", "20"}, {"pressure.step", "5"}, {"wind_speed.step", "60"}});
}
BENCHMARK(BM_QualityFullCalibrationAndSteps);

// The copy of the pairs alone, which the sinks' check makes of every upload.
void BM_QualityCopyOfThePairs(benchmark::State& state) {
  const processing::RawReadings sent = processing::ParsePairs(Query).readings;
  for (auto _ : state) {
    processing::RawReadings readings = sent;
    benchmark::DoNotOptimize(readings);
  }
}
BENCHMARK(BM_QualityCopyOfThePairs);

} // namespace
