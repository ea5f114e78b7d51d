// Crash consistency of the real program: uploads stream in while it is
// killed with SIGKILL at random instants. After every kill the JSON and CSV
// files are complete documents of the last answered upload or of the one in
// flight, the log holds whole records only, and after a restart no
// temporary file of a save is left.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <map>
#include <optional>
#include <string>

#include "ProgramFixture.h"
#include "platform/Sqlite.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace {

constexpr int Trials = 50;
constexpr qint64 TimeBudgetMs = 60000;
constexpr int MinimumTrials = 10;

QByteArray UploadRequest(int sequence) {
  return Request("tempf=" + QByteArray::number(sequence) + "&humidity=50&windspeedmph=3&action=updateraw");
}

// The sequence number of a complete JSON document, or nothing when the
// text is not one.
std::optional<int> JsonSequence(const std::string& text) {
  static const QRegularExpression whole(QStringLiteral(
      "^\\{  \"outsideTemp\" : \"(\\d+)\",( \"[A-Za-z]+\" : \"[^\"\\r\\n]*\",)+ \\}$"));
  const QRegularExpressionMatch m = whole.match(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  if (!m.hasMatch())
    return std::nullopt;
  return m.captured(1).toInt();
}

// Column 14 of a complete 41-field CSV line, or nothing.
std::optional<int> CsvSequence(const std::string& text) {
  if (!text.ends_with(", \r\n") || text.find('\n') != text.size() - 1)
    return std::nullopt;
  const QStringList fields = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size() - 4))
                                 .split(QStringLiteral(", "));
  if (fields.size() != 41 || fields[0] != QStringLiteral("1"))
    return std::nullopt;
  bool ok = false;
  const int sequence = fields[13].toInt(&ok);
  return ok ? std::optional<int>(sequence) : std::nullopt;
}

// Whether the log is a run of whole records: RAW lines of our requests
// (their CR LF stored as CR CR LF) and JSON lines of complete documents.
// |why| tells where it is torn.
bool LogIsWhole(const std::string& log, std::string& why) {
  std::size_t at = 0;
  while (at < log.size()) {
    const std::string rest = log.substr(at, 40);
    if (log.compare(at, 14, "RAW received: ") == 0) {
      static const std::string tail = " HTTP/1.0\r\r\n\r\r\n\r\n";
      const std::size_t end = log.find(tail, at);
      if (end == std::string::npos || log.find('\n', at) < end) {
        why = "torn RAW record at " + std::to_string(at) + ": " + rest;
        return false;
      }
      at = end + tail.size();
    } else if (log.compare(at, 6, "JSON: ") == 0) {
      const std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos || !JsonSequence(log.substr(at + 6, end - at - 6))) {
        why = "torn JSON record at " + std::to_string(at) + ": " + rest;
        return false;
      }
      at = end + 2;
    } else {
      why = "no record starts at " + std::to_string(at) + ": " + rest;
      return false;
    }
  }
  return true;
}

// Every file beside the output files that is not one of them: the
// temporary files of a save, whatever their names.
QStringList Temporaries(const QString& folder) {
  static const QRegularExpression outputs(QStringLiteral("^ws1001(_p\\d+)?\\.json(\\.csv|\\.log)?$"));
  QStringList strays;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (!outputs.match(name).hasMatch())
      strays << name;
  return strays;
}

TEST(CrashConsistencyTest, KilledAtRandomInstantsTheFilesAreAlwaysWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const int port = FreePort();
  QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
  // Per JSON path (a port fallback changes it): the last answered upload.
  std::map<QString, int> answered;
  // Per history store: the uploads it held after the last kill.
  std::map<QString, std::int64_t> kept;
  int sequence = 0;
  int trials = 0, killedInFlight = 0, leftovers = 0;
  QElapsedTimer budget;
  budget.start();

  for (; trials < Trials && budget.elapsed() < TimeBudgetMs; ++trials) {
    SCOPED_TRACE("trial " + std::to_string(trials));
    Program program(dir.path());
    ASSERT_TRUE(program.Start(port, true)) << program.Lines().join('\n').toStdString();
    const QString json = program.JsonPath();

    // What the kill of the previous trial left was cleared at this start.
    // The first upload of this run is answered only after that.
    const qint64 killAfterMs = random.bounded(400);
    QElapsedTimer clock;
    clock.start();
    std::optional<int> inFlight;
    bool first = true;
    while (true) {
      const int n = ++sequence;
      QTcpSocket station;
      station.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(program.Port()));
      ASSERT_TRUE(station.waitForConnected(5000));
      station.write(UploadRequest(n));
      station.waitForBytesWritten(5000);
      if (!first && clock.elapsed() >= killAfterMs) {
        // Somewhere in this upload's reception, processing, files or reply.
        if (random.bounded(2) == 1)
          QThread::usleep(random.bounded(3000));
        inFlight = n;
        break;
      }
      QByteArray reply;
      for (int i = 0; i < 100 && reply.size() < 87; ++i)
        if (station.waitForReadyRead(50))
          reply += station.readAll();
      ASSERT_EQ(reply.size(), 87) << "upload " << n << " not answered";
      answered[json] = n;
      if (first) {
        EXPECT_EQ(Temporaries(dir.path()), QStringList{}) << "a temporary file survived the restart";
        first = false;
      }
      if (clock.elapsed() >= killAfterMs && random.bounded(3) == 0)
        break; // killed between uploads
    }
    program.Signal(SIGKILL);
    ASSERT_TRUE(program.WaitForEnd(10000));
    if (inFlight)
      ++killedInFlight;
    leftovers += static_cast<int>(Temporaries(dir.path()).size());

    const int last = answered[json];
    const auto expected = [&](std::optional<int> got) { return got && (*got == last || got == inFlight); };
    const std::string jsonText = testsupport::ReadFileBytes(json.toStdString());
    const std::string csvText = testsupport::ReadFileBytes((json + ".csv").toStdString());
    EXPECT_TRUE(expected(JsonSequence(jsonText)))
        << "JSON file is not upload " << last << " or the one in flight: " << jsonText;
    EXPECT_TRUE(expected(CsvSequence(csvText)))
        << "CSV file is not upload " << last << " or the one in flight: " << csvText;
    std::string why;
    EXPECT_TRUE(LogIsWhole(testsupport::ReadFileBytes((json + ".log").toStdString()), why)) << why;

    // The history: a whole database that lost nothing it had committed.
    const QString store = dir.path() + QStringLiteral("/.local/share/vantrel/") +
                          (program.Port() == port ? QStringLiteral("history.sqlite")
                                                  : QStringLiteral("history_p%1.sqlite").arg(program.Port()));
    if (QFile::exists(store)) {
      std::string error;
      auto db = platform::SqliteDatabase::Open(store.toStdString(), 1000, error);
      ASSERT_TRUE(db) << error;
      platform::SqliteStatement check(*db, "PRAGMA integrity_check");
      ASSERT_EQ(check.Step(), platform::SqliteStatement::Row) << db->Error();
      EXPECT_EQ(check.Text(0), "ok");
      // Killed while the first start made it, the file may still be empty;
      // the next start makes the tables then.
      platform::SqliteStatement tables(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'upload'");
      ASSERT_EQ(tables.Step(), platform::SqliteStatement::Row) << db->Error();
      std::int64_t rows = 0;
      if (tables.Int(0) == 1) {
        platform::SqliteStatement count(*db, "SELECT COUNT(*) FROM upload");
        ASSERT_EQ(count.Step(), platform::SqliteStatement::Row) << db->Error();
        rows = count.Int(0);
      }
      EXPECT_GE(rows, kept[store]) << "uploads committed before a kill are gone";
      EXPECT_LE(rows, sequence);
      kept[store] = rows;
    }
    if (::testing::Test::HasFailure())
      break;
  }

  // One more start clears what the last kill left.
  {
    Program program(dir.path());
    ASSERT_TRUE(program.Start(port, true));
    EXPECT_EQ(Upload(program.Port(), UploadRequest(++sequence)).size(), 87);
    EXPECT_EQ(Temporaries(dir.path()), QStringList{});
  }
  EXPECT_GE(trials, MinimumTrials) << "too few trials in the time given";
  // No kill left a store that the next start found damaged.
  EXPECT_EQ(QDir(dir.path() + QStringLiteral("/.local/share/vantrel")).entryList({QStringLiteral("*.corrupt-*")}),
            QStringList{});
  std::int64_t history = 0;
  for (const auto& entry : kept)
    history += entry.second;
  std::printf("%d kills (%d with an upload in flight), %d temporary files left by a kill and removed at start, "
              "%lld uploads in the history\n",
              trials, killedInFlight, leftovers, static_cast<long long>(history));
}

// The one instant where a save leaves a named temporary file: after it is
// written and synced, before the rename. strace holds the program there
// (the rename is delayed) while the test kills it. The C library makes the
// rename as rename on some architectures and as renameat or renameat2 on
// those without the older call (arm64), and an emulator passes the
// target's call on as the same call: all three are held.
TEST(CrashConsistencyTest, AKillJustBeforeTheRenameLeavesATemporaryFileThatTheNextStartRemoves) {
  const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (strace.isEmpty())
    GTEST_SKIP() << "strace is not installed (scripts/install-deps installs it)";
  QTemporaryDir dir;
  const int port = FreePort();
  {
    Program program(dir.path());
    program.WrapWith(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                              QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=rename,renameat,renameat2"),
                              QStringLiteral("-e"),
                              QStringLiteral("inject=rename,renameat,renameat2:delay_enter=5000000")});
    if (!program.Start(port, false))
      GTEST_SKIP() << "the program does not run under strace here (no ptrace?): "
                   << program.Lines().join('\n').toStdString();
    QTcpSocket station;
    station.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(program.Port()));
    ASSERT_TRUE(station.waitForConnected(5000));
    station.write(UploadRequest(7));
    station.waitForBytesWritten(5000);
    // Both files are written before the first rename (the CSV file's),
    // where the program now waits.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Temporaries(dir.path()).size() == 2; }, 4000))
        << "not both temporary files while the rename waits: " << Temporaries(dir.path()).join(' ').toStdString();
    const qint64 pid = program.ProgramPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(program.WaitForEnd(10000));
  }
  const QStringList left = Temporaries(dir.path());
  ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
  EXPECT_TRUE(left[0].startsWith(QStringLiteral("ws1001.json.csv.vantrel-"))) << left[0].toStdString();
  EXPECT_TRUE(left[1].startsWith(QStringLiteral("ws1001.json.vantrel-"))) << left[1].toStdString();

  Program program(dir.path());
  ASSERT_TRUE(program.Start(port, false));
  EXPECT_EQ(Upload(program.Port(), UploadRequest(8)).size(), 87);
  EXPECT_EQ(Temporaries(dir.path()), QStringList{});
  EXPECT_EQ(JsonSequence(testsupport::ReadFileBytes(program.JsonPath().toStdString())), 8);
}

} // namespace
} // namespace systemtest
