#include "ProgramFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpSocket>

#include <sys/stat.h>

#include <csignal>

#include "res/Strings.h"
#include "support/BuiltProgram.h"
#include "support/TestSupport.h"

namespace systemtest {

Program::Program(const QString& root) : root_(root) {}

Program::~Program() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool Program::Start(int port, bool saveLog) {
  const QString company = QString::fromWCharArray(res::CompanyKey);
  const QString config = root_ + QStringLiteral("/config/") + company;
  QDir().mkpath(config);
  QDir().mkpath(root_ + QStringLiteral("/runtime"));
  QFile::setPermissions(root_ + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile settings(config + QStringLiteral("/vantrel.conf"));
  if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  settings.write(QStringLiteral("[Vantrel]\nDefaultPort=%1\nDefaultPath=%2/ws1001.json\nSaveLog=%3\n")
                     .arg(port)
                     .arg(root_)
                     .arg(saveLog ? 1 : 0)
                     .toUtf8());
  settings.write(moreSettings.toUtf8());
  settings.write(extraSettings_);
  settings.close();
  if (settingsMode_ != 0)
    ::chmod(QFile::encodeName(settings.fileName()).constData(), static_cast<mode_t>(settingsMode_));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), root_);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + QStringLiteral("/runtime"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  for (const auto& [name, value] : environment_) {
    if (value.isEmpty())
      env.remove(name);
    else
      env.insert(name, value);
  }
  if (beforeStart_)
    beforeStart_();
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setStandardOutputFile(QProcess::nullDevice());
  err_.clear();
  const QString program = program_.isEmpty() ? QStringLiteral(VANTREL_PROGRAM) : program_;
  const QStringList command = testsupport::BuiltProgramCommand(program) + arguments_;
  if (tool_.isEmpty())
    process_.start(command.first(), command.mid(1));
  else
    process_.start(tool_, toolArguments_ + command);
  if (!process_.waitForStarted(10000))
    return false;
  if (!WaitForLine(QStringLiteral("Escoltant en el port ")))
    return false;
  for (const QString& line : Lines()) {
    if (!line.startsWith(QStringLiteral("Escoltant en el port ")))
      continue;
    port_ = line.mid(21).section(QLatin1Char('.'), 0, 0).toInt();
  }
  jsonPath_ = root_ + QStringLiteral("/ws1001.json");
  if (port_ != port)
    jsonPath_ = root_ + QStringLiteral("/ws1001_p%1.json").arg(port_);
  return port_ > 0;
}

QString Program::SettingsPath() const {
  return root_ + QStringLiteral("/config/") + QString::fromWCharArray(res::CompanyKey) + QStringLiteral("/vantrel.conf");
}

void Program::WrapWith(const QString& tool, const QStringList& arguments) {
  tool_ = tool;
  toolArguments_ = arguments;
}

qint64 Program::ProgramPid() const {
  const qint64 pid = process_.processId();
  if (tool_.isEmpty())
    return pid;
  // The kernel lists the tool's children here, separated by blanks; the first is taken. An
  // unreadable or empty list gives 0.
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
  if (!children.open(QIODevice::ReadOnly))
    return 0;
  return QString::fromLatin1(children.readAll()).section(QLatin1Char(' '), 0, 0).toLongLong();
}

void Program::ReadErr() { err_ += process_.readAllStandardError(); }

QStringList Program::Lines(int from) {
  ReadErr();
  QStringList lines = QString::fromUtf8(err_).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast(); // after the last line feed
  return lines.mid(from);
}

bool Program::WaitForLine(const QString& prefix, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    // The buffer has to end with a line feed, so a line that has arrived only in part is not taken
    // as a match.
    for (const QString& line : Lines())
      if (line.startsWith(prefix) && err_.endsWith('\n'))
        return true;
    if (timer.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning)
      return false;
    process_.waitForReadyRead(50);
  }
}

// Reaches the process QProcess started, which under WrapWith is the tool; use ProgramPid to signal
// the program itself.
void Program::Signal(int signal) { ::kill(static_cast<pid_t>(process_.processId()), signal); }

bool Program::WaitForEnd(int timeoutMs) {
  // The state is asked first because waitForFinished returns false for a process that has already
  // ended.
  const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
  ReadErr();
  return ended;
}

int FreePort() { return testsupport::PortForAnotherProgram(); }

QByteArray Request(const QByteArray& query) {
  return "GET /weatherstation/updateweatherstation.php?" + query + " HTTP/1.0\r\n\r\n";
}

QByteArray Upload(int port, const QByteArray& request, int replyBytes, int timeoutMs) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!socket.waitForConnected(timeoutMs))
    return {};
  socket.write(request);
  socket.waitForBytesWritten(timeoutMs);
  QByteArray reply;
  QElapsedTimer timer;
  timer.start();
  while (reply.size() < replyBytes && timer.elapsed() < timeoutMs) {
    // Waits only for what is left of timeoutMs, so a reply in many small pieces cannot stretch the
    // total.
    if (!socket.waitForReadyRead(static_cast<int>(timeoutMs - timer.elapsed())))
      break;
    reply += socket.readAll();
  }
  return reply;
}

} // namespace systemtest
