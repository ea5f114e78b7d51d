#include "platform/AsyncSocket.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The sockets are the system's own descriptors watched by Qt socket
// notifiers rather than QTcpSocket objects: QTcpSocket shuts the whole
// connection when the peer shuts its sending side, so a client that
// half-closes after its request could never be answered. Here the peer
// closing only ends reception; the reply still goes out.

namespace platform {
namespace {

// Received bytes held for Receive. Beyond this the socket stops reading and
// the peer is held back by TCP until the owner reads.
constexpr std::size_t ReceiveBufferLimit = 64 * 1024;
// Bytes Send accepts beyond what the system takes at once.
constexpr std::size_t SendQueueLimit = 1024 * 1024;
// How long a closed connection may still spend delivering queued bytes and
// waiting for the peer's end before it is cut.
constexpr int LingerMilliseconds = 5000;

std::wstring SystemErrorText(int code) {
  return QString::fromLocal8Bit(std::strerror(code)).toStdWString();
}

// Sends from |pending| what the system takes now and erases it from there.
// Returns 0 when all of it went or the rest must wait for room, otherwise
// the system's error number (the connection has failed).
int SendPending(int fd, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (n > 0) {
      pending.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return 0;
    return n < 0 ? errno : EPIPE;
  }
  return 0;
}

// Sends what a released connection still had queued, shuts its sending side
// and waits, for a bounded time, for the peer to close its end before the
// descriptor is closed. Closing at once while the peer still sends would
// reset the connection, and a reset may throw away the reply in the peer's
// buffers before it has read it.
class LingeringClose : public QObject {
public:
  LingeringClose(int fd, std::string pending, bool peerFinished)
      : QObject(QCoreApplication::instance()), fd_(fd), pending_(std::move(pending)),
        peerFinished_(peerFinished) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Finish(); });
    timer_.start(LingerMilliseconds);
    if (pending_.empty()) {
      ShutSending();
    } else {
      writer_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
      connect(writer_.get(), &QSocketNotifier::activated, this, [this] { Flush(); });
    }
  }

  ~LingeringClose() override { Release(); }

private:
  void Flush() {
    if (SendPending(fd_, pending_) != 0) {
      Finish(); // the peer is gone: nothing more can be delivered
      return;
    }
    if (!pending_.empty())
      return; // the notifier calls again when there is room
    writer_->setEnabled(false);
    ShutSending();
  }

  void ShutSending() {
    ::shutdown(fd_, SHUT_WR);
    if (peerFinished_) {
      Finish();
      return;
    }
    reader_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(reader_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
  }

  // Reads and drops what the peer still sends, until it closes its end.
  void Drain() {
    char scratch[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
      if (n > 0)
        continue;
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
      Finish();
      return;
    }
  }

  void Finish() {
    if (finished_)
      return;
    finished_ = true;
    timer_.stop();
    Release();
    // Deleted from the event loop, not from inside a notifier's signal.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self = QPointer<LingeringClose>(this)] { delete self.data(); },
        Qt::QueuedConnection);
  }

  void Release() {
    if (writer_)
      writer_->setEnabled(false);
    if (reader_)
      reader_->setEnabled(false);
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  int fd_;
  std::string pending_;
  bool peerFinished_;
  bool finished_ = false;
  QTimer timer_;
  std::unique_ptr<QSocketNotifier> writer_;
  std::unique_ptr<QSocketNotifier> reader_;
};

// Reads and drops what waits on a connection that is being released; true
// when the peer has closed its end (or the connection has failed), so that
// closing now resets nothing the peer still needs.
bool PeerHasFinished(int fd) {
  char scratch[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0)
      continue;
    if (n < 0 && errno == EINTR)
      continue;
    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }
}

} // namespace

struct AsyncSocket::Impl {
  enum class Role { None, Created, Listening, Connected };

  explicit Impl(AsyncSocket& o) : owner(o) {}
  ~Impl() { Close(); }

  AsyncSocket& owner;
  int fd = -1;
  Role role = Role::None;
  std::unique_ptr<QSocketNotifier> reader; // accept or receive readiness
  std::unique_ptr<QSocketNotifier> writer; // room to send queued bytes

  std::string received; // read from the system, not yet taken by Receive
  std::string queued;   // given to Send, not yet taken by the system
  bool peerClosed = false;
  int closeError = 0; // 0 after an orderly close by the peer
  bool sendFailed = false;

  // What is due for delivery.
  bool acceptDue = false;
  bool receiveArmed = false; // new data since the last OnReceive, or read since
  bool closeDelivered = false;
  bool sentDue = false; // the queue has emptied, or sending failed, since Send left bytes queued
  int sentError = 0;

  // Given to RunAsNotification while a handler ran; runs before the rest.
  std::function<void()> ownHandler;

  bool dispatchPosted = false;
  bool inHandler = false;
  bool accepted = false; // Accept was called since the listener became ready
  // Held only here, so its watchers expire when the object dies; checked
  // after every call into a handler, which may have deleted the socket it
  // was called on. Also what Watch hands out.
  std::shared_ptr<const int> life = std::make_shared<const int>(0);
  std::wstring error;

  void Fail(int code) { error = SystemErrorText(code); }

  // Queues one delivery round from the event loop. Nothing is posted while a
  // handler of this socket runs: its end schedules the next round.
  void Schedule() {
    if (!Deliverable())
      return;
    dispatchPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = this, watch = std::weak_ptr<const int>(life)] {
          if (!watch.expired())
            self->Dispatch();
        },
        Qt::QueuedConnection);
  }

  // From a notifier, which the event loop itself calls: delivers at once
  // what a posted round would deliver on the loop's next pass, sparing each
  // upload's accept and receive a round through the loop (a wake-up write,
  // a poll and a read). Anything already posted, or a handler of this socket
  // still running, keeps the posted order.
  void DispatchFromLoop() {
    if (Deliverable())
      Dispatch();
  }

  // Whether a round may be delivered now: something is due, no round is
  // posted already, no handler of this socket runs (its end schedules the
  // next round), and there is an event loop.
  bool Deliverable() const {
    return !dispatchPosted && !inHandler && Due() && QCoreApplication::instance() != nullptr;
  }

  // Whether Dispatch would deliver anything now. Nothing is posted when
  // nothing is due, so a handler's end costs no round through the event loop.
  bool Due() const {
    return ownHandler || (role == Role::Listening && acceptDue) ||
           (role == Role::Connected && receiveArmed && !received.empty()) ||
           (role == Role::Connected && sentDue) ||
           (role == Role::Connected && peerClosed && received.empty() && !closeDelivered);
  }

  // Runs what RunAsNotification was given, as a handler of this socket; it
  // goes before any notification due.
  void RunOwnHandler() {
    dispatchPosted = false;
    const std::function<void()> handler = std::exchange(ownHandler, nullptr);
    struct OwnScope {
      Impl* d;
      std::weak_ptr<const int> watch;
      ~OwnScope() {
        if (!watch.expired()) {
          d->inHandler = false;
          d->Schedule();
        }
      }
    } scope{this, life};
    inHandler = true;
    handler(); // may delete the socket: only |scope| looks, through the flag
  }

  // Delivers at most one notification; the end of its handler schedules the
  // next one if more is due.
  void Dispatch() {
    if (ownHandler && !inHandler)
      return RunOwnHandler();
    dispatchPosted = false;
    if (inHandler)
      return;
    enum class What { Accept, Receive, Sent, Close } what;
    int code = 0;
    if (role == Role::Listening && acceptDue) {
      acceptDue = false;
      what = What::Accept;
    } else if (role == Role::Connected && receiveArmed && !received.empty()) {
      receiveArmed = false;
      what = What::Receive;
    } else if (role == Role::Connected && sentDue) {
      sentDue = false;
      code = sentError;
      what = What::Sent;
    } else if (role == Role::Connected && peerClosed && received.empty() && !closeDelivered) {
      closeDelivered = true;
      what = What::Close;
    } else {
      return;
    }

    struct HandlerScope {
      Impl* d;
      std::weak_ptr<const int> watch;
      ~HandlerScope() {
        if (!watch.expired()) {
          d->inHandler = false;
          d->Schedule();
        }
      }
    } scope{this, life};
    inHandler = true;
    AsyncSocket& o = owner;
    switch (what) {
    case What::Accept:
      o.OnAccept();
      break;
    case What::Receive:
      o.OnReceive();
      break;
    case What::Sent:
      o.OnSent(code);
      break;
    case What::Close:
      o.OnClose(closeError);
      break;
    }
    // |this| may be gone here; only |scope| looks, through the flag.
  }

  void OnListenerReady() {
    // Re-armed by Accept, as a socket library re-arms after accept().
    acceptDue = true;
    if (!Deliverable()) {
      reader->setEnabled(false); // the round already posted, or the handler's end, delivers it
      return;
    }
    // Delivered at once: the notifier stays on when the handler accepts (each
    // switch off and on again wakes the event loop once more); one that did
    // not accept leaves it off, as a posted delivery would.
    const std::weak_ptr<const int> watch = life;
    accepted = false;
    Dispatch();
    if (!watch.expired() && !accepted && reader)
      reader->setEnabled(false);
  }

  void OnReadable() {
    bool got = false;
    char chunk[16 * 1024];
    while (received.size() < ReceiveBufferLimit) {
      const std::size_t want = std::min(sizeof chunk, ReceiveBufferLimit - received.size());
      const ssize_t n = ::recv(fd, chunk, want, 0);
      if (n > 0) {
        received.append(chunk, static_cast<std::size_t>(n));
        got = true;
        // Less than asked for: nothing more is waiting now (an upload
        // comes whole in one read), and what comes later is notified
        // again. Asking once more would only hear "nothing yet".
        if (static_cast<std::size_t>(n) < want)
          break;
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        break;
      // End of the peer's data, or the connection failed: either way no
      // more bytes will come. What was received is still delivered first.
      if (n < 0) {
        closeError = errno;
        Fail(errno);
      }
      peerClosed = true;
      break;
    }
    if (peerClosed || received.size() >= ReceiveBufferLimit)
      reader->setEnabled(false);
    if (got)
      receiveArmed = true;
    DispatchFromLoop(); // may delete this socket: nothing may follow
  }

  void OnWritable() {
    if (queued.empty()) { // dropped meanwhile by a failed Send, which said so itself
      writer->setEnabled(false);
      return;
    }
    if (const int code = SendPending(fd, queued)) {
      Fail(code);
      sendFailed = true;
      sentError = code;
      queued.clear();
    }
    if (!queued.empty())
      return;
    writer->setEnabled(false);
    sentDue = true;
    DispatchFromLoop(); // may delete this socket: nothing may follow
  }

  void Adopt(int connected) {
    fd = connected;
    role = Role::Connected;
    reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(reader.get(), &QSocketNotifier::activated, reader.get(), [this] { OnReadable(); });
    // The writer is made when a reply does not go out at once, which is rare.
  }

  void WatchForRoom() {
    if (!writer) {
      writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
      QObject::connect(writer.get(), &QSocketNotifier::activated, writer.get(), [this] { OnWritable(); });
    }
    writer->setEnabled(true);
  }

  void Close() {
    // Notifiers go before the descriptor they watch.
    reader.reset();
    writer.reset();
    if (fd >= 0) {
      if (role == Role::Connected && queued.empty() && !sendFailed && !peerClosed)
        peerClosed = PeerHasFinished(fd);
      // A peer that has closed its end and has nothing unread waiting gets
      // the close at once; only a connection that still has bytes to send or
      // a peer still sending lingers.
      if (role == Role::Connected && QCoreApplication::instance() != nullptr && !sendFailed &&
          !(queued.empty() && peerClosed))
        new LingeringClose(fd, std::move(queued), peerClosed); // owned by the application
      else
        ::close(fd);
    }
    fd = -1;
    role = Role::None;
    received.clear();
    queued.clear();
    peerClosed = false;
    closeError = 0;
    sendFailed = false;
    acceptDue = false;
    receiveArmed = false;
    closeDelivered = false;
    sentDue = false;
    sentError = 0;
  }

  // Makes a non-blocking stream socket bound to |address| (port included),
  // as Create does for IPv4's any address. Returns 0, or the system's error
  // number with |error| set.
  int Bind(const sockaddr* address, socklen_t length, bool bothFamilies) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      const int code = errno;
      Fail(code);
      return code;
    }
    // As in Create: the port can be bound again while connections of a
    // previous run linger in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (address->sa_family == AF_INET6) {
      // Set either way: the system's default for IPv6 sockets is a setting
      // of its own (net.ipv6.bindv6only).
      const int only = bothFamilies ? 0 : 1;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (::bind(fd, address, length) < 0) {
      const int code = errno;
      Fail(code);
      ::close(fd);
      return code;
    }
    this->fd = fd;
    role = Role::Created;
    return 0;
  }

  // Create's checks before a socket is made; false with |error| set.
  bool MayCreate(int port) {
    error.clear();
    if (fd >= 0) {
      error = L"The socket is already open";
      return false;
    }
    if (port < 0 || port > 65535) {
      error = L"Port " + std::to_wstring(port) + L" is outside 0 to 65535";
      return false;
    }
    return true;
  }
};

AsyncSocket::AsyncSocket() : impl_(std::make_unique<Impl>(*this)) {}

AsyncSocket::~AsyncSocket() = default;

bool AsyncSocket::Create(int port) {
  Impl& d = *impl_;
  d.error.clear();
  if (d.fd >= 0) {
    d.error = L"The socket is already open";
    return false;
  }
  if (port < 0 || port > 65535) {
    d.error = L"Port " + std::to_wstring(port) + L" is outside 0 to 65535";
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    d.Fail(errno);
    return false;
  }
  // A restarted receiver can bind its port again while connections of the
  // previous run linger in TIME_WAIT; a port another program listens on
  // stays refused.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    d.Fail(errno);
    ::close(fd);
    return false;
  }
  d.fd = fd;
  d.role = Impl::Role::Created;
  return true;
}

bool AsyncSocket::Create(int port, const std::wstring& address) {
  Impl& d = *impl_;
  if (!d.MayCreate(port))
    return false;
  if (address.empty()) {
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(static_cast<std::uint16_t>(port));
    any.sin6_addr = in6addr_any;
    const int code = d.Bind(reinterpret_cast<const sockaddr*>(&any), sizeof any, true);
    if (code == EAFNOSUPPORT || code == EADDRNOTAVAIL)
      return Create(port); // a system without IPv6
    return code == 0;
  }
  const std::string text = QString::fromStdWString(address).toStdString();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(text.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    d.error = L"\"" + address + L"\" is not an IP address";
    return false;
  }
  const bool bound = d.Bind(found->ai_addr, found->ai_addrlen, false) == 0;
  ::freeaddrinfo(found);
  return bound;
}

bool AsyncSocket::Listen(int backlog) {
  Impl& d = *impl_;
  if (d.role == Impl::Role::Listening)
    return true;
  if (d.role != Impl::Role::Created) {
    // Keep the reason Create gave, if any.
    if (d.error.empty())
      d.error = L"The socket was not created";
    return false;
  }
  if (::listen(d.fd, std::max(backlog, 1)) < 0) {
    d.Fail(errno);
    return false;
  }
  d.role = Impl::Role::Listening;
  d.reader = std::make_unique<QSocketNotifier>(d.fd, QSocketNotifier::Read);
  QObject::connect(d.reader.get(), &QSocketNotifier::activated, d.reader.get(),
                   [impl = impl_.get()] { impl->OnListenerReady(); });
  return true;
}

bool AsyncSocket::Accept(AsyncSocket& connection) {
  Impl& d = *impl_;
  if (d.role != Impl::Role::Listening) {
    d.error = L"The socket is not listening";
    return false;
  }
  if (&connection == this || connection.IsOpen()) {
    d.error = L"The receiving socket already holds a connection";
    return false;
  }
  const int fd = ::accept4(d.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  const int acceptError = errno;
  // Watch for the next waiting connection again, whatever happened.
  d.reader->setEnabled(true);
  d.accepted = true;
  if (fd < 0) {
    if (acceptError == EAGAIN || acceptError == EWOULDBLOCK)
      d.error = L"No connection is waiting";
    else
      d.Fail(acceptError);
    return false;
  }
  connection.impl_->error.clear();
  connection.impl_->Adopt(fd);
  return true;
}

int AsyncSocket::LocalPort() const {
  const Impl& d = *impl_;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (d.fd < 0 || ::getsockname(d.fd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
    return 0;
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

bool AsyncSocket::GetSockName(std::wstring& address, unsigned& port) const {
  const Impl& d = *impl_;
  if (d.fd < 0)
    return false;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(d.fd, reinterpret_cast<sockaddr*>(&storage), &length) < 0)
    return false;
  // Only the IPv4 form is told; the station's sockets are all IPv4.
  char text[INET_ADDRSTRLEN] = {};
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
  if (storage.ss_family != AF_INET || ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr)
    return false;
  port = ntohs(v4.sin_port);
  address = QString::fromLatin1(text).toStdWString();
  return true;
}

int AsyncSocket::Receive(void* buffer, int length) {
  Impl& d = *impl_;
  if (d.role != Impl::Role::Connected) {
    d.error = L"The socket is not connected";
    return -1;
  }
  // Reading re-arms the receive notification: if bytes remain after this
  // call, OnReceive comes again from the event loop.
  d.receiveArmed = true;
  if (length <= 0 || buffer == nullptr) {
    d.error = L"No room to receive into";
    return -1;
  }
  if (d.received.empty()) {
    d.error = d.peerClosed ? L"The peer has closed the connection" : L"No data is waiting";
    d.Schedule();
    return -1;
  }
  const std::size_t n = std::min(d.received.size(), static_cast<std::size_t>(length));
  std::memcpy(buffer, d.received.data(), n);
  d.received.erase(0, n);
  if (!d.peerClosed && d.received.size() < ReceiveBufferLimit && !d.reader->isEnabled())
    d.reader->setEnabled(true);
  d.Schedule();
  return static_cast<int>(n);
}

int AsyncSocket::Send(const void* buffer, int length) {
  Impl& d = *impl_;
  if (d.role != Impl::Role::Connected) {
    d.error = L"The socket is not connected";
    return -1;
  }
  if (length < 0 || (buffer == nullptr && length > 0)) {
    d.error = L"Invalid buffer";
    return -1;
  }
  if (d.sendFailed)
    return -1; // |error| still says why
  if (length == 0)
    return 0;
  // Queued bytes go first; whatever the system does not take at once waits
  // in the queue, up to its limit.
  if (d.queued.size() >= SendQueueLimit) {
    d.error = L"The send queue is full";
    return -1;
  }
  const std::size_t taken = std::min(static_cast<std::size_t>(length), SendQueueLimit - d.queued.size());
  d.queued.append(static_cast<const char*>(buffer), taken);
  if (const int code = SendPending(d.fd, d.queued)) {
    d.Fail(code);
    d.sendFailed = true;
    d.queued.clear();
    if (d.writer)
      d.writer->setEnabled(false);
    return -1;
  }
  if (!d.queued.empty())
    d.WatchForRoom();
  return static_cast<int>(taken);
}

std::size_t AsyncSocket::QueuedBytes() const { return impl_->queued.size(); }

bool AsyncSocket::SetNoDelay(bool on) {
  const Impl& d = *impl_;
  if (d.role != Impl::Role::Connected)
    return false;
  const int value = on ? 1 : 0;
  return ::setsockopt(d.fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

void AsyncSocket::Close() { impl_->Close(); }

void AsyncSocket::RunAsNotification(std::function<void()> handler) {
  Impl& d = *impl_;
  if (!handler)
    return;
  d.ownHandler = std::move(handler);
  if (d.inHandler)
    return; // the running handler's end schedules it
  d.Dispatch();
}

bool AsyncSocket::IsOpen() const { return impl_->fd >= 0; }

std::weak_ptr<const void> AsyncSocket::Watch() const { return impl_->life; }

std::wstring AsyncSocket::ErrorText() const { return impl_->error; }

void AsyncSocket::OnReceive() {}
void AsyncSocket::OnAccept() {}
void AsyncSocket::OnClose(int) {}
void AsyncSocket::OnSent(int) {}

} // namespace platform
