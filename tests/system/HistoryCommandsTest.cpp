// The history commands of the real program: a log the receiver itself
// wrote with "Save Log." becomes the same history the receiver kept, a
// second import adds nothing, broken logs and bad command lines.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <string>

#include "ProgramFixture.h"
#include "platform/Sqlite.h"
#include "res/Strings.h"
#include "support/BuiltProgram.h"
#include "support/HttpProbe.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The program with |arguments|, in the same private folders as Program.
Outcome RunProgram(const QString& root, const QStringList& arguments, const QString& zone) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), root);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
  env.insert(QStringLiteral("TZ"), zone);
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  const QStringList command = testsupport::BuiltProgramCommand(QStringLiteral(VANTREL_PROGRAM), arguments);
  process.start(command.first(), command.mid(1));
  Outcome run;
  if (!process.waitForFinished(120000))
    return run;
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

std::int64_t Rows(const QString& store) {
  std::string error;
  auto db = platform::SqliteDatabase::Open(store.toStdString(), 1000, error);
  if (!db)
    return -1;
  platform::SqliteStatement count(*db, "SELECT COUNT(*) FROM upload");
  return count.Step() == platform::SqliteStatement::Row ? count.Int(0) : -1;
}

constexpr const char* Zone = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(HistoryCommandsTest, ALogTheReceiverWroteBecomesTheHistoryItKept) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString live = dir.path() + QStringLiteral("/.local/share/vantrel/history.sqlite");
  constexpr int Uploads = 12;
  {
    qputenv("TZ", Zone);
    Program program(dir.path());
    ASSERT_TRUE(program.Start(FreePort(), true)) << program.Lines().join('\n').toStdString();
    qunsetenv("TZ");
    for (int i = 0; i < Uploads; ++i) {
      const QByteArray query = "ID=KTEST" + QByteArray::number(i % 2) + "&PASSWORD=secret&tempf=" +
                               QByteArray::number(40 + i) + ".5&humidity=" + QByteArray::number(50 + i) +
                               "&winddir=" + QByteArray::number(i * 30) + "&windspeedmph=3&dailyrainin=0." +
                               QByteArray::number(i) + "&absbaromin=29.5&action=updateraw";
      ASSERT_EQ(Upload(program.Port(), Request(query)).size(), 87);
      // One upload a second: the store keeps one per station and second.
      if (i % 2 == 1)
        QThread::msleep(1000);
    }
    QElapsedTimer waited;
    waited.start();
    while (Rows(live) < Uploads && waited.elapsed() < 10000)
      QThread::msleep(50);
    ASSERT_EQ(Rows(live), Uploads);
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForEnd());
  }
  const QString log = dir.path() + QStringLiteral("/ws1001.json.log");
  ASSERT_TRUE(QFile::exists(log));

  // Into a fresh store: the same rows as the receiver's own.
  const QString imported = dir.path() + QStringLiteral("/imported.sqlite");
  Outcome run = RunProgram(dir.path(), {QStringLiteral("--import-log"), log, QStringLiteral("--store"), imported}, Zone);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "read 12, added 12, already there 0, unreadable 0\n");
  // Not a terminal: a line per tenth done (one read takes this small log whole).
  EXPECT_EQ(run.err, "import: 100 %\n");
  const Outcome liveCsv = RunProgram(dir.path(), {QStringLiteral("--export-history")}, Zone);
  const Outcome importedCsv =
      RunProgram(dir.path(), {QStringLiteral("--export-history"), QStringLiteral("--store"), imported}, Zone);
  ASSERT_EQ(liveCsv.status, 0) << liveCsv.err;
  EXPECT_EQ(std::count(liveCsv.out.begin(), liveCsv.out.end(), '\n'), Uploads + 1) << liveCsv.out;
  EXPECT_EQ(importedCsv.out, liveCsv.out);
  EXPECT_EQ(liveCsv.out.find("secret"), std::string::npos);
  // The climate report of this month from either store is the same, and
  // names the latest upload's day (the uploads were just made).
  const QString month = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM"));
  const Outcome liveReport = RunProgram(
      dir.path(), {QStringLiteral("--report"), month, QStringLiteral("--station"), QStringLiteral("KTEST1")}, Zone);
  const Outcome importedReport = RunProgram(dir.path(),
                                            {QStringLiteral("--report"), month, QStringLiteral("--station"),
                                             QStringLiteral("KTEST1"), QStringLiteral("--store"), imported},
                                            Zone);
  ASSERT_EQ(liveReport.status, 0) << liveReport.err;
  EXPECT_NE(liveReport.out.find("MONTHLY CLIMATOLOGICAL SUMMARY"), std::string::npos) << liveReport.out;
  EXPECT_EQ(importedReport.out, liveReport.out);
  // And the page's records: the receiver started on either store gives
  // the same highs, lows and rain totals.
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  ASSERT_TRUE(QDir().mkpath(other.path() + QStringLiteral("/.local/share/vantrel")));
  ASSERT_TRUE(QFile::copy(imported, other.path() + QStringLiteral("/.local/share/vantrel/history.sqlite")));
  auto recordsOf = [](const QString& root) {
    Program page(root);
    const int webPort = FreePort();
    page.moreSettings = QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\n").arg(webPort);
    qputenv("TZ", Zone);
    const bool started = page.Start(FreePort(), false);
    qunsetenv("TZ");
    EXPECT_TRUE(started) << page.Lines().join('\n').toStdString();
    testsupport::HttpProbe probe(webPort);
    const testsupport::HttpAnswerSeen answer = probe.Get("/api/records?station=KTEST1");
    EXPECT_EQ(answer.status, 200) << answer.body;
    page.Signal(SIGTERM);
    EXPECT_TRUE(page.WaitForEnd());
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
  };
  const QJsonObject liveRecords = recordsOf(dir.path()), importedRecords = recordsOf(other.path());
  // KTEST1's warmest upload was the last, 51.5 °F.
  EXPECT_NEAR(liveRecords["records"]["temperature"]["all_time"]["high"]["value"].toDouble(), (51.5 - 32) * 5 / 9, 0.01)
      << QJsonDocument(liveRecords).toJson().toStdString();
  EXPECT_EQ(importedRecords["records"], liveRecords["records"]);
  EXPECT_EQ(importedRecords["rain"], liveRecords["rain"]);

  // The same rows as InfluxDB's line protocol, for back-filling a gap: a
  // point per upload, its time the row's, its fields the row's columns.
  const Outcome points = RunProgram(
      dir.path(), {QStringLiteral("--export-history"), QStringLiteral("--format"), QStringLiteral("line-protocol")}, Zone);
  ASSERT_EQ(points.status, 0) << points.err;
  const QStringList csvLines = QString::fromStdString(liveCsv.out).split('\n', Qt::SkipEmptyParts);
  const QStringList pointLines = QString::fromStdString(points.out).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(pointLines.size(), Uploads) << points.out;
  const QStringList header = csvLines[0].split(',');
  for (int i = 0; i < Uploads; ++i) {
    const QStringList row = csvLines[i + 1].split(',');
    const QString& point = pointLines[i];
    EXPECT_TRUE(point.startsWith(QStringLiteral("weather,station=") + row[1] + ' ')) << point.toStdString();
    EXPECT_EQ(point.section(' ', -1).toLongLong(),
              QDateTime::fromString(row[0], Qt::ISODate).toSecsSinceEpoch()) << point.toStdString();
    QMap<QString, QString> fields;
    for (const QString& pair : point.section(' ', 1, 1).split(','))
      fields.insert(pair.section('=', 0, 0), pair.section('=', 1));
    QMap<QString, QString> columns;
    for (int c = 2; c < row.size(); ++c)
      if (!row[c].isEmpty())
        columns.insert(header[c], row[c]);
    EXPECT_EQ(fields, columns) << point.toStdString();
  }

  // Into the receiver's store: all there already.
  run = RunProgram(dir.path(), {QStringLiteral("--import-log"), log}, Zone);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "read 12, added 0, already there 12, unreadable 0\n");

  // The same log after junk, cut inside its last request: that upload has
  // no time left to file it under.
  const std::string whole = testsupport::ReadFileBytes(log.toStdString());
  const QString broken = dir.path() + QStringLiteral("/broken.log");
  QFile out(broken);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray::fromStdString(std::string(2048, '\xa5') + "\r\n" + whole.substr(0, whole.rfind("RAW received: ") + 40)));
  out.close();
  run = RunProgram(dir.path(),
                   {QStringLiteral("--import-log"), broken, QStringLiteral("--store"), dir.path() + "/broken.sqlite"},
                   Zone);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "read 12, added 11, already there 0, unreadable 1\n");

  // Five-minute rows of one station, from a time on.
  run = RunProgram(dir.path(),
                   {QStringLiteral("--export-history"), QStringLiteral("--step"), QStringLiteral("5m"),
                    QStringLiteral("--station"), QStringLiteral("KTEST1"), QStringLiteral("--from"),
                    QStringLiteral("2000-01-01")},
                   Zone);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GE(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  EXPECT_EQ(run.out.find(",KTEST0,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(",KTEST1,"), std::string::npos) << run.out;
}

// An Ecowitt gateway's POST, head and form body over several lines of the
// log, imports as the row the receiver kept for it; the station named by
// the [Ecowitt] StationId setting the import finds.
TEST(HistoryCommandsTest, AnEcowittPostInTheLogBecomesTheRowTheReceiverKept) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString live = dir.path() + QStringLiteral("/.local/share/vantrel/history.sqlite");
  {
    qputenv("TZ", Zone);
    Program program(dir.path());
    ASSERT_TRUE(program.Start(FreePort(), true)) << program.Lines().join('\n').toStdString();
    qunsetenv("TZ");
    const std::string post = testsupport::ReadFileBytes(std::string(VANTREL_TEST_DATA) + "/ecowitt-gw2000a-3.3.1.txt");
    ASSERT_FALSE(Upload(program.Port(), QByteArray::fromStdString(post)).isEmpty());
    QThread::msleep(1000); // the store keeps one row per station and second
    ASSERT_FALSE(Upload(program.Port(), Request("ID=KTEST1&PASSWORD=secret&tempf=40.5&humidity=50")).isEmpty());
    QElapsedTimer waited;
    waited.start();
    while (Rows(live) < 2 && waited.elapsed() < 10000)
      QThread::msleep(50);
    ASSERT_EQ(Rows(live), 2);
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForEnd());
  }
  const QString log = dir.path() + QStringLiteral("/ws1001.json.log");
  ASSERT_TRUE(QFile::exists(log));

  const QString imported = dir.path() + QStringLiteral("/imported.sqlite");
  Outcome run = RunProgram(dir.path(), {QStringLiteral("--import-log"), log, QStringLiteral("--store"), imported}, Zone);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "read 2, added 2, already there 0, unreadable 0\n");
  const Outcome liveCsv = RunProgram(dir.path(), {QStringLiteral("--export-history")}, Zone);
  const Outcome importedCsv =
      RunProgram(dir.path(), {QStringLiteral("--export-history"), QStringLiteral("--store"), imported}, Zone);
  ASSERT_EQ(liveCsv.status, 0) << liveCsv.err;
  EXPECT_NE(liveCsv.out.find(",GW2000A,"), std::string::npos) << liveCsv.out;
  EXPECT_EQ(importedCsv.out, liveCsv.out);

  // With the setting, the gateway's rows go under its name; the Weather
  // Underground station keeps its own.
  const QString config = dir.path() + QStringLiteral("/config/") + QString::fromWCharArray(res::CompanyKey) +
                         QStringLiteral("/vantrel.conf");
  QFile settings(config);
  ASSERT_TRUE(settings.open(QIODevice::Append));
  settings.write("[Ecowitt]\nStationId=garden\n");
  settings.close();
  const QString named = dir.path() + QStringLiteral("/named.sqlite");
  run = RunProgram(dir.path(), {QStringLiteral("--import-log"), log, QStringLiteral("--store"), named}, Zone);
  ASSERT_EQ(run.status, 0) << run.err;
  const Outcome namedCsv =
      RunProgram(dir.path(), {QStringLiteral("--export-history"), QStringLiteral("--store"), named}, Zone);
  ASSERT_EQ(namedCsv.status, 0) << namedCsv.err;
  EXPECT_NE(namedCsv.out.find(",garden,"), std::string::npos) << namedCsv.out;
  EXPECT_EQ(namedCsv.out.find(",GW2000A,"), std::string::npos) << namedCsv.out;
  EXPECT_NE(namedCsv.out.find(",KTEST1,"), std::string::npos) << namedCsv.out;
}

TEST(HistoryCommandsTest, UsageErrorsAndUnreadableFiles) {
  QTemporaryDir dir;
  struct Case {
    QStringList arguments;
    int status;
    const char* errorStart;
  } cases[] = {
      {{"--import-log", "/nonexistent/ws1001.json.log"}, 1, "vantrel: cannot read /nonexistent/ws1001.json.log: "},
      {{"--import-log", "/tmp"}, 1, "vantrel: cannot read /tmp: it is a folder"},
      {{"--import-log"}, 2, "vantrel: Missing value after '--import-log'."},
      {{"--export-history", "--step", "2m"}, 2, "vantrel: --step \"2m\" is not one of raw, 5m, 1h, 1d"},
      {{"--export-history", "--from", "yesterday"}, 2, "vantrel: --from \"yesterday\" is not an ISO date"},
      {{"--export-history", "--import-log", "x.log"}, 2, "vantrel: --import-log and --export-history are two"},
      {{"--export-history", "--format", "json"}, 2, "vantrel: --format \"json\" is not one of csv, line-protocol"},
      {{"--import-log", "x.log", "--format", "csv"}, 2, "vantrel: --format goes with --export-history"},
      {{"--step", "5m"}, 2, "vantrel: --from, --to, --step, --format, --station and --store go with"},
      {{"--import-log", "x.log", "--from", "2024-01-01"}, 2, "vantrel: --from goes with --export-history"},
      {{"--report", "2026-13"}, 2, "vantrel: --report \"2026-13\" is neither a month such as 2026-12 nor a year"},
      {{"--report", "2026", "--step", "1h"}, 2, "vantrel: --step goes with --export-history, not --report"},
      {{"--report", "2026", "--export-history"}, 2, "vantrel: --report is a command of its own"},
      {{"--report", "2026"}, 1, "vantrel: there is no history at "},
  };
  for (const Case& c : cases) {
    const Outcome run = RunProgram(dir.path(), c.arguments, QStringLiteral("UTC0"));
    EXPECT_EQ(run.status, c.status) << c.arguments.join(' ').toStdString() << ": " << run.err;
    EXPECT_EQ(run.err.rfind(c.errorStart, 0), 0u) << c.arguments.join(' ').toStdString() << ": " << run.err;
  }
  // Nothing kept yet: the header alone, and no store made for it.
  const Outcome run = RunProgram(dir.path(), {QStringLiteral("--export-history")}, QStringLiteral("UTC0"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("time,station,temperature,", 0), 0u);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
  EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/.local/share/vantrel")).exists());
}

} // namespace
} // namespace systemtest
