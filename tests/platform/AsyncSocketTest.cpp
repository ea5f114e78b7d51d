// The notification socket over loopback: what reaches the handlers, in
// which order, and what the peer gets when the connection is released.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AsyncSocket.h"
#include "support/TestSupport.h"

namespace {

// A raw loopback client, so that the test can half-close as a station does.
class Client {
public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int window = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Client() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  bool Connected() const { return connected_; }
  // Sends all of |bytes|, running the event loop while the system has no
  // room (the receiving socket reads in the loop); true when all went.
  bool Send(const std::string& bytes) {
    std::size_t done = 0;
    return testsupport::WaitUntil(
        [&] {
          while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
              return false;
            done += static_cast<std::size_t>(n);
          }
          return true;
        },
        10000);
  }
  void ShutSending() { ::shutdown(fd_, SHUT_WR); }
  // Closes with a reset instead of an orderly end, as a crashed peer's
  // system does.
  void Reset() {
    const linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd_);
    fd_ = -1;
  }
  // Reads at most |most| bytes of what has arrived.
  std::size_t ReadSome(std::string& into, std::size_t most) {
    std::vector<char> chunk(most);
    const ssize_t n = ::recv(fd_, chunk.data(), most, 0);
    if (n > 0)
      into.append(chunk.data(), static_cast<std::size_t>(n));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // Reads until the other end closes or |timeoutMs| passes; true on close.
  bool ReadToEnd(std::string& into, int timeoutMs = 8000) {
    bool closed = false;
    testsupport::WaitUntil(
        [&] {
          char chunk[65536];
          for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
              into.append(chunk, static_cast<std::size_t>(n));
              continue;
            }
            closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            return closed;
          }
        },
        timeoutMs);
    return closed;
  }

private:
  int fd_ = -1;
  bool connected_ = false;
};

// Records what arrives; the connection handler reads a fixed amount per
// notification, as the receiver does.
struct Connection : platform::AsyncSocket {
  std::vector<std::string> events;
  std::string received;
  int readSize = 1024;
  bool readOnReceive = true;
  bool deleteOnReceive = false;
  std::unique_ptr<Connection>* owner = nullptr;
  // Run at the end of the next receive handler, once.
  std::function<void()> afterReceive;

  void OnReceive() override {
    events.push_back("receive");
    if (!readOnReceive)
      return;
    std::vector<char> buffer(static_cast<std::size_t>(readSize));
    const int n = Receive(buffer.data(), readSize);
    if (n > 0)
      received.append(buffer.data(), static_cast<std::size_t>(n));
    if (deleteOnReceive && owner != nullptr)
      owner->reset(); // |this| is gone from here on
    else if (afterReceive)
      std::exchange(afterReceive, nullptr)();
  }
  void OnClose(int code) override { events.push_back("close " + std::to_string(code)); }
  void OnSent(int code) override {
    events.push_back("sent " + std::string(code == 0 ? "0" : "error"));
    if (code == 0 && onSent)
      onSent();
  }
  std::function<void()> onSent; // e.g. hands over the next piece
  int Count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
};

struct Listener : platform::AsyncSocket {
  std::unique_ptr<Connection> connection;
  int accepts = 0;
  void OnAccept() override {
    ++accepts;
    connection = std::make_unique<Connection>();
    connection->owner = &connection;
    EXPECT_TRUE(Accept(*connection));
  }
};

class AsyncSocketTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.Create(0)) << std::string(listener_.ErrorText().begin(), listener_.ErrorText().end());
    ASSERT_TRUE(listener_.Listen(1));
    port_ = listener_.LocalPort();
    ASSERT_NE(port_, 0);
  }
  bool WaitForConnection() {
    return testsupport::WaitUntil([&] { return listener_.connection != nullptr; });
  }
  int port_ = 0;
  Listener listener_;
};

TEST(AsyncSocketCreate, PortZeroGetsAFreePortAndItIsReported) {
  platform::AsyncSocket first;
  platform::AsyncSocket second;
  EXPECT_EQ(first.LocalPort(), 0) << "not open";
  ASSERT_TRUE(first.Create(0));
  ASSERT_TRUE(first.Listen(1));
  ASSERT_TRUE(second.Create(0));
  ASSERT_TRUE(second.Listen(1));
  EXPECT_NE(first.LocalPort(), 0);
  EXPECT_NE(second.LocalPort(), 0);
  EXPECT_NE(first.LocalPort(), second.LocalPort());
  // The port reported is the one listened on: a connection gets there.
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(first.LocalPort()));
  EXPECT_TRUE(client.waitForConnected(5000));
  first.Close();
  EXPECT_EQ(first.LocalPort(), 0);
}

TEST(AsyncSocketCreate, RefusesPortsOutsideTheTcpRangeAndPortsInUse) {
  for (int port : {-1, 65536, 65536 + 85, 2147483647}) {
    platform::AsyncSocket socket;
    EXPECT_FALSE(socket.Create(port)) << port;
    EXPECT_FALSE(socket.Listen(1)) << port;
    EXPECT_FALSE(socket.ErrorText().empty()) << port;
    EXPECT_FALSE(socket.IsOpen());
  }
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::Any));
  platform::AsyncSocket socket;
  const bool created = socket.Create(other.serverPort());
  EXPECT_FALSE(created && socket.Listen(1)) << "a port another program listens on is refused";
  EXPECT_FALSE(socket.ErrorText().empty());
}

TEST_F(AsyncSocketTest, ReceivesInPiecesThenReportsTheCloseOnceAfterTheLastByte) {
  Client client(port_);
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(WaitForConnection());
  std::string sent;
  for (int i = 0; i < 3000; ++i)
    sent += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(client.Send(sent));
  client.ShutSending();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return listener_.connection->Count("close 0") > 0; }));
  testsupport::RunDueEvents(); // for a late receive or a second close
  Connection& c = *listener_.connection;
  EXPECT_EQ(c.received, sent);
  EXPECT_GE(c.Count("receive"), 3) << "at most 1024 bytes per notification";
  EXPECT_EQ(c.Count("close 0"), 1);
  EXPECT_EQ(c.events.back(), "close 0") << "no receive after the close, and no empty receive for it";

  char byte;
  EXPECT_EQ(c.Receive(&byte, 1), -1) << "nothing waiting";
  std::wstring address;
  unsigned localPort = 0;
  ASSERT_TRUE(c.GetSockName(address, localPort));
  EXPECT_EQ(address, L"127.0.0.1");
  EXPECT_EQ(static_cast<int>(localPort), port_);
}

TEST_F(AsyncSocketTest, AHandlerThatDoesNotReadGetsNoStreamOfNotifications) {
  Client client(port_);
  ASSERT_TRUE(WaitForConnection());
  listener_.connection->readOnReceive = false;
  ASSERT_TRUE(client.Send("hello"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return listener_.connection->Count("receive") > 0; }));
  testsupport::RunDueEvents(); // for a stream that is not there
  EXPECT_EQ(listener_.connection->Count("receive"), 1);
  ASSERT_TRUE(client.Send("more"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return listener_.connection->Count("receive") > 1; }));
  char buffer[64];
  EXPECT_EQ(listener_.connection->Receive(buffer, sizeof buffer), 9) << "both pieces wait unread";
}

// A listener handler that leaves the connection waiting hears of it once,
// not on every pass of the event loop, and can still take it later.
struct HesitantListener : platform::AsyncSocket {
  int accepts = 0;
  void OnAccept() override { ++accepts; }
};

// An owner's timer run as a notification keeps the socket's turns: given
// inside a handler it runs after that handler, and while it waits in a
// nested event loop the socket's notifications wait for it.
TEST_F(AsyncSocketTest, AnOwnersHandlerTakesItsTurnAmongTheNotifications) {
  Client client(port_);
  ASSERT_TRUE(WaitForConnection());
  Connection& c = *listener_.connection;
  bool ownDone = false;
  c.afterReceive = [&] {
    c.RunAsNotification([&] {
      c.events.push_back("own");
      // As a message box does; the peer sends meanwhile and is read, but
      // not reported inside this handler.
      EXPECT_TRUE(client.Send("second"));
      testsupport::Pump(100);
      c.events.push_back("own end");
      ownDone = true;
    });
    c.events.push_back("receive end");
  };
  ASSERT_TRUE(client.Send("first"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return c.received == "firstsecond"; }));
  EXPECT_TRUE(ownDone);
  EXPECT_EQ(c.events,
            (std::vector<std::string>{"receive", "receive end", "own", "own end", "receive"}));

  // Outside any handler it runs at once.
  bool ran = false;
  c.RunAsNotification([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(AsyncSocketListen, AHandlerThatDoesNotAcceptGetsNoStreamOfNotifications) {
  HesitantListener listener;
  ASSERT_TRUE(listener.Create(0));
  ASSERT_TRUE(listener.Listen(1));
  Client client(listener.LocalPort());
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return listener.accepts > 0; }));
  testsupport::RunDueEvents(); // for a stream that is not there
  EXPECT_EQ(listener.accepts, 1);
  platform::AsyncSocket connection;
  EXPECT_TRUE(listener.Accept(connection)) << "the waiting connection is still there";
  EXPECT_TRUE(connection.IsOpen());
}

TEST_F(AsyncSocketTest, AReplyToAPeerThatShutItsSendingSideArrivesWhole) {
  Client client(port_);
  ASSERT_TRUE(WaitForConnection());
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\n\r\n"));
  client.ShutSending();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return listener_.connection->Count("close 0") > 0; }));

  // More than the system takes at once (the client reads nothing yet), so
  // part of it is still queued when the socket is released.
  std::string chunk(64 * 1024, 'r');
  std::string reply;
  bool queuedSome = false;
  for (int i = 0; i < 400 && !queuedSome; ++i) {
    chunk.front() = static_cast<char>('a' + i % 26);
    const int n = listener_.connection->Send(chunk.data(), static_cast<int>(chunk.size()));
    if (n > 0)
      reply.append(chunk.data(), static_cast<std::size_t>(n));
    queuedSome = n < static_cast<int>(chunk.size());
  }
  ASSERT_TRUE(queuedSome) << "the system took " << reply.size() << " bytes at once";
  listener_.connection->Close();
  EXPECT_FALSE(listener_.connection->IsOpen());
  std::string got;
  EXPECT_TRUE(client.ReadToEnd(got));
  EXPECT_EQ(got.size(), reply.size());
  EXPECT_TRUE(got == reply) << "bytes differ";
}

TEST_F(AsyncSocketTest, AHandlerMayDeleteItsOwnSocket) {
  Client client(port_);
  ASSERT_TRUE(WaitForConnection());
  listener_.connection->deleteOnReceive = true;
  ASSERT_TRUE(client.Send(std::string(5000, 'x')));
  client.ShutSending();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return listener_.connection == nullptr; }));
  std::string rest;
  EXPECT_TRUE(client.ReadToEnd(rest)) << "the deleted socket's connection is shut";

  // The listener goes on accepting.
  Client next(port_);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return listener_.accepts == 2; }));
}

// More than the queue holds goes out piece by piece as the queue empties,
// to a peer that reads slowly and has shut its sending side after its
// request: its end is reported while the answer is still on its way, and
// the answer still arrives whole.
TEST_F(AsyncSocketTest, OnSentFeedsAnAnswerLargerThanTheQueueToAPeerThatHasFinishedSending) {
  Client client(port_);
  ASSERT_TRUE(WaitForConnection());
  Connection& c = *listener_.connection;
  platform::AsyncSocket unconnected;
  EXPECT_FALSE(unconnected.SetNoDelay(true));
  EXPECT_TRUE(c.SetNoDelay(true));
  ASSERT_TRUE(client.Send("GET /big HTTP/1.1\r\n\r\n"));
  client.ShutSending();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return c.Count("close 0") == 1; }));

  // 4 MB, four times what Send queues, in pieces of 256 kB.
  std::string answer;
  for (int i = 0; answer.size() < 4 * 1024 * 1024; ++i)
    answer += std::to_string(i) + "\n";
  const std::size_t piece = 256 * 1024;
  std::size_t handed = 0;
  int piecesQueued = 0; // pieces the system did not take whole at once
  auto handOver = [&] {
    while (handed < answer.size()) {
      const std::size_t n = std::min(piece, answer.size() - handed);
      const int taken = c.Send(answer.data() + handed, static_cast<int>(n));
      ASSERT_EQ(taken, static_cast<int>(n));
      handed += n;
      if (c.QueuedBytes() > 0) {
        ++piecesQueued;
        return; // the rest when OnSent says the queue has gone
      }
    }
  };
  c.onSent = handOver;
  handOver();
  ASSERT_LT(handed, answer.size()) << "the system took it all at once";
  EXPECT_GT(c.QueuedBytes(), 0u);
  testsupport::RunDueEvents();
  EXPECT_EQ(c.Count("sent 0"), 0) << "nothing has gone while the client reads nothing";

  // The client reads slowly, a few kB at a time.
  std::string got;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        client.ReadSome(got, 8192);
        return handed == answer.size() && c.QueuedBytes() == 0;
      },
      60000));
  EXPECT_EQ(c.Count("sent 0"), piecesQueued) << "one OnSent for each queue that emptied";
  EXPECT_EQ(c.Count("close 0"), 1);
  c.Close();
  EXPECT_TRUE(client.ReadToEnd(got));
  EXPECT_EQ(got.size(), answer.size());
  EXPECT_TRUE(got == answer) << "bytes differ";
}

TEST_F(AsyncSocketTest, APeerThatResetsWhileBytesAreQueuedBringsOnSentWithTheError) {
  Client client(port_);
  ASSERT_TRUE(WaitForConnection());
  Connection& c = *listener_.connection;
  const std::string chunk(256 * 1024, 'q');
  for (int i = 0; i < 100 && c.QueuedBytes() == 0; ++i)
    ASSERT_EQ(c.Send(chunk.data(), static_cast<int>(chunk.size())), static_cast<int>(chunk.size()));
  ASSERT_GT(c.QueuedBytes(), 0u);
  client.Reset();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return c.Count("sent error") == 1; }));
  EXPECT_EQ(c.Count("sent 0"), 0);
  EXPECT_EQ(c.QueuedBytes(), 0u) << "the queue is dropped";
  EXPECT_EQ(c.Send("x", 1), -1);
  EXPECT_FALSE(c.ErrorText().empty());
  testsupport::RunDueEvents(); // for a second report
  EXPECT_EQ(c.Count("sent error"), 1);
}

// A listener on a given address takes connections there; the empty address
// takes them on IPv4 and IPv6 loopback alike.
TEST(AsyncSocketCreate, ListensOnTheAddressGivenOrOnEveryOne) {
  const bool haveIpv6 = [] {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
      ::close(fd);
    return ok;
  }();
  struct Case {
    std::wstring address;
    std::vector<QHostAddress> reach;   // connections arrive from these
    std::vector<QHostAddress> refused; // and not from these
    bool needsIpv6;
  };
  const QHostAddress v4(QHostAddress::LocalHost);
  const QHostAddress v6(QHostAddress::LocalHostIPv6);
  const std::vector<Case> cases = {
      {L"127.0.0.1", {v4}, {v6}, false},
      {L"::1", {v6}, {v4}, true},
      {L"", {v4, v6}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdWString(c.address).toStdString());
    if (c.needsIpv6 && !haveIpv6)
      continue;
    HesitantListener listener;
    ASSERT_TRUE(listener.Create(0, c.address)) << QString::fromStdWString(listener.ErrorText()).toStdString();
    ASSERT_TRUE(listener.Listen(4));
    ASSERT_NE(listener.LocalPort(), 0);
    for (const QHostAddress& to : c.reach) {
      QTcpSocket client;
      client.connectToHost(to, static_cast<quint16>(listener.LocalPort()));
      EXPECT_TRUE(client.waitForConnected(5000)) << to.toString().toStdString();
      platform::AsyncSocket connection;
      ASSERT_TRUE(testsupport::WaitUntil([&] { return listener.Accept(connection); }));
    }
    for (const QHostAddress& to : c.refused) {
      QTcpSocket client;
      client.connectToHost(to, static_cast<quint16>(listener.LocalPort()));
      EXPECT_FALSE(client.waitForConnected(5000)) << to.toString().toStdString();
    }
  }
  for (const std::wstring& bad : {std::wstring(L"my-pc.local"), std::wstring(L"127.0.0.1:80")}) {
    platform::AsyncSocket socket;
    EXPECT_FALSE(socket.Create(0, bad));
    EXPECT_NE(socket.ErrorText().find(L"not an IP address"), std::wstring::npos);
    EXPECT_FALSE(socket.IsOpen());
  }
}

} // namespace
