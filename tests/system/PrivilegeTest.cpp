// The installed program's one privilege as an ordinary user meets it: a copy
// with the file capability, run as nobody, listens on port 85 (in a network
// namespace of the test's own), then holds no capability at all, and never
// looks into a plugin folder the environment names. And the warning about a
// settings file with a password that others may read.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <pwd.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramFixture.h"
#include "support/BuiltProgram.h"
#include "support/NetNamespace.h"

namespace systemtest {
namespace {

// The capability lines of /proc/<pid>/status.
QStringList CapabilityLines(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  QStringList lines;
  if (!status.open(QIODevice::ReadOnly))
    return lines;
  for (const QString& line : QString::fromLatin1(status.readAll()).split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("Cap")))
      lines.append(line);
  return lines;
}

quint64 CapabilitySet(const QStringList& lines, const QString& name) {
  for (const QString& line : lines)
    if (line.startsWith(name + QLatin1Char(':')))
      return line.mid(name.size() + 1).trimmed().toULongLong(nullptr, 16);
  return ~0ull;
}

bool ChownTree(const QString& path, uid_t uid, gid_t gid) {
  return testsupport::RunTool(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid), path});
}

TEST(PrivilegeTest, AsNobodyWithTheFileCapabilityItListensBelow1024ThenHoldsNothingAndIgnoresPlantedPlugins) {
  if (testsupport::UnderEmulation())
    GTEST_SKIP() << "under user-mode emulation the process started is the emulator, not the program: "
                    "the program's file capability is never applied";
  const QString skip = testsupport::NamespaceSkipReason();
  if (!skip.isEmpty())
    GTEST_SKIP() << skip.toStdString();
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr)
    GTEST_SKIP() << "no user nobody";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  // A copy of the program with the capability the package gives it.
  const QString copy = dir.filePath(QStringLiteral("vantrel"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_PROGRAM), copy));
  ::chmod(QFile::encodeName(copy).constData(), 0755);
  QString setcapOutput;
  if (!testsupport::RunTool(QStringLiteral("setcap"), {QStringLiteral("cap_net_bind_service=+ep"), copy},
                            &setcapOutput))
    GTEST_SKIP() << "setcap refused here: " << setcapOutput.toStdString();
  // Any user's folder of plugins, and a platform plugin in it.
  const QString planted = dir.filePath(QStringLiteral("planted"));
  ASSERT_TRUE(QDir().mkpath(planted + QStringLiteral("/platforms")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_PROGRAM), planted + QStringLiteral("/platforms/libqplanted.so")));

  struct Case {
    const char* who;
    bool asNobody; // else as root, without secure-execution mode
  };
  for (const Case c : {Case{"nobody", true}, Case{"root", false}}) {
    SCOPED_TRACE(c.who);
    testsupport::NetNamespace ns(QStringLiteral("cap"));
    ASSERT_TRUE(ns.Ok());
    const QString root = dir.filePath(QString::fromLatin1(c.who));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString trace = dir.filePath(QStringLiteral("trace-%1").arg(QString::fromLatin1(c.who)));
    Program program(root);
    program.SetProgram(copy);
    program.SetEnvironment(QStringLiteral("QT_PLUGIN_PATH"), planted);
    program.SetEnvironment(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), planted + QStringLiteral("/platforms"));
    program.SetEnvironment(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    QStringList command{QStringLiteral("-f"), QStringLiteral("-o"), trace,
                        QStringLiteral("-e"), QStringLiteral("trace=%file,getdents64"),
                        QStringLiteral("ip")};
    command += ns.Exec({});
    if (c.asNobody) {
      command += {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                  QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups")};
      program.BeforeStart([&] { ASSERT_TRUE(ChownTree(root, nobody->pw_uid, nobody->pw_gid)); });
    }
    program.WrapWith(QStringLiteral("strace"), command);
    ASSERT_TRUE(program.Start(85, false)) << program.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(program.Port(), 85) << "nothing else listens in a fresh namespace";

    const qint64 pid = program.ProgramPid();
    ASSERT_GT(pid, 0);
    const QStringList caps = CapabilityLines(pid);
    std::printf("[ %s ] after the bind: %s\n", c.who, caps.join(QStringLiteral("  ")).toUtf8().constData());
    if (c.asNobody) {
      // Nobody could listen on 85 only with the capability; now it is gone.
      for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(CapabilitySet(caps, QString::fromLatin1(set)), 0u) << set;
    }

    // The station still gets its answer.
    {
      testsupport::InsideNamespace inside(ns);
      ASSERT_TRUE(inside.Ok());
      EXPECT_EQ(Upload(85, Request("tempf=70.5&humidity=50")).size(), 87);
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM); // the program itself, not strace
    EXPECT_TRUE(program.WaitForEnd());

    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    const QString calls = QString::fromUtf8(traced.readAll());
    ASSERT_TRUE(calls.contains(QStringLiteral("execve(\"") + copy)) << "the trace covers the program";
    const bool lookedIntoPlanted = calls.contains(planted);
    const bool debugNamesPlanted = program.Lines().join(QLatin1Char('\n')).contains(planted);
    if (c.asNobody) {
      EXPECT_FALSE(lookedIntoPlanted) << "a system call named the planted folder";
      EXPECT_FALSE(debugNamesPlanted) << program.Lines().join(QLatin1Char('\n')).toStdString();
    } else {
      // Without the capability the environment is the user's to use, and
      // the trace sees Qt follow it: the check above can fail.
      EXPECT_TRUE(lookedIntoPlanted);
    }
  }
}

TEST(PrivilegeTest, ASettingsFileWithAPasswordThatOthersMayReadIsNamedOnceAtStart) {
  struct Case {
    QByteArray settings;
    int mode;
    bool warned;
  };
  const Case cases[] = {
      {"[Mqtt]\nUser=vantrel\nPassword=secret\n", 0644, true},
      {"[Mqtt]\nUser=vantrel\nPassword=secret\n", 0640, true},
      {"[Mqtt]\nUser=vantrel\nPassword=secret\n", 0600, false},
      {"[Mqtt]\nUser=vantrel\n", 0644, false},
      {"[Influx]\nUrl=http://127.0.0.1:9\nOrg=home\nBucket=wx\nToken=secret\n", 0644, true},
      {"[Influx]\nUrl=http://127.0.0.1:9\nOrg=home\nBucket=wx\nToken=secret\n", 0600, false},
      {"[Influx]\nUrl=http://127.0.0.1:9\nDatabase=wx\nUser=vantrel\nPassword=secret\n", 0644, true},
      // A weather network's key or password counts as much.
      {"[Wunderground]\nStation=KMYWX12\nKey=wukey\n", 0644, true},
      {"[Windy]\nStation=f0a1\nPassword=windypw\n", 0640, true},
      {"[Windy]\nStation=f0a1\nPassword=windypw\n", 0600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Program program(dir.path());
    program.AddSettings(c.settings);
    program.SetSettingsMode(c.mode);
    ASSERT_TRUE(program.Start(FreePort(), false));
    const QString file = program.SettingsPath();
    const QString warning = QStringLiteral("Vantrel: %1 holds a password and can be read by other users (chmod 600 %1)")
                                .arg(file);
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForEnd());
    const QStringList lines = program.Lines();
    EXPECT_EQ(lines.count(warning), c.warned ? 1 : 0) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("secret")));
  }
}

} // namespace
} // namespace systemtest
