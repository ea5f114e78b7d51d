// /metrics of the real program as a monitoring stack meets it: a scrape
// that `promtool check metrics` finds nothing to say of, the failures of
// the parts counted where they happen, and Debian's Prometheus scraping the
// built receiver and answering through its HTTP API with the uploaded
// values, and with no series for a reading the upload lacked.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <csignal>
#include <map>
#include <set>
#include <string>

#include "system/ProgramFixture.h"

namespace {

using systemtest::FreePort;
using systemtest::Program;

struct Answer {
  int status = 0;
  QByteArray body;
};

// HTTP/1.0, so that neither side chunks and the end of the body is the end
// of the connection.
Answer Get(int port, const QByteArray& target, int timeoutMs = 5000) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!socket.waitForConnected(timeoutMs))
    return {};
  socket.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray bytes;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs && socket.state() == QAbstractSocket::ConnectedState) {
    socket.waitForReadyRead(100);
    bytes += socket.readAll();
  }
  bytes += socket.readAll();
  Answer a;
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  if (!bytes.startsWith("HTTP/1.") || end < 0)
    return a;
  a.status = bytes.mid(9, 3).toInt();
  a.body = bytes.mid(end + 4);
  return a;
}

std::map<std::string, std::string> Samples(const QByteArray& text) {
  std::map<std::string, std::string> samples;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty() || line.startsWith('#'))
      continue;
    const qsizetype blank = line.lastIndexOf(' ');
    samples[line.left(blank).toStdString()] = line.mid(blank + 1).toStdString();
  }
  return samples;
}

// What promtool says of |text|; nothing said and status 0 is a clean bill.
QString Promtool(const QByteArray& text, int* status) {
  QProcess promtool;
  promtool.start(QStringLiteral("/usr/bin/promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
  if (!promtool.waitForStarted(10000))
    return QStringLiteral("promtool did not start");
  promtool.write(text);
  promtool.closeWriteChannel();
  if (!promtool.waitForFinished(30000))
    return QStringLiteral("promtool did not end");
  *status = promtool.exitCode();
  return QString::fromUtf8(promtool.readAllStandardOutput() + promtool.readAllStandardError());
}

// An upload, and what each of its readings is in the base unit of its
// series, worked out by hand from the station's units.
const QByteArray Query = "ID=KX1&PASSWORD=secret&dateutc=now&tempf=70.5&humidity=56&baromin=29.92"
                         "&windspeedmph=22.369362920544&winddir=270&dailyrainin=0.5&rainin=0.1"
                         "&solarradiation=512.5&UV=3&AqPM2.5=12&lightning=12.4&lightning_num=7"
                         "&lightning_time=1798027200&wh80batt=2.94&leak_ch1=0";
const std::map<std::string, double> Expected = {
    {"vantrel_temperature_celsius", (70.5 - 32) * 5 / 9},
    {"vantrel_humidity_percent", 56},
    {"vantrel_pressure_pascals", 29.92 * 3386.38866667},
    {"vantrel_wind_speed_metres_per_second", 10},
    {"vantrel_wind_direction_degrees", 270},
    {"vantrel_rain_day_metres", 0.0127},
    {"vantrel_rain_rate_metres_per_second", 2.54e-3 / 3600},
    {"vantrel_solar_radiation_watts_per_square_metre", 512.5},
    {"vantrel_uv", 3},
    {"vantrel_pm25_grams_per_cubic_metre", 12e-6},
    {"vantrel_lightning_distance_metres", 12400},
    {"vantrel_lightning_strikes", 7},
    {"vantrel_lightning_timestamp_seconds", 1798027200},
    {"vantrel_battery_wh80_volts", 2.94},
    {"vantrel_leak_1", 0}, // a real 0: sent as one
};
// Computed from the temperature and the humidity.
const std::set<std::string> Computed = {"vantrel_feels_like_celsius", "vantrel_heat_index_celsius"};
// Of the station, not of a reading.
const std::set<std::string> StationSeries = {"vantrel_last_upload_timestamp_seconds", "vantrel_uploads_total"};

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

class MetricsScrapeTest : public ::testing::Test {
protected:
  void Start(const QString& settings) {
    pagePort = FreePort();
    program = std::make_unique<Program>(root.path());
    program->moreSettings = QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\n").arg(pagePort) + settings;
    ASSERT_TRUE(program->Start(FreePort(), false));
    ASSERT_TRUE(program->WaitForLine(QStringLiteral("Page: http://127.0.0.1:")))
        << program->Lines().join('\n').toStdString();
  }
  void TearDown() override {
    if (program) {
      program->Signal(SIGTERM);
      EXPECT_TRUE(program->WaitForEnd());
    }
  }
  QTemporaryDir root;
  std::unique_ptr<Program> program;
  int pagePort = 0;
};

TEST_F(MetricsScrapeTest, ARealScrapeIsCleanAndCountsTheFailuresWhereTheyHappen) {
  // A forward target and a broker that refuse at once, and a JSON file
  // that cannot be written (a folder of its name).
  const int closed = FreePort();
  Start(QStringLiteral("[Forward]\nTargets=http://127.0.0.1:%1/wx\n[Mqtt]\nHost=127.0.0.1\nPort=%1\n"
                       "[Influx]\nUrl=http://127.0.0.1:%1\nDatabase=weather\n"
                       "[PWSweather]\nStation=PWS1\nKey=pwskey\nUrl=http://127.0.0.1:%1/p\n")
            .arg(closed));
  ASSERT_TRUE(QDir().mkpath(program->JsonPath()));
  ASSERT_EQ(systemtest::Upload(program->Port(), systemtest::Request(Query)).size(), 87);
  // Another station's temperature beyond any on Earth: the checks leave it
  // out, and /metrics counts it and shows the rest.
  const QByteArray hot = systemtest::Request("ID=KX2&tempf=500&humidity=50");
  ASSERT_EQ(systemtest::Upload(program->Port(), hot).size(), 87);
  const std::string forward =
      QStringLiteral("vantrel_sink_failures_total{sink=\"forward http://127.0.0.1:%1/wx\"}").arg(closed).toStdString();
  std::map<std::string, std::string> s;
  QByteArray text;
  QElapsedTimer timer;
  timer.start();
  // The forwards' refusals come back from the network a moment later, the
  // InfluxDB batch's once it is sent (a point waits up to 10 s).
  const std::string influx = "vantrel_sink_failures_total{sink=\"influx\"}";
  const std::string service = "vantrel_sink_failures_total{sink=\"service PWSweather\"}";
  while (timer.elapsed() < 20000) {
    const Answer a = Get(pagePort, "/metrics");
    ASSERT_EQ(a.status, 200);
    text = a.body;
    s = Samples(text);
    if (s[forward] == "2" && s[influx] != "0" && s[service] != "0")
      break;
    QThread::msleep(50);
  }
  // Each upload once, for each.
  EXPECT_EQ(s[forward], "2") << text.toStdString();
  EXPECT_EQ(s["vantrel_sink_failures_total{sink=\"mqtt\"}"], "2") << text.toStdString();
  EXPECT_EQ(s["vantrel_sink_failures_total{sink=\"history\"}"], "0") << text.toStdString();
  // Both uploads' points in one batch, refused at once.
  EXPECT_EQ(s[influx], "1") << text.toStdString();
  // The service's first try, refused; the next waits its interval.
  EXPECT_EQ(s[service], "1") << text.toStdString();
  EXPECT_NE(s["vantrel_file_write_failures_total"], "0") << text.toStdString();
  EXPECT_EQ(s["vantrel_uploads_total{station=\"KX1\",protocol=\"wunderground\"}"], "1");
  EXPECT_EQ(s["vantrel_upload_bytes_total"], std::to_string(systemtest::Request(Query).size() + hot.size()));
  EXPECT_EQ(s["vantrel_quality_rejections_total{reading=\"temperature\",reason=\"range\"}"], "1") << text.toStdString();
  EXPECT_FALSE(s.count("vantrel_temperature_celsius{station=\"KX2\"}")) << text.toStdString();
  EXPECT_EQ(s["vantrel_humidity_percent{station=\"KX2\"}"], "50");
  for (const auto& [name, value] : Expected)
    EXPECT_TRUE(Near(std::stod(s[name + "{station=\"KX1\"}"]), value)) << name << " " << s[name + "{station=\"KX1\"}"];
  EXPECT_FALSE(text.contains("secret")) << "the station's password is nowhere in it";
  if (!QFile::exists(QStringLiteral("/usr/bin/promtool")))
    GTEST_SKIP() << "no /usr/bin/promtool (Debian's prometheus package) to check the scrape with";
  int status = -1;
  const QString said = Promtool(text, &status);
  EXPECT_EQ(status, 0) << said.toStdString();
  EXPECT_TRUE(said.isEmpty()) << said.toStdString();
}

TEST_F(MetricsScrapeTest, MetricsOffIsNotFoundAndThePageGoesOn) {
  Start(QStringLiteral("Metrics=0\n"));
  ASSERT_EQ(systemtest::Upload(program->Port(), systemtest::Request(Query)).size(), 87);
  EXPECT_EQ(Get(pagePort, "/metrics").status, 404);
  EXPECT_EQ(Get(pagePort, "/api/current").status, 200);
}

// Debian's prometheus on loopback, in a folder of its own, scraping the
// receiver's page every second.
class PrometheusServer {
public:
  explicit PrometheusServer(int target) {
    port_ = FreePort();
    QFile config(dir_.filePath(QStringLiteral("prometheus.yml")));
    if (!config.open(QIODevice::WriteOnly))
      return;
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                "scrape_configs:\n  - job_name: vantrel\n    static_configs:\n"
                                "      - targets: ['127.0.0.1:%1']\n")
                     .arg(target)
                     .toUtf8());
    config.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/bin/prometheus"),
                   {QStringLiteral("--config.file=") + config.fileName(),
                    QStringLiteral("--storage.tsdb.path=") + dir_.filePath(QStringLiteral("data")),
                    QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port_)});
  }
  ~PrometheusServer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
  }
  // Empty when it answers ready; else why not.
  QString WaitReady(int timeoutMs) {
    if (!process_.waitForStarted(10000))
      return QStringLiteral("prometheus did not start: ") + process_.errorString();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
      if (process_.state() == QProcess::NotRunning)
        return QStringLiteral("prometheus ended: ") + QString::fromUtf8(process_.readAll()).right(2000);
      if (Get(port_, "/-/ready", 1000).status == 200)
        return {};
      QThread::msleep(100);
    }
    return QStringLiteral("prometheus was not ready in time: ") + QString::fromUtf8(process_.readAll()).right(2000);
  }
  // The instant vector of |promql|: each series' labels and value.
  std::vector<std::pair<QJsonObject, double>> Query(const QString& promql) {
    const Answer a = Get(port_, "/api/v1/query?query=" + QUrl::toPercentEncoding(promql));
    std::vector<std::pair<QJsonObject, double>> out;
    const QJsonObject doc = QJsonDocument::fromJson(a.body).object();
    if (doc.value(QStringLiteral("status")).toString() != QStringLiteral("success"))
      return out;
    for (const QJsonValue& r : doc.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray()) {
      const QJsonObject series = r.toObject();
      out.emplace_back(series.value(QStringLiteral("metric")).toObject(),
                       series.value(QStringLiteral("value")).toArray().at(1).toString().toDouble());
    }
    return out;
  }

private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

TEST_F(MetricsScrapeTest, PrometheusScrapesTheUploadedValuesAndNoSeriesForWhatTheUploadLacked) {
  if (!QFile::exists(QStringLiteral("/usr/bin/prometheus")))
    GTEST_SKIP() << "no /usr/bin/prometheus (Debian's prometheus package)";
  Start(QString());
  ASSERT_EQ(systemtest::Upload(program->Port(), systemtest::Request(Query)).size(), 87);
  PrometheusServer prometheus(pagePort);
  const QString notReady = prometheus.WaitReady(60000);
  if (!notReady.isEmpty())
    GTEST_SKIP() << notReady.toStdString();

  // Every series of station KX1, once a scrape has taken them.
  std::vector<std::pair<QJsonObject, double>> all;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 30000) {
    all = prometheus.Query(QStringLiteral("{station=\"KX1\"}"));
    if (!all.empty())
      break;
    QThread::msleep(200);
  }
  ASSERT_FALSE(all.empty()) << "no scrape of the receiver's page within 30 s";
  std::map<std::string, double> found;
  for (const auto& [labels, value] : all) {
    EXPECT_EQ(labels.value(QStringLiteral("job")).toString(), QStringLiteral("vantrel"));
    found[labels.value(QStringLiteral("__name__")).toString().toStdString()] = value;
  }
  for (const auto& [name, value] : Expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(found.count(name));
    EXPECT_TRUE(Near(found[name], value)) << found[name] << " for " << value;
  }
  // Nothing else: no series for any reading the upload lacked (the indoor
  // temperature, the dew point, the gust, ...), not even a 0.
  for (const auto& [name, value] : found)
    EXPECT_TRUE(Expected.count(name) || Computed.count(name) || StationSeries.count(name)) << name << " " << value;
  for (const std::string& name : Computed)
    EXPECT_TRUE(found.count(name)) << name;
  EXPECT_TRUE(prometheus.Query(QStringLiteral("vantrel_indoor_temperature_celsius")).empty());
  EXPECT_TRUE(prometheus.Query(QStringLiteral("vantrel_dew_point_celsius")).empty());
  // The receiver's own series, through the same scrape.
  const auto up = prometheus.Query(QStringLiteral("up{job=\"vantrel\"}"));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].second, 1);
  EXPECT_EQ(prometheus.Query(QStringLiteral("vantrel_build_info")).size(), 1u);
  EXPECT_EQ(prometheus.Query(QStringLiteral("process_open_fds")).size(), 1u);
}

} // namespace
