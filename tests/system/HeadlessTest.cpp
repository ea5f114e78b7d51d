// Without a display, or with --headless, the program runs without any Qt
// Widgets code: no display platform plugin is looked for or loaded (Qt's
// own plugin report, QT_DEBUG_PLUGINS=1, and the process's mappings say
// so), and no widget is made (a widget needs a platform). Everything else
// is as with the window: the files, the reply, the status lines, the end
// on a signal. The same checks against the window on the offscreen
// platform find its plugin, so they can fail.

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

struct HeadlessCase {
  const char* name;
  bool withoutDisplay;   // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset
  bool headlessArgument; // --headless
  bool expectWindow;
};

void PrintTo(const HeadlessCase& c, std::ostream* os) { *os << c.name; }

// The display platform plugins the process has mapped, one line each.
QStringList PlatformPluginsMapped(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  QStringList found;
  if (!maps.open(QIODevice::ReadOnly))
    return {QStringLiteral("cannot read ") + maps.fileName()};
  for (const QByteArray& line : maps.readAll().split('\n'))
    if (line.contains("/platforms/") || line.contains("XcbQpa"))
      found.append(QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1)));
  found.removeDuplicates();
  return found;
}

class HeadlessTest : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(HeadlessTest, LoadsNoDisplayPlatformAndEndsCleanlyOnASignal) {
  const HeadlessCase& c = GetParam();
  QTemporaryDir dir;
  Program program(dir.path());
  program.SetEnvironment(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
  if (c.withoutDisplay)
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      program.SetEnvironment(QString::fromLatin1(name), QString());
  if (c.headlessArgument)
    program.SetArguments({QStringLiteral("--headless")});
  ASSERT_TRUE(program.Start(FreePort(), true)) << program.Lines().join('\n').toStdString();

  // An upload in hand when the signal comes: written and answered first.
  QTcpSocket station;
  station.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(program.Port()));
  ASSERT_TRUE(station.waitForConnected(10000));
  ASSERT_TRUE(program.WaitForLine(QStringLiteral("Connected: 127.0.0.1")));
  station.write(Request("tempf=41.5&humidity=60"));
  ASSERT_TRUE(station.waitForBytesWritten(10000));
  QByteArray reply;
  for (int i = 0; i < 200 && reply.size() < 87; ++i) {
    station.waitForReadyRead(50);
    reply += station.readAll();
  }
  EXPECT_EQ(reply.size(), 87);

  const QStringList plugins = PlatformPluginsMapped(program.ProgramPid());
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForEnd());
  EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.Process().exitCode(), 0);

  const QStringList lines = program.Lines();
  // Qt's plugin loader names every folder it searches and every plugin it
  // looks at; a display platform is searched for in "platforms".
  const QStringList platformLines = lines.filter(QStringLiteral("platforms"));
  if (c.expectWindow) {
    EXPECT_FALSE(platformLines.isEmpty()) << "the window's platform is looked for";
    EXPECT_FALSE(plugins.isEmpty()) << "and mapped";
  } else {
    EXPECT_TRUE(platformLines.isEmpty()) << platformLines.join('\n').toStdString();
    EXPECT_TRUE(plugins.isEmpty()) << plugins.join('\n').toStdString();
  }
  EXPECT_TRUE(lines.contains(QStringLiteral("Vantrel: SIGTERM received, ending"))) << lines.join('\n').toStdString();
  QFile json(program.JsonPath());
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  EXPECT_TRUE(json.readAll().contains("\"outsideTemp\" : \"41.5\""));
  QFile log(program.JsonPath() + QStringLiteral(".log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().startsWith("RAW received: GET /weatherstation/")) << "the settings file's log switch holds";
}

INSTANTIATE_TEST_SUITE_P(Modes, HeadlessTest,
                         ::testing::Values(HeadlessCase{"WithoutADisplay", true, false, false},
                                           HeadlessCase{"HeadlessArgumentBesideAPlatform", false, true, false},
                                           HeadlessCase{"WindowOffscreen", false, false, true}),
                         [](const ::testing::TestParamInfo<HeadlessCase>& info) { return info.param.name; });

} // namespace
} // namespace systemtest
