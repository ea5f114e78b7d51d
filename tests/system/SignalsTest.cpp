// The program ends cleanly on SIGTERM, SIGINT and SIGHUP: the upload in
// hand is written and answered, the station connection closed, one line on
// standard error and exit status 0. A second signal ends it at once.

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <ostream>
#include <string>

#include "ProgramFixture.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace {

// How far the station has got when the signal arrives. Anything but Idle makes the test expect a
// reply, a JSON file and a log entry.
enum class Moment {
  Idle,         // no station connected
  WholeRequest, // a request sent in full just before the signal
  HalfRequest,  // the station has sent only the first part of its request
};

// One run of the parameterized test; line is the whole text the program may add to standard error
// after the signal.
struct SignalCase {
  const char* name;
  int signal;
  const char* line;
  Moment moment;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class ProgramSignalsTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignalsTest, EndsCleanlyAfterTheUploadInHand) {
  const SignalCase& c = GetParam();
  QTemporaryDir dir;
  Program program(dir.path());
  // The log is switched on because the upload is looked up in it at the end.
  ASSERT_TRUE(program.Start(FreePort(), true)) << program.Lines().join('\n').toStdString();

  QTcpSocket station;
  const QByteArray request = Request("tempf=33.3&humidity=44&action=updateraw");
  if (c.moment != Moment::Idle) {
    station.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(program.Port()));
    ASSERT_TRUE(station.waitForConnected(10000));
    // Once this line is seen the program has accepted the connection, and the line falls before
    // linesBefore instead of among those the signal causes.
    ASSERT_TRUE(program.WaitForLine(QStringLiteral("Connected: ")));
    // The half request is cut right after "HTTP": the query is complete, but the version and the
    // closing blank line are missing. It still has to be answered and written.
    station.write(c.moment == Moment::WholeRequest ? request : request.left(request.indexOf("HTTP") + 4));
    ASSERT_TRUE(station.waitForBytesWritten(10000));
  }
  // Taken just before the signal, so that Lines(linesBefore) later holds only what the program
  // printed from then on.
  const int linesBefore = program.LineCount();
  program.Signal(c.signal);

  if (c.moment != Moment::Idle) {
    QByteArray reply;
    // Until the receiver closes the connection (bounded).
    for (int i = 0; i < 200 && station.state() == QAbstractSocket::ConnectedState; ++i) {
      // With 200 turns of at most 50 ms the loop ends after about 10 s even if the receiver keeps
      // the connection open.
      station.waitForReadyRead(50);
      reply += station.readAll();
    }
    // Bytes that arrived together with the close can still be read after the state has changed.
    reply += station.readAll();
    EXPECT_EQ(reply.size(), 87) << "the upload in hand is answered";
    EXPECT_TRUE(reply.startsWith("\nHTTP/1.1 200 OK\n"));
    EXPECT_NE(station.state(), QAbstractSocket::ConnectedState) << "the station connection is closed";
  }
  ASSERT_TRUE(program.WaitForEnd()) << "still running after the signal";
  EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.Process().exitCode(), 0);
  // Compares the full list, so any further line, such as one about the closed connection, fails
  // the test.
  EXPECT_EQ(program.Lines(linesBefore), QStringList{QString::fromLatin1(c.line)});
  if (c.moment != Moment::Idle) {
    const std::string json = testsupport::ReadFileBytes(program.JsonPath().toStdString());
    EXPECT_NE(json.find("\"outsideTemp\" : \"33.3\""), std::string::npos) << json;
    const std::string log = testsupport::ReadFileBytes((program.JsonPath() + ".log").toStdString());
    EXPECT_NE(log.find("JSON: {  \"outsideTemp\" : \"33.3\""), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramSignalsTest,
    ::testing::Values(SignalCase{"TermWhileIdle", SIGTERM, "Vantrel: SIGTERM received, ending", Moment::Idle},
                      SignalCase{"IntWhileIdle", SIGINT, "Vantrel: SIGINT received, ending", Moment::Idle},
                      SignalCase{"HupWhileIdle", SIGHUP, "Vantrel: SIGHUP received, ending", Moment::Idle},
                      SignalCase{"TermRightAfterARequest", SIGTERM, "Vantrel: SIGTERM received, ending",
                                 Moment::WholeRequest},
                      SignalCase{"IntRightAfterARequest", SIGINT, "Vantrel: SIGINT received, ending",
                                 Moment::WholeRequest},
                      SignalCase{"HupRightAfterARequest", SIGHUP, "Vantrel: SIGHUP received, ending",
                                 Moment::WholeRequest},
                      SignalCase{"TermInTheMiddleOfARequest", SIGTERM, "Vantrel: SIGTERM received, ending",
                                 Moment::HalfRequest}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST(ProgramSignalsTest, ASecondSignalWhileEndingEndsAtOnce) {
  QTemporaryDir dir;
  Program program(dir.path());
  ASSERT_TRUE(program.Start(FreePort(), false));
  // Two different signals, so the second is not merged into the first.
  program.Signal(SIGTERM);
  program.Signal(SIGINT);
  ASSERT_TRUE(program.WaitForEnd());
  // QProcess reports CrashExit for a process that a signal killed; the orderly end would give
  // NormalExit.
  EXPECT_EQ(program.Process().exitStatus(), QProcess::CrashExit) << "ended by the second signal itself";
}

TEST(ProgramSignalsTest, UnderNohupSigHupStaysIgnored) {
  QTemporaryDir dir;
  Program program(dir.path());
  // Runs in the child between fork and exec. An ignored signal stays ignored across exec, which is
  // how nohup works too. It must be set before Start.
  program.Process().setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
  ASSERT_TRUE(program.Start(FreePort(), false));
  const int linesBefore = program.LineCount();
  program.Signal(SIGHUP);
  // False is the good outcome here: 500 ms passed and the process was still running.
  EXPECT_FALSE(program.Process().waitForFinished(500)) << "ended on a SIGHUP that nohup ignores";
  EXPECT_EQ(Upload(program.Port(), Request("tempf=1")).size(), 87) << "still answering";
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForEnd());
  EXPECT_EQ(program.Process().exitCode(), 0);
  // The first line comes from the upload above, and no line mentions SIGHUP.
  EXPECT_EQ(program.Lines(linesBefore), (QStringList{"Connected: 127.0.0.1", "Vantrel: SIGTERM received, ending"}));
}

} // namespace
} // namespace systemtest
