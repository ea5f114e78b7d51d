// Every line that names a path names it as written when the path is not
// ASCII: a home below /home/josé gives "/home/josé/..." in the settings
// warning, MQTT's CaFile, the files, the history and the history commands,
// never "josÃ©" or "jos?".

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <string>

#include "ProgramFixture.h"
#include "support/BuiltProgram.h"

namespace systemtest {
namespace {

// A folder name in three scripts, with a blank.
const QString Home = QStringLiteral("jos\u00e9 \u00d1and\u00fa \u0416");

bool Holds(const QStringList& lines, const QString& text) {
  for (const QString& line : lines)
    if (line.contains(text))
      return true;
  return false;
}

// Waits until a line holds |text|.
bool WaitForText(Program& program, const QString& text) {
  QElapsedTimer timer;
  timer.start();
  while (!Holds(program.Lines(), text)) {
    if (timer.elapsed() > 20000)
      return false;
    program.Process().waitForReadyRead(50);
  }
  return true;
}

void MakeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(PathsInMessagesTest, TheReceiversLinesNameANonAsciiHomeAsWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.filePath(Home);
  ASSERT_TRUE(QDir().mkpath(root));
  // The JSON file's place is taken by a folder, and the history's folder
  // cannot be made (a plain file stands where it would go).
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/ws1001.json")));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/.local/share")));
  ASSERT_NO_FATAL_FAILURE(MakeFile(root + QStringLiteral("/.local/share/vantrel"), "not a folder"));
  Program program(root);
  program.AddSettings(QStringLiteral("[Mqtt]\nHost=127.0.0.1\nUser=u\nPassword=secret\nTls=1\nCaFile=%1/ca.pem\n")
                          .arg(root)
                          .toUtf8());
  program.SetSettingsMode(0644);
  ASSERT_TRUE(program.Start(FreePort(), false)) << program.Lines().join('\n').toStdString();
  EXPECT_EQ(Upload(program.Port(), Request("ID=KTEST1&tempf=70.5")).size(), 87);

  struct Expected {
    const char* what;
    QString text;
  } const expected[] = {
      {"the settings file others can read",
       QStringLiteral("Vantrel: %1/config/").arg(root)},
      {"MQTT's CaFile", QStringLiteral("with CaFile \"%1/ca.pem\"").arg(root)},
      {"the JSON file", QStringLiteral("Vantrel: cannot write %1/ws1001.json").arg(root)},
      {"the history", QStringLiteral("History: cannot write %1/.local/share/vantrel/history.sqlite: ").arg(root)},
  };
  for (const Expected& e : expected)
    EXPECT_TRUE(WaitForText(program, e.text)) << e.what << ": " << e.text.toStdString() << " not in\n"
                                              << program.Lines().join('\n').toStdString();
  program.Signal(SIGTERM);
  EXPECT_TRUE(program.WaitForEnd());
}

TEST(PathsInMessagesTest, AStoreThatIsNotOneIsRenamedAndBothNamesPrintAsWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.filePath(Home);
  const QString store = root + QStringLiteral("/.local/share/vantrel/history.sqlite");
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/.local/share/vantrel")));
  ASSERT_NO_FATAL_FAILURE(MakeFile(store, QByteArray(4096, 'x')));
  Program program(root);
  ASSERT_TRUE(program.Start(FreePort(), false)) << program.Lines().join('\n').toStdString();
  EXPECT_EQ(Upload(program.Port(), Request("ID=KTEST1&tempf=70.5")).size(), 87);
  EXPECT_TRUE(WaitForText(program, QStringLiteral("History: %1 is not a usable store").arg(store)))
      << program.Lines().join('\n').toStdString();
  EXPECT_TRUE(Holds(program.Lines(), QStringLiteral("renamed it to %1.corrupt-").arg(store)))
      << program.Lines().join('\n').toStdString();
  program.Signal(SIGTERM);
  EXPECT_TRUE(program.WaitForEnd());
}

// The history commands, which print their own lines.
TEST(PathsInMessagesTest, TheHistoryCommandsNameANonAsciiFileAsWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.filePath(Home);
  ASSERT_TRUE(QDir().mkpath(root));
  ASSERT_NO_FATAL_FAILURE(MakeFile(root + QStringLiteral("/plain"), "a file, not a folder"));
  ASSERT_NO_FATAL_FAILURE(MakeFile(root + QStringLiteral("/old.log"), ""));
  struct Case {
    QStringList arguments;
    QString line;
  } const cases[] = {
      {{QStringLiteral("--import-log"), root + QStringLiteral("/ws1001.json.log")},
       QStringLiteral("vantrel: cannot read %1/ws1001.json.log: ").arg(root)},
      {{QStringLiteral("--import-log"), root + QStringLiteral("/old.log"), QStringLiteral("--store"),
        root + QStringLiteral("/plain/h.sqlite")},
       QStringLiteral("vantrel: cannot open the history %1/plain/h.sqlite: ").arg(root)},
  };
  for (const Case& c : cases) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    process.setProcessEnvironment(env);
    const QStringList command = testsupport::BuiltProgramCommand(QStringLiteral(VANTREL_PROGRAM), c.arguments);
    process.start(command.first(), command.mid(1));
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(err.startsWith(c.line)) << err.toStdString() << "expected: " << c.line.toStdString();
  }
}

} // namespace
} // namespace systemtest
