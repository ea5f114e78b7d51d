/*
 * Gives Qt tests a private settings folder, bounded event loop waits, file reading, a view of open
 * descriptors, and loopback ports. The settings functions share one lazily made temporary folder,
 * and whichever runs first redirects the settings store there. The waits process events on the
 * calling thread, so handlers run inside them.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/Settings.h"

namespace testsupport {

namespace {
QTemporaryDir& PrivateDir() {
  // Held by pointer, so no destructor removes the folder at exit; RemovePrivateSettingsFolder does
  // that.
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
  // Redirects the store before asking for the path, so the file deleted below is the private one.
  const std::wstring path = UsePrivateSettingsFolder();
  QFile::remove(QString::fromStdWString(path));
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // Asks once more after the deadline, since the condition may have come true since the last
    // check.
    if (timer.elapsed() > timeoutMs)
      return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending; the sleep keeps this from spinning.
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

void RunDueEvents(int turns) {
  for (int i = 0; i < turns; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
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

std::vector<std::string> OpenDescriptorTargets() {
  std::vector<std::string> targets;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return targets;
  while (const dirent* entry = ::readdir(dir)) {
    char target[4096];
    const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
    // readlinkat adds no terminating null, hence the explicit length; "." and ".." are not links,
    // fail and are skipped.
    if (n > 0)
      targets.emplace_back(target, static_cast<std::size_t>(n));
  }
  ::closedir(dir);
  return targets;
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose; getsockname reads the choice back.
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0)
    ::close(fd_);
}

int PortForAnotherProgram() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0))
    return 0;
  // The probe closes on return, which frees the port for the other program.
  return probe.serverPort();
}

} // namespace testsupport
