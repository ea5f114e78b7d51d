// The page as the program starts it: its line on standard error, and a
// port it cannot have changes nothing else.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "system/ProgramFixture.h"

namespace {

using systemtest::FreePort;
using systemtest::Program;

// Makes one HTTP/1.1 exchange. "Connection: close" asks the server to end the connection after its
// answer, so reading until nothing more comes collects head and body without parsing a length. A
// failed connection gives an empty array, which then fails the caller's checks.
QByteArray Get(int port, const QByteArray& path) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!socket.waitForConnected(5000))
    return QByteArray();
  socket.write("GET " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  QByteArray answer;
  // The wait ends with false when the peer closes or after 5 s of silence; the readAll on return
  // takes what arrived together with the close.
  while (socket.waitForReadyRead(5000))
    answer += socket.readAll();
  return answer + socket.readAll();
}

TEST(PageStartTest, ThePageSaysWhereItIsOrWhyNotAndTheStationIsServedEitherWay) {
  // Holds its port until the test ends, so the program of the second case finds it occupied. Port
  // 0 lets the system choose.
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  struct Case {
    const char* what;
    QString settings;
    QString line; // empty: no line of the page at all
    bool serves;
  };
  const int free = FreePort();
  const std::vector<Case> cases = {
      {"on a free port", QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\n").arg(free),
       QStringLiteral("Page: http://127.0.0.1:%1/").arg(free), true},
      {"on a port another program holds",
       QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\n").arg(taken.serverPort()),
       QStringLiteral("Page: cannot listen on port %1 of 127.0.0.1: ").arg(taken.serverPort()), false},
      {"on an address that is not one", QStringLiteral("[Web]\nPort=%1\nAddress=my pc\n").arg(free),
       QStringLiteral("Page: cannot listen on port %1 of my pc: \"my pc\" is not an IP address; the page is off")
           .arg(free),
       false},
      {"with a port out of range", QStringLiteral("[Web]\nPort=70000\n"),
       QStringLiteral("Page: Port 70000 in [Web] is not a TCP port (1 to 65535, or 0 for no page); the page is off"),
       false},
      {"switched off", QStringLiteral("[Web]\nPort=0\n"), QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the program, so it is destroyed after it: the process is gone before its
    // folder is removed.
    QTemporaryDir root;
    Program program(root.path());
    // Replaces the fixture's default, which switches the page off. It has to be set before Start,
    // which writes the settings file.
    program.moreSettings = c.settings;
    ASSERT_TRUE(program.Start(FreePort(), false));
    // The station is answered and its files written whatever the page did.
    EXPECT_EQ(systemtest::Upload(program.Port(), systemtest::Request("ID=KTEST1&tempf=70.5")).size(), 87);
    ASSERT_TRUE(QFile::exists(program.JsonPath()));
    QStringList pageLines = program.Lines().filter(QStringLiteral("Page:"));
    if (c.line.isEmpty()) {
      // This case leaves the loop pass without a signal; the destructor of Program kills the
      // process.
      EXPECT_TRUE(pageLines.isEmpty()) << pageLines.join('\n').toStdString();
      continue;
    }
    // An assertion that stops the test, because pageLines[0] is read next.
    ASSERT_EQ(pageLines.size(), 1) << program.Lines().join('\n').toStdString();
    EXPECT_TRUE(pageLines[0].startsWith(c.line)) << pageLines[0].toStdString();
    if (c.serves) {
      QByteArray answer = Get(free, "/api/current");
      EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
      EXPECT_TRUE(answer.contains("\"station\":\"KTEST1\"")) << answer.toStdString();
    } else if (!c.line.contains(QStringLiteral("Port 70000"))) {
      // The expected prefix for the occupied port stops before the reason for the failure, so the
      // end of that line is checked here.
      EXPECT_TRUE(pageLines[0].endsWith(QStringLiteral("; the page is off"))) << pageLines[0].toStdString();
    }
    program.Signal(SIGTERM);
    EXPECT_TRUE(program.WaitForEnd());
  }
}

} // namespace
