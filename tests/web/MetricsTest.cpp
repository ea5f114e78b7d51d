// /metrics: what a scrape shows of the uploads, the counters and the
// process, as Prometheus would read it, and the path on the page's server.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/Clock.h"
#include "processing/MetricsText.h"
#include "processing/PrometheusNames.h"
#include "processing/QueryParser.h"
#include "processing/Readings.h"
#include "support/HttpProbe.h"
#include "web/Metrics.h"
#include "web/Page.h"

namespace {

constexpr std::int64_t Now = 1798027200; // 2026-12-23T12:00:00Z

// The samples of an exposition: "name{labels}" to its value as written.
std::map<std::string, std::string> Samples(const std::string& text) {
  std::map<std::string, std::string> samples;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    const std::size_t blank = line.rfind(' ');
    samples[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return samples;
}

processing::RawReadings Pairs(const std::wstring& query) {
  return processing::ParseUpload(L"GET /w?" + query + L" HTTP/1.1").readings;
}

std::string Scrape(const web::Metrics& metrics, std::int64_t now, const platform::FailureCounts& failures = {},
                   const platform::ProcessFigures& process = {}) {
  return metrics.Text(now, 1, process, failures);
}

TEST(MetricsTest, EachStationsLatestUploadInBaseUnitsWithNothingForWhatItLacked) {
  web::Metrics metrics(web::MetricsOptions{600, L""});
  metrics.Upload(Pairs(L"ID=KX1&tempf=70.5&humidity=56&baromin=29.92&dailyrainin=0.5"), true, 300, Now - 60);
  // The next upload of KX1 lacks the humidity, the pressure and the rain,
  // and sends -9999 (the stations' "no value") for the wind.
  metrics.Upload(Pairs(L"ID=KX1&tempf=50&windspeedmph=-9999"), true, 200, Now - 30);
  metrics.Upload(Pairs(L"PASSKEY=AB12&model=GW2000A&tempinf=68&humidityin=40"), false, 500, Now - 20);
  metrics.Upload(Pairs(L"PASSKEY=CD34&model=WS2902&tempf=32"), true, 100, Now - 10);
  // Anything else at the station's port counts as an upload, and changes
  // no reading.
  metrics.Upload(Pairs(L"ID=KX1&softwaretype=x"), true, 50, Now - 5);

  const std::map<std::string, std::string> s = Samples(Scrape(metrics, Now));
  EXPECT_EQ(s.at("vantrel_temperature_celsius{station=\"KX1\"}"), "10");
  EXPECT_FALSE(s.count("vantrel_humidity_percent{station=\"KX1\"}"));
  EXPECT_FALSE(s.count("vantrel_pressure_pascals{station=\"KX1\"}"));
  EXPECT_FALSE(s.count("vantrel_rain_day_metres{station=\"KX1\"}"));
  EXPECT_FALSE(s.count("vantrel_wind_speed_metres_per_second{station=\"KX1\"}"));
  EXPECT_EQ(s.at("vantrel_last_upload_timestamp_seconds{station=\"KX1\"}"), std::to_string(Now - 30));
  // The Ecowitt form's station is its model; its indoor readings under the
  // table's names; no outdoor temperature for it, nor the other's for KX1.
  EXPECT_EQ(s.at("vantrel_indoor_temperature_celsius{station=\"GW2000A\"}"), "20");
  EXPECT_EQ(s.at("vantrel_indoor_humidity_percent{station=\"GW2000A\"}"), "40");
  EXPECT_FALSE(s.count("vantrel_temperature_celsius{station=\"GW2000A\"}"));
  EXPECT_EQ(s.at("vantrel_temperature_celsius{station=\"WS2902\"}"), "0");
  EXPECT_EQ(s.at("vantrel_uploads_total{station=\"KX1\",protocol=\"wunderground\"}"), "3");
  EXPECT_EQ(s.at("vantrel_uploads_total{station=\"GW2000A\",protocol=\"ecowitt\"}"), "1");
  EXPECT_EQ(s.at("vantrel_uploads_total{station=\"WS2902\",protocol=\"ambient\"}"), "1");
  EXPECT_EQ(s.at("vantrel_upload_bytes_total"), "1150");
  EXPECT_EQ(s.at("vantrel_build_info{version=\"" VANTREL_PROJECT_VERSION "\"}"), "1");
  // Nothing failed, nothing was left out: the counters that are always
  // there say 0, the rest are not there yet.
  EXPECT_EQ(s.at("vantrel_file_write_failures_total"), "0");
  for (const auto& [series, value] : s)
    EXPECT_EQ(series.find("vantrel_quality_rejections_total"), std::string::npos) << series;
}

TEST(MetricsTest, ASilentStationLosesItsReadingsButKeepsItsLastUploadAndCounts) {
  const std::string temperature = "vantrel_temperature_celsius{station=\"KX1\"}";
  const std::string last = "vantrel_last_upload_timestamp_seconds{station=\"KX1\"}";
  const std::string uploads = "vantrel_uploads_total{station=\"KX1\",protocol=\"wunderground\"}";
  struct Case {
    int expireAfter;
    std::int64_t silentFor;
    bool readings;
  };
  const Case cases[] = {{600, 599, true}, {600, 600, false}, {60, 61, false}, {0, 86400 * 365, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.expireAfter) + " s, silent for " + std::to_string(c.silentFor));
    web::Metrics metrics(web::MetricsOptions{c.expireAfter, L""});
    metrics.Upload(Pairs(L"ID=KX1&tempf=212"), true, 10, Now);
    const std::map<std::string, std::string> s = Samples(Scrape(metrics, Now + c.silentFor));
    EXPECT_EQ(s.count(temperature), c.readings ? 1u : 0u);
    if (c.readings) {
      EXPECT_EQ(s.at(temperature), "100");
    }
    EXPECT_EQ(s.at(last), std::to_string(Now));
    EXPECT_EQ(s.at(uploads), "1");
  }
}

TEST(MetricsTest, FailuresRejectionsAndTheProcessAsCountedAndAbsentWhereUnknown) {
  web::Metrics metrics(web::MetricsOptions{});
  using processing::LeftOutReason;
  const std::size_t temperature = processing::ReadingIndex("temperature");
  const std::size_t humidity = processing::ReadingIndex("humidity");
  metrics.Upload(
      Pairs(L"ID=KX1&tempf=70"), true, 10, Now,
      {{Now, "KX1", temperature, 99, LeftOutReason::Range}, {Now, "KX1", humidity, 20, LeftOutReason::Step}});
  metrics.Upload(Pairs(L"ID=KX1&tempf=70"), true, 10, Now, {{Now, "KX1", temperature, 99, LeftOutReason::Range}});
  platform::FailureCounts failures;
  failures.sinks = {{"forward http://127.0.0.1:9/wx", 3}, {"history", 0}, {"mqtt", 2}};
  failures.fileWrites = 4;
  platform::ProcessFigures process;
  process.residentBytes = 37011456;
  process.cpuSeconds = 0.25;
  process.startTime = 1799072214.8; // and no open files known
  const std::string text = metrics.Text(Now, 3, process, failures);
  const std::map<std::string, std::string> s = Samples(text);
  EXPECT_EQ(s.at("vantrel_sink_failures_total{sink=\"forward http://127.0.0.1:9/wx\"}"), "3");
  EXPECT_EQ(s.at("vantrel_sink_failures_total{sink=\"history\"}"), "0");
  EXPECT_EQ(s.at("vantrel_sink_failures_total{sink=\"mqtt\"}"), "2");
  EXPECT_EQ(s.at("vantrel_quality_rejections_total{reading=\"temperature\",reason=\"range\"}"), "2");
  EXPECT_EQ(s.at("vantrel_quality_rejections_total{reading=\"humidity\",reason=\"step\"}"), "1");
  EXPECT_EQ(s.at("vantrel_file_write_failures_total"), "4");
  EXPECT_EQ(s.at("vantrel_page_connections"), "3");
  EXPECT_EQ(s.at("process_resident_memory_bytes"), "37011456");
  EXPECT_EQ(s.at("process_cpu_seconds_total"), "0.25");
  EXPECT_EQ(s.at("process_start_time_seconds"), "1799072214.8");
  EXPECT_FALSE(s.count("process_open_fds"));
  EXPECT_EQ(text.find("process_open_fds"), std::string::npos) << "no family without its sample";
  EXPECT_NE(text.find("# TYPE vantrel_sink_failures_total counter\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE process_cpu_seconds_total counter\n"), std::string::npos);
}

TEST(MetricsTest, AStationBeyondTheLastKeptTakesThePlaceOfTheOneHeardFromLongestAgo) {
  web::Metrics metrics(web::MetricsOptions{0, L""});
  for (std::size_t i = 0; i <= web::Metrics::MaxStations; ++i)
    metrics.Upload(Pairs(L"ID=S" + std::to_wstring(i) + L"&tempf=32"), true, 1, Now + static_cast<std::int64_t>(i));
  const std::map<std::string, std::string> s = Samples(Scrape(metrics, Now + 100));
  std::size_t stations = 0;
  for (const auto& [series, value] : s)
    stations += series.rfind("vantrel_temperature_celsius{", 0) == 0 ? 1 : 0;
  EXPECT_EQ(stations, web::Metrics::MaxStations);
  EXPECT_FALSE(s.count("vantrel_temperature_celsius{station=\"S0\"}"));
  EXPECT_TRUE(s.count("vantrel_temperature_celsius{station=\"S1\"}"));
  EXPECT_TRUE(s.count("vantrel_temperature_celsius{station=\"S32\"}"));
}

// An upload with every reading of the table: each has its series with the
// value in its base unit, and promtool's linter finds nothing to say of
// the whole (the same check a real scrape gets in the system tests).
TEST(MetricsTest, EveryReadingOfTheTableAtOnceAndPromtoolHasNothingToSay) {
  std::wstring query = L"ID=KX1";
  for (const processing::Reading& reading : processing::Readings()) {
    if (reading.wu.empty())
      continue; // computed
    query += L"&" + reading.wu.front() + (reading.kind == processing::ReadingKind::Timestamp ? L"=1798027200" : L"=1");
  }
  web::Metrics metrics(web::MetricsOptions{});
  const processing::RawReadings pairs = Pairs(query);
  metrics.Upload(pairs, true, query.size(), Now);
  platform::ProcessFigures process{1, 2, 3, 4};
  const std::string text = metrics.Text(Now, 1, process, platform::FailureCounts{{{"history", 1}}, 0});
  const std::map<std::string, std::string> s = Samples(text);
  for (const processing::Reading& reading : processing::Readings()) {
    SCOPED_TRACE(reading.name);
    const std::optional<double> metric = processing::ReadingValue(reading, pairs);
    const std::optional<processing::PrometheusSeries> series = processing::PrometheusSeriesOf(reading);
    ASSERT_TRUE(series);
    const std::string key = series->name + "{station=\"KX1\"}";
    ASSERT_EQ(s.count(key), metric ? 1u : 0u) << key;
    if (metric) {
      EXPECT_EQ(s.at(key), processing::ShortestNumber(processing::InBaseUnit(*series, *metric)));
    }
  }
  if (!QFile::exists(QStringLiteral("/usr/bin/promtool")))
    GTEST_SKIP() << "no /usr/bin/promtool (Debian's prometheus package) to check the text with";
  QProcess promtool;
  promtool.start(QStringLiteral("/usr/bin/promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
  ASSERT_TRUE(promtool.waitForStarted(10000));
  promtool.write(text.data(), static_cast<qint64>(text.size()));
  promtool.closeWriteChannel();
  ASSERT_TRUE(promtool.waitForFinished(30000));
  const QByteArray said = promtool.readAllStandardOutput() + promtool.readAllStandardError();
  EXPECT_EQ(promtool.exitCode(), 0) << said.toStdString();
  EXPECT_TRUE(said.isEmpty()) << said.toStdString();
}

// A history store that holds every query until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  int entered = 0;
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    ++entered;
    released.wait(lock, [this] { return open; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    released.notify_all();
  }
  int Entered() {
    std::lock_guard<std::mutex> lock(mutex);
    return entered;
  }
};

class HeldSource : public web::HistorySource {
public:
  explicit HeldSource(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  bool Query(const processing::HistoryQuery&, processing::HistoryResult&, std::string& error) override {
    gate_->Wait();
    error = "released";
    return false;
  }
  bool Csv(const processing::HistoryQuery&, std::int64_t, std::string&, std::string& error) override {
    gate_->Wait();
    error = "released";
    return false;
  }
  bool Stations(std::vector<std::pair<std::string, std::int64_t>>&, std::string& error) override {
    gate_->Wait();
    error = "released";
    return false;
  }

private:
  std::shared_ptr<Gate> gate_;
};

class MetricsPathTest : public ::testing::Test {
protected:
  void SetUp() override { platform::SetTimeForTesting(Now); }
  void TearDown() override {
    page.reset();
    platform::SetTimeForTesting(std::nullopt);
  }
  void Start(bool served, web::HistorySourceFactory history = {}) {
    web::PageOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    page = std::make_unique<web::Page>(o, std::move(history));
    metrics = std::make_shared<web::Metrics>(web::MetricsOptions{});
    if (served)
      page->ServeMetrics(metrics);
    std::wstring error;
    ASSERT_TRUE(page->Listen(&error));
  }
  std::unique_ptr<web::Page> page;
  std::shared_ptr<web::Metrics> metrics;
};

// The store busy with every one of its threads: a scrape is answered all
// the same, from memory.
TEST_F(MetricsPathTest, AScrapeNeverWaitsOnTheHistoryStore) {
  auto gate = std::make_shared<Gate>();
  Start(true, [gate] { return std::make_unique<HeldSource>(gate); });
  metrics->Upload(Pairs(L"ID=KX1&tempf=70.5"), true, 10, Now - 1);
  std::vector<std::unique_ptr<testsupport::HttpProbe>> charts;
  for (int i = 0; i < 3; ++i) {
    charts.push_back(std::make_unique<testsupport::HttpProbe>(page->Port()));
    charts.back()->Send("GET /api/history?names=temperature HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  ASSERT_TRUE(testsupport::WaitUntil([&] { return gate->Entered() == 3; }, 5000)) << gate->Entered();
  testsupport::HttpProbe scrape(page->Port());
  const testsupport::HttpAnswerSeen answer = scrape.Get("/metrics");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(Samples(answer.body).at("vantrel_temperature_celsius{station=\"KX1\"}"), "21.38888888888889");
  // The three held, and this one.
  EXPECT_EQ(Samples(answer.body).at("vantrel_page_connections"), "4");
  EXPECT_EQ(gate->Entered(), 3);
  gate->Open();
  for (const auto& chart : charts)
    EXPECT_EQ(chart->Answers(1).size(), 1u);
}

TEST_F(MetricsPathTest, TheExpositionFormatOnThePagesPortAndNotFoundWhenOff) {
  Start(true);
  metrics->Upload(Pairs(L"ID=KX1&tempf=70.5"), true, 10, Now - 1);
  testsupport::HttpProbe probe(page->Port());
  const testsupport::HttpAnswerSeen answer = probe.Get("/metrics");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers.at("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(answer.headers.at("cache-control"), "no-store");
  const std::map<std::string, std::string> s = Samples(answer.body);
  EXPECT_EQ(s.at("vantrel_temperature_celsius{station=\"KX1\"}"), "21.38888888888889");
  // This one connection: the scrape's own.
  EXPECT_EQ(s.at("vantrel_page_connections"), "1");
  // Read from /proc: this test program's own figures.
  EXPECT_GT(std::stod(s.at("process_resident_memory_bytes")), 1e6);
  EXPECT_GE(std::stod(s.at("process_open_fds")), 3);
  EXPECT_NEAR(std::stod(s.at("process_start_time_seconds")), static_cast<double>(time(nullptr)), 3600);
  const testsupport::HttpAnswerSeen head = probe.Get("/metrics", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());

  page.reset();
  Start(false);
  testsupport::HttpProbe off(page->Port());
  EXPECT_EQ(off.Get("/metrics").status, 404);
}

} // namespace
