// The receiver writing to a real InfluxDB 1.x (Debian's influxd) on
// loopback: uploads go on while the database is stopped for 30 s, and
// every upload's point is there afterwards exactly once, with its values,
// as the database's own query API reads them back. Skips with the reason
// where influxd is not installed or does not start.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace {

// One request over a connection of its own, HTTP/1.0 so that the server
// closes when its answer is complete; the status and body, or status 0.
struct HttpResult {
  int status = 0;
  QByteArray body;
};
HttpResult Exchange(int port, const QByteArray& method, const QByteArray& target, const QByteArray& body = {}) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!socket.waitForConnected(2000))
    return {};
  socket.write(method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body);
  QByteArray all;
  QElapsedTimer timer;
  timer.start();
  while (socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < 10000) {
    socket.waitForReadyRead(100);
    all += socket.readAll();
  }
  all += socket.readAll();
  const qsizetype end = all.indexOf("\r\n\r\n");
  if (!all.startsWith("HTTP/1.") || end < 0)
    return {};
  return {all.mid(9, 3).toInt(), all.mid(end + 4)};
}

// influxd with a scratch folder and its own configuration: loopback only,
// free ports, no usage reporting, no internal statistics written.
class Influxd {
public:
  explicit Influxd(const QString& root) : root_(root) {}
  ~Influxd() { Stop(); }

  // The reason it cannot run, or empty once it answers /ping.
  QString Start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("influxd"));
    if (program.isEmpty())
      return QStringLiteral("influxd is not installed (Debian's influxdb package)");
    if (port_ == 0) {
      port_ = testsupport::PortForAnotherProgram();
      rpcPort_ = testsupport::PortForAnotherProgram();
      QFile config(root_ + QStringLiteral("/influxdb.conf"));
      if (!config.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the configuration");
      config.write(QStringLiteral("reporting-disabled = true\n"
                                  "bind-address = \"127.0.0.1:%1\"\n"
                                  "[meta]\n  dir = \"%3/meta\"\n"
                                  "[data]\n  dir = \"%3/data\"\n  wal-dir = \"%3/wal\"\n"
                                  "  query-log-enabled = false\n"
                                  "[http]\n  bind-address = \"127.0.0.1:%2\"\n  log-enabled = false\n"
                                  "[monitor]\n  store-enabled = false\n"
                                  "[continuous_queries]\n  enabled = false\n")
                       .arg(rpcPort_)
                       .arg(port_)
                       .arg(root_)
                       .toUtf8());
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(root_ + QStringLiteral("/influxd.log"), QIODevice::Append);
    process_.start(program, {QStringLiteral("-config"), root_ + QStringLiteral("/influxdb.conf")});
    if (!process_.waitForStarted(10000))
      return QStringLiteral("influxd did not start: ") + process_.errorString();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
      if (Exchange(port_, "GET", "/ping").status == 204)
        return {};
      if (process_.state() == QProcess::NotRunning)
        return QStringLiteral("influxd ended at once: ") + Log();
      QThread::msleep(100);
    }
    return QStringLiteral("influxd did not answer /ping within 30 s: ") + Log();
  }

  void Stop() {
    if (process_.state() == QProcess::NotRunning)
      return;
    process_.terminate();
    if (!process_.waitForFinished(20000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  int Port() const { return port_; }

  // The rows of an InfluxQL query's first series, or nothing.
  QJsonArray Query(const QString& database, const QString& influxQl) const {
    const HttpResult r = Exchange(
        port_, "GET", "/query?db=" + QUrl::toPercentEncoding(database) + "&q=" + QUrl::toPercentEncoding(influxQl));
    const QJsonObject result =
        QJsonDocument::fromJson(r.body).object()[QStringLiteral("results")].toArray()[0].toObject();
    return result[QStringLiteral("series")].toArray()[0].toObject()[QStringLiteral("values")].toArray();
  }

  QString Log() const {
    QFile log(root_ + QStringLiteral("/influxd.log"));
    log.open(QIODevice::ReadOnly);
    return QString::fromUtf8(log.readAll().right(2000));
  }

private:
  QString root_;
  int port_ = 0;
  int rpcPort_ = 0;
  QProcess process_;
};

TEST(InfluxTest, EveryUploadIsWrittenOnceThroughAThirtySecondOutageOfTheDatabase) {
  QTemporaryDir dir;
  QDir().mkpath(dir.path() + QStringLiteral("/influxd"));
  Influxd influxd(dir.path() + QStringLiteral("/influxd"));
  if (const QString why = influxd.Start(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  ASSERT_EQ(Exchange(influxd.Port(), "POST", "/query?q=CREATE%20DATABASE%20weather").status, 200);

  Program program(dir.path());
  program.AddSettings(
      QStringLiteral("[Influx]\nUrl=http://127.0.0.1:%1\nDatabase=weather\n").arg(influxd.Port()).toUtf8());
  ASSERT_TRUE(program.Start(FreePort(), false)) << program.Lines().join('\n').toStdString();

  // An upload every 2 s (each its own second, so each its own point), with
  // a temperature of 10 + n °C and a humidity of 40 + n %.
  int sent = 0;
  const auto upload = [&] {
    const QByteArray tempf = QByteArray::number(50.0 + 1.8 * sent, 'f', 1);
    const QByteArray reply = Upload(
        program.Port(), Request("ID=KX1&PASSWORD=x&tempf=" + tempf + "&humidity=" + QByteArray::number(40 + sent)));
    ++sent;
    return reply.size() == 87;
  };
  const auto uploadFor = [&](int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      if (!upload())
        return false;
      QThread::msleep(2000);
    }
    return true;
  };

  ASSERT_TRUE(uploadFor(12000));
  // The first batches are in before the outage.
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return !influxd.Query("weather", "SELECT count(temperature) FROM weather").isEmpty(); }, 20000))
      << program.Lines().join('\n').toStdString();
  influxd.Stop();
  ASSERT_TRUE(uploadFor(30000)) << "the station is answered while the database is away";
  const QString restart = influxd.Start();
  ASSERT_TRUE(restart.isEmpty()) << restart.toStdString();
  ASSERT_TRUE(uploadFor(6000));

  // Everything arrives: the queue's retry and its catch-up.
  const auto count = [&] {
    const QJsonArray rows = influxd.Query("weather", "SELECT count(temperature) FROM weather");
    return rows.isEmpty() ? 0 : rows[0].toArray()[1].toInt();
  };
  EXPECT_TRUE(testsupport::WaitUntil([&] { return count() >= sent; }, 40000))
      << count() << " of " << sent << "\n"
      << program.Lines().join('\n').toStdString();

  const QJsonArray rows = influxd.Query(
      "weather", "SELECT temperature, humidity, station FROM weather WHERE station = 'KX1' ORDER BY time");
  ASSERT_EQ(rows.size(), sent) << "each upload's point exactly once";
  for (int n = 0; n < rows.size(); ++n) {
    const QJsonArray row = rows[n].toArray();
    EXPECT_DOUBLE_EQ(row[1].toDouble(), 10.0 + n) << "point " << n;
    EXPECT_DOUBLE_EQ(row[2].toDouble(), 40.0 + n) << "point " << n;
  }

  // The outage said so, once per kind of failure, and that it was over.
  EXPECT_TRUE(program.WaitForLine(QStringLiteral("InfluxDB works again"), 10000));
  const QStringList lines = program.Lines();
  const qsizetype failed = lines.filter(QStringLiteral("InfluxDB failed: ")).size();
  EXPECT_GE(failed, 1) << lines.join('\n').toStdString();
  EXPECT_LE(failed, 2) << "not a line per try\n" << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter(QStringLiteral("InfluxDB works again")).size(), 1) << lines.join('\n').toStdString();

  program.Signal(SIGTERM);
  EXPECT_TRUE(program.WaitForEnd());
}

} // namespace
} // namespace systemtest
