#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <fstream>
#include <iterator>

#include "platform/Settings.h"

namespace testsupport {

namespace {
QTemporaryDir& PrivateDir() {
  static QTemporaryDir* dir = [] {
    auto* d = new QTemporaryDir();
    platform::SetSettingsFolderForTesting(d->path().toStdWString());
    return d;
  }();
  return *dir;
}
} // namespace

std::wstring UsePrivateSettingsFolder() {
  PrivateDir();
  return platform::SettingsFilePath();
}

std::wstring PrivateSettingsBase() { return PrivateDir().path().toStdWString(); }

void RemovePrivateSettingsFolder() { PrivateDir().remove(); }

void ClearSettings() {
  const std::wstring path = UsePrivateSettingsFolder();
  QFile::remove(QString::fromStdWString(path));
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs)
      return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

void Pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadTestData(const std::string& name) {
  return ReadFileBytes(std::string(VANTREL_TEST_DATA) + "/" + name);
}

int FreeLoopbackPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0))
    return 0;
  return probe.serverPort();
}

} // namespace testsupport
