#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <memory>
#include <string>
#include <vector>

#include "web/HttpServer.h"
#include "support/HttpProbe.h"
#include "support/TestSupport.h"

namespace {

using testsupport::HttpProbe;
using testsupport::WaitUntil;

// A raw loopback client, so that it can shut only its sending side and
// take an answer as slowly as it likes; by default with a small receive
// window, which holds back what the server may send ahead.
class RawClient {
public:
  explicit RawClient(int port, int window = 4096) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (window > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~RawClient() { ::close(fd_); }
  bool Connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void ShutSending() { ::shutdown(fd_, SHUT_WR); }
  // Reads at most |most| bytes of what has arrived; true once the server
  // has ended the connection.
  bool Read(std::size_t most = 1 << 20) {
    std::vector<char> chunk(std::min<std::size_t>(most, 65536));
    while (most > 0) {
      const ssize_t n = ::recv(fd_, chunk.data(), std::min(chunk.size(), most), 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return true;
      if (n < 0)
        return false;
      received.append(chunk.data(), static_cast<std::size_t>(n));
      most -= static_cast<std::size_t>(n);
    }
    return false;
  }
  std::string received;

private:
  int fd_ = -1;
  bool connected_ = false;
};

// A server that answers every request at once with its target as the body,
// unless |hold| keeps the replies for the test to send.
struct Served {
  explicit Served(web::HttpServerOptions options = {}, bool holdReplies = false) : hold(holdReplies) {
    options.commonHeaders = {{"X-Content-Type-Options", "nosniff"}};
    server = std::make_unique<web::HttpServer>(
        options, [this](const web::HttpRequest& r, web::HttpServer::Reply reply) {
          requests.push_back(r);
          if (hold) {
            held.push_back(std::move(reply));
            return;
          }
          web::HttpResponse a;
          a.contentType = "text/plain";
          a.body = r.method + " " + r.path + " ? " + r.query;
          if (r.path == "/big") // larger than any socket buffer
            for (int i = 0; a.body.size() < 3'000'000; ++i)
              a.body += std::to_string(i) + "\n";
          reply(a);
        });
    std::wstring error;
    EXPECT_TRUE(server->Listen(&error)) << std::string(error.begin(), error.end());
  }
  int Port() const { return server->Port(); }

  bool hold;
  std::vector<web::HttpRequest> requests;
  std::vector<web::HttpServer::Reply> held;
  std::unique_ptr<web::HttpServer> server;
};

web::HttpServerOptions Short(int idleMs, int maxConnections = 64) {
  web::HttpServerOptions o;
  o.address = "127.0.0.1";
  o.idleMs = idleMs;
  o.maxConnections = maxConnections;
  return o;
}

TEST(HttpServerTest, AnswersInOrderOnOneConnectionWithTheCommonHeadersAndHeadWithoutBody) {
  Served s(Short(30000));
  HttpProbe probe(s.Port());
  // Two requests in one write (pipelined), then a HEAD.
  probe.Send("GET /a?x=1 HTTP/1.1\r\nHost: t\r\n\r\nGET /b HTTP/1.1\r\nHost: t\r\n\r\n");
  std::vector<testsupport::HttpAnswerSeen> answers = probe.Answers(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].body, "GET /a ? x=1");
  EXPECT_EQ(answers[1].body, "GET /b ? ");
  EXPECT_EQ(answers[0].headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(answers[0].headers["content-type"], "text/plain");
  // "Thu, 24 Dec 2026 12:00:16 GMT"
  const std::string date = answers[0].headers["date"];
  EXPECT_EQ(date.size(), 29u) << date;
  EXPECT_EQ(date.substr(date.size() - 4), " GMT") << date;

  testsupport::HttpAnswerSeen head = probe.Get("/abc", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], std::to_string(std::string("HEAD /abc ? ").size()));
  EXPECT_TRUE(head.body.empty());
  // Nothing after the HEAD answer's head: the body was left out.
  EXPECT_EQ(probe.Received().substr(probe.Received().size() - 4), "\r\n\r\n");
  EXPECT_FALSE(probe.Closed());
  ASSERT_EQ(s.requests.size(), 3u);
  EXPECT_EQ(s.requests[0].target, "/a?x=1");
  EXPECT_EQ(s.requests[0].headers.at(0).first, "host");
}

TEST(HttpServerTest, APipelinedHeadNearTheLimitBehindBlankLinesIsServedWithoutMoreBytes) {
  // The server reads at most the limit + 4 bytes ahead. Here the second head
  // ends beyond what it holds when the first is answered, and only the blank
  // lines it skips make room for the rest, which has all arrived while the
  // first answer was pending: nothing more will come to wake the server.
  Served s(Short(30000), true);
  HttpProbe probe(s.Port());
  const std::string second = "GET /b HTTP/1.1\r\nX-Pad: " + std::string(8152, 'p') + "\r\n\r\n";
  ASSERT_EQ(second.size(), 8180u); // within the 8192 bytes a head may have
  std::string blanks;
  for (int i = 0; i < 20; ++i)
    blanks += "\r\n";
  probe.Send("GET /a HTTP/1.1\r\n\r\n" + blanks + second);
  ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 1; }));
  testsupport::Pump(50); // the rest arrives meanwhile
  s.held[0](web::HttpResponse{});
  ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 2; }));
  EXPECT_EQ(s.requests[1].target, "/b");
}

TEST(HttpServerTest, ALargeAnswerArrivesWholeAndTheNextOneAfterIt) {
  Served s(Short(30000));
  HttpProbe probe(s.Port());
  probe.Send("GET /big HTTP/1.1\r\n\r\nGET /small HTTP/1.1\r\nConnection: close\r\n\r\n");
  std::vector<testsupport::HttpAnswerSeen> answers = probe.Answers(2, 20000);
  ASSERT_EQ(answers.size(), 2u);
  std::string expected = "GET /big ? ";
  for (int i = 0; expected.size() < 3'000'000; ++i)
    expected += std::to_string(i) + "\n";
  EXPECT_EQ(answers[0].body.size(), expected.size());
  EXPECT_TRUE(answers[0].body == expected);
  EXPECT_EQ(answers[1].body, "GET /small ? ");
  EXPECT_TRUE(probe.WaitClosed());
}

TEST(HttpServerTest, HeadsBeyondTheLimitGet431AndTheConnectionEnds) {
  struct Case {
    const char* what;
    std::string bytes;
    int status; // 0: answered normally
  };
  const std::string line = "GET / HTTP/1.1\r\nHost: t\r\n";
  // The limit counts the whole head, its closing blank line included.
  auto padded = [&](std::size_t total) {
    std::string h = line + "X-Pad: ";
    h += std::string(total - h.size() - 4, 'a');
    return h + "\r\n\r\n";
  };
  const std::vector<Case> cases = {
      {"a head of exactly 8 KB", padded(8192), 200},
      {"one byte more", padded(8193), 431},
      {"a head that never ends", line + "X-Pad: " + std::string(20000, 'a'), 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served s(Short(30000));
    HttpProbe probe(s.Port());
    probe.Send(c.bytes);
    std::vector<testsupport::HttpAnswerSeen> answers = probe.Answers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.status);
    if (c.status == 431) {
      EXPECT_TRUE(probe.WaitClosed());
      EXPECT_EQ(answers[0].headers["connection"], "close");
      EXPECT_TRUE(s.requests.empty());
    }
  }
}

TEST(HttpServerTest, MalformedRequestsAndBodiesEndTheConnection) {
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    bool handled; // reached the handler
  };
  const std::vector<Case> cases = {
      {"no version", "GET /\r\n\r\n", 400, false},
      {"another protocol", "GET / HTTP/2.0\r\n\r\n", 505, false},
      {"not a path", "GET x HTTP/1.1\r\n\r\n", 400, false},
      {"a header without a colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n", 400, false},
      {"a CR inside a header's value", "GET / HTTP/1.1\r\nAccept: a\rSet-Cookie: b\r\n\r\n", 400, false},
      {"a CR inside the request line", "GET /\r HTTP/1.1\r\n\r\n", 400, false},
      {"a NUL in a header", std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 29), 400, false},
      {"a body we do not read", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 200, true},
      {"Connection: close", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 200, true},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 200, true},
      {"lines ended by a bare LF, as a script may send them", "GET / HTTP/1.0\nHost: t\n\n", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served s(Short(30000));
    HttpProbe probe(s.Port());
    probe.Send(c.bytes);
    std::vector<testsupport::HttpAnswerSeen> answers = probe.Answers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.status);
    EXPECT_TRUE(probe.WaitClosed());
    EXPECT_EQ(s.requests.size(), c.handled ? 1u : 0u);
  }
}

TEST(HttpServerTest, APeerThatClosesItsSendingSideStillGetsAnAnswerGivenAtOnce) {
  // As `printf 'GET / HTTP/1.0\r\n\r\n' | nc -N` does.
  Served s(Short(30000));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(s.Port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string request = "GET /half HTTP/1.1\r\nHost: t\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  ::shutdown(fd, SHUT_WR);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string answer;
  bool ended = WaitUntil([&] {
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0)
      answer.append(buffer, static_cast<std::size_t>(n));
    return n == 0;
  });
  ::close(fd);
  EXPECT_TRUE(ended);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("GET /half ? "), std::string::npos);
}

TEST(HttpServerTest, APeerThatClosesItsSendingSideGetsItsPipelinedAnswersGivenLater) {
  // Both requests and the end of sending arrive while the first answer is
  // still being worked out; the second answer is larger than any socket
  // buffer, and the client only starts reading when both are given.
  Served s(Short(30000), true);
  RawClient client(s.Port());
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Send("GET /1 HTTP/1.1\r\nHost: t\r\n\r\nGET /2 HTTP/1.1\r\nHost: t\r\n\r\n"));
  client.ShutSending();
  ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 1; }));
  testsupport::Pump(50); // the end of sending arrives meanwhile
  EXPECT_EQ(s.server->OpenConnections(), 1);
  web::HttpResponse one;
  one.body = "one";
  s.held[0](one);
  ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 2; }));
  web::HttpResponse two;
  for (int i = 0; two.body.size() < 3'000'000; ++i)
    two.body += std::to_string(i) + "\n";
  const std::string expected = two.body;
  s.held[1](std::move(two));

  ASSERT_TRUE(WaitUntil([&] { return client.Read(); }, 20000)) << client.received.size() << " bytes came";
  const std::string& got = client.received;
  const std::size_t firstBody = got.find("\r\n\r\none");
  ASSERT_NE(firstBody, std::string::npos) << got.substr(0, 200);
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  const std::size_t second = got.find("HTTP/1.1 200 OK\r\n", firstBody);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(got.find("Content-Length: " + std::to_string(expected.size()) + "\r\n", second), std::string::npos);
  const std::size_t secondBody = got.find("\r\n\r\n", second) + 4;
  EXPECT_EQ(got.size() - secondBody, expected.size());
  EXPECT_TRUE(got.compare(secondBody, std::string::npos, expected) == 0) << "the large answer differs";
  EXPECT_TRUE(WaitUntil([&] { return s.server->OpenConnections() == 0; }));
}

TEST(HttpServerTest, ASlowReaderGetsALargeAnswerWholeAndOneThatStopsReadingIsDropped) {
  // Far more than the socket buffers hold (the system's own windows, which
  // grow to a few MB), taken a little at a time over more than two idle
  // deadlines (at least 20 ms for each 256 kB of 32 MB).
  Served s(Short(1000), true);
  std::string big;
  for (int i = 0; big.size() < 32'000'000; ++i)
    big += std::to_string(i) + "\n";
  RawClient slow(s.Port(), 0);
  RawClient stalled(s.Port(), 0);
  ASSERT_TRUE(slow.Send("GET /slow HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(stalled.Send("GET /stalled HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 2; }));
  for (web::HttpServer::Reply& reply : s.held) {
    web::HttpResponse r;
    r.body = big;
    reply(std::move(r));
  }
  bool ended = false;
  bool stalledDropped = false; // while the slow one was still reading
  auto complete = [&] {
    const std::size_t head = slow.received.find("\r\n\r\n");
    return head != std::string::npos && slow.received.size() >= head + 4 + big.size();
  };
  const bool done = WaitUntil(
      [&] {
        ended = slow.Read(256 * 1024);
        testsupport::Pump(20);
        if (!ended && !complete() && s.server->OpenConnections() == 1)
          stalledDropped = true;
        return ended || complete();
      },
      60000);
  EXPECT_TRUE(done);
  EXPECT_FALSE(ended) << "a reader that keeps taking the answer is not dropped";
  EXPECT_TRUE(stalledDropped);
  ASSERT_TRUE(complete()) << slow.received.size();
  const std::size_t body = slow.received.find("\r\n\r\n") + 4;
  EXPECT_EQ(slow.received.size(), body + big.size());
  EXPECT_TRUE(slow.received.compare(body, big.size(), big) == 0) << "the answer differs";
}

TEST(HttpServerTest, ConnectionsBeyondTheCapAreRefusedAtOnceNotQueued) {
  Served s(Short(30000, 3));
  std::vector<std::unique_ptr<HttpProbe>> open;
  for (int i = 0; i < 3; ++i)
    open.push_back(std::make_unique<HttpProbe>(s.Port()));
  ASSERT_TRUE(WaitUntil([&] { return s.server->OpenConnections() == 3; }));

  HttpProbe refused(s.Port());
  std::vector<testsupport::HttpAnswerSeen> answers = refused.Answers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 503);
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_EQ(s.server->OpenConnections(), 3);

  // The ones inside are served, and a place that frees up is taken again.
  EXPECT_EQ(open[0]->Get("/in").status, 200);
  open.pop_back();
  ASSERT_TRUE(WaitUntil([&] { return s.server->OpenConnections() == 2; }));
  HttpProbe again(s.Port());
  EXPECT_EQ(again.Get("/again").status, 200);
}

TEST(HttpServerTest, IdleAndDripFeedingClientsAreDroppedAtTheDeadline) {
  Served s(Short(400));
  HttpProbe idle(s.Port());
  HttpProbe drip(s.Port());
  HttpProbe served(s.Port());
  EXPECT_EQ(served.Get("/").status, 200);
  // One byte at a time never completes the head before the deadline; the
  // deadline is not moved by bytes that arrive.
  const std::string head = "GET /slow HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(200, 'a') + "\r\n\r\n";
  std::size_t sent = 0;
  bool dropped = WaitUntil([&] {
    if (sent < head.size())
      drip.Send(head.substr(sent++, 1));
    testsupport::Pump(20);
    return drip.Closed();
  }, 5000);
  EXPECT_TRUE(dropped);
  EXPECT_LT(sent, head.size());
  EXPECT_TRUE(idle.WaitClosed());
  // Kept alive after an answer, then idle: dropped as well.
  EXPECT_TRUE(served.WaitClosed());
  EXPECT_TRUE(s.requests.size() == 1u);
  EXPECT_TRUE(WaitUntil([&] { return s.server->OpenConnections() == 0; }));
}

TEST(HttpServerTest, ALaterReplyGoesOutInOrderAndOneForAGoneClientIsHarmless) {
  Served s(Short(30000), true);
  {
    HttpProbe probe(s.Port());
    probe.Send("GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 1; }));
    // The second waits for the first's answer.
    testsupport::Pump(50);
    EXPECT_EQ(s.held.size(), 1u);
    web::HttpResponse one;
    one.body = "one";
    s.held[0](one);
    ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 2; }));
    web::HttpResponse two;
    two.body = "two";
    s.held[1](two);
    std::vector<testsupport::HttpAnswerSeen> answers = probe.Answers(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].body, "one");
    EXPECT_EQ(answers[1].body, "two");
    probe.Send("GET /3 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 3; }));
    probe.Reset();
  }
  // A reset is the end: the connection goes at once, its answer pending.
  ASSERT_TRUE(WaitUntil([&] { return s.server->OpenConnections() == 0; }));
  s.held[2](web::HttpResponse{}); // the client has gone: nothing happens

  // An orderly end may be a client that only shut its sending side, so the
  // connection stays for the answer, which then ends it.
  {
    HttpProbe probe(s.Port());
    probe.Send("GET /4 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return s.held.size() == 4; }));
  }
  testsupport::Pump(50);
  EXPECT_EQ(s.server->OpenConnections(), 1);
  s.held[3](web::HttpResponse{});
  EXPECT_TRUE(WaitUntil([&] { return s.server->OpenConnections() == 0; }));
  s.server.reset();
  testsupport::Pump(10);
}

TEST(HttpServerTest, AnAddressThatIsNotOursOrATakenPortIsReported) {
  Served first(Short(30000));
  struct Case {
    const char* what;
    std::string address;
    int port;
  };
  const std::vector<Case> cases = {
      {"not an IP address", "my-pc.local", 0},
      {"the port is taken", "127.0.0.1", first.Port()},
      {"out of range", "127.0.0.1", 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web::HttpServerOptions o;
    o.address = c.address;
    o.port = c.port;
    web::HttpServer server(o, [](const web::HttpRequest&, web::HttpServer::Reply) {});
    std::wstring error;
    EXPECT_FALSE(server.Listen(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(server.Port(), 0);
  }
}

} // namespace
