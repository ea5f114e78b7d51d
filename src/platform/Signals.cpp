#include "platform/Signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace platform {
namespace {

constexpr int Watched[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int WatchedCount = static_cast<int>(sizeof Watched / sizeof Watched[0]);

// Shared with the signal handler: only lock-free atomics and descriptors.
std::atomic<int> pipeWriteEnd{-1};
std::atomic<int> signalsSeen{0};

extern "C" void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  if (signalsSeen.fetch_add(1) > 0) {
    // Already ending: this one ends the program now.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    errno = savedErrno;
    return;
  }
  const int fd = pipeWriteEnd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

const wchar_t* SignalName(int signal) {
  switch (signal) {
  case SIGTERM:
    return L"SIGTERM";
  case SIGINT:
    return L"SIGINT";
  case SIGHUP:
    return L"SIGHUP";
  default:
    return L"a signal";
  }
}

} // namespace

struct TerminationSignals::Impl {
  std::function<void(const std::wstring&)> onSignal;
  int fds[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previous[WatchedCount] {};
  bool installed[WatchedCount] = {};
  bool delivered = false;

  void OnReadable() {
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = ::read(fds[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || delivered)
      return;
    delivered = true;
    notifier->setEnabled(false);
    if (onSignal)
      onSignal(SignalName(byte));
  }
};

TerminationSignals::TerminationSignals(std::function<void(const std::wstring& name)> onSignal)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.onSignal = std::move(onSignal);
  if (::pipe2(d.fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    d.fds[0] = d.fds[1] = -1;
    return;
  }
  signalsSeen.store(0);
  pipeWriteEnd.store(d.fds[1]);
  d.notifier = std::make_unique<QSocketNotifier>(d.fds[0], QSocketNotifier::Read);
  QObject::connect(d.notifier.get(), &QSocketNotifier::activated, d.notifier.get(), [&d] { d.OnReadable(); });

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a system call of the event loop or of a file write that the
  // signal interrupts goes on instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < WatchedCount; ++i) {
    // A signal ignored from the start stays ignored: nohup ignores SIGHUP
    // so that closing the terminal does not end the program.
    struct sigaction current {};
    if (::sigaction(Watched[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      continue;
    d.installed[i] = ::sigaction(Watched[i], &action, &d.previous[i]) == 0;
  }
}

TerminationSignals::~TerminationSignals() {
  Impl& d = *impl_;
  for (int i = 0; i < WatchedCount; ++i)
    if (d.installed[i])
      ::sigaction(Watched[i], &d.previous[i], nullptr);
  pipeWriteEnd.store(-1);
  d.notifier.reset();
  for (int& fd : d.fds)
    if (fd >= 0)
      ::close(fd);
}

bool TerminationSignals::Active() const { return impl_->notifier != nullptr; }

} // namespace platform
