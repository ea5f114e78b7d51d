#include "web/HttpServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <map>

#include "platform/AsyncSocket.h"

// The connections are the station's own kind of socket rather than
// QTcpSocket objects: QTcpSocket shuts the whole connection when the peer
// shuts its sending side, so a client that half-closes after its request
// (as `printf ... | nc -N` does) never got an answer that was not ready at
// once. Here the peer's end only ends reading; the answers still go out.

namespace web {

std::string LocalHostName() { return QHostInfo::localHostName().toStdString(); }

namespace {

// "Thu, 24 Dec 2026 12:00:16 GMT", as HTTP dates are written.
std::string HttpDate() {
  return QLocale::c()
      .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
      .toStdString();
}

} // namespace

struct HttpServer::Impl {
  // Answers are handed to the socket at most this much at a time, and the
  // next piece once the socket has passed the last one on to the system, so
  // a large answer (a CSV download) is held once, not also whole in the
  // socket's queue.
  static constexpr std::size_t WritePiece = 256 * 1024;

  struct Connection : platform::AsyncSocket {
    HttpServer::Impl* server = nullptr;
    std::uint64_t id = 0;
    QTimer deadline;
    std::string buffer;
    bool busy = false;       // a request is waiting for its Reply
    bool closing = false;    // the last answer is out, then the connection ends
    bool processing = false; // inside Process: a Reply there must not start it again
    bool dropped = false;
    bool peerDone = false;            // the peer has closed its end: no more requests come
    bool wantsMore = false;           // every whole request it sent has been taken
    std::deque<std::string> outgoing; // answers not yet handed to the socket
    std::size_t outgoingAt = 0;       // of the first one, the part handed already
    std::uint64_t handed = 0;         // bytes given to Send in all
    std::uint64_t sentAtDeadline = 0; // of those, gone to the system when the deadline was set

    std::uint64_t SentToSystem() const { return handed - QueuedBytes(); }

    void OnReceive() override { server->Process(id); }
    void OnSent(int errorCode) override { server->Sent(id, errorCode); }
    void OnClose(int errorCode) override { server->PeerFinished(id, errorCode); }
  };

  struct Listener : platform::AsyncSocket {
    HttpServer::Impl* server = nullptr;
    void OnAccept() override { server->Accept(); }
  };

  HttpServerOptions options;
  Handler handler;
  Listener listener;
  bool listening = false;
  QObject context; // for the timers and posted calls; they end with the server
  std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
  std::uint64_t nextId = 1;
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  // The status line and header fields of |response|, with its blank line.
  std::string HeadText(const HttpResponse& response, bool close) const {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + HttpReason(response.status) + "\r\n";
    if (!response.contentType.empty())
      out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Date: " + HttpDate() + "\r\n";
    for (const auto& [name, value] : options.commonHeaders)
      out += name + ": " + value + "\r\n";
    for (const auto& [name, value] : response.headers)
      out += name + ": " + value + "\r\n";
    if (close)
      out += "Connection: close\r\n";
    out += "\r\n";
    return out;
  }

  static HttpResponse Plain(int status) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = std::to_string(status) + " " + HttpReason(status) + "\n";
    return r;
  }

  std::shared_ptr<Connection> Find(std::uint64_t id) const {
    auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second;
  }

  // Ends a connection. The socket still delivers what it has queued and
  // then shuts the connection in an orderly way, on its own, for a few
  // seconds at most; the server forgets it at once.
  void Drop(std::uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end())
      return;
    std::shared_ptr<Connection> c = std::move(it->second);
    connections.erase(it);
    c->dropped = true;
    c->deadline.stop();
    QObject::disconnect(&c->deadline, nullptr, nullptr, nullptr);
    c->Close();
    // Freed once the event loop turns: Drop may run inside the connection's
    // own timer or socket notification.
    QMetaObject::invokeMethod(
        &context, [c] {}, Qt::QueuedConnection);
  }

  // Sets the idle deadline afresh, from now.
  void Restart(Connection& c) {
    c.sentAtDeadline = c.SentToSystem();
    c.deadline.start(options.idleMs);
  }

  // A connection that has not completed a head in time, or whose answer has
  // not moved, ends. One whose peer has taken some of its answer since the
  // deadline was set is given another: progress counts as activity, while
  // bytes of a request do not, so a head dripped in slowly still ends here.
  void DeadlinePassed(std::uint64_t id) {
    std::shared_ptr<Connection> c = Find(id);
    if (!c)
      return;
    if (c->SentToSystem() != c->sentAtDeadline) {
      Restart(*c);
      return;
    }
    Drop(id);
  }

  // Queues an answer and, when |close|, ends the connection once it is out.
  void Send(Connection& c, std::string head, std::string body, bool close) {
    // A small answer goes out as one piece: written as two, the second
    // would wait for the peer's acknowledgement of the first.
    if (body.size() <= WritePiece) {
      head += body;
      body.clear();
    }
    c.outgoing.push_back(std::move(head));
    if (!body.empty())
      c.outgoing.push_back(std::move(body));
    if (close) {
      c.closing = true;
      c.buffer.clear();
    }
    WriteMore(c);
    // From what the system has taken now: only what it takes later is
    // progress.
    if (!c.dropped)
      Restart(c);
  }

  // Hands the queued answers to the socket a piece at a time as the peer
  // takes them; ends a closing connection once all has gone to the system.
  void WriteMore(Connection& c) {
    while (!c.outgoing.empty() && c.QueuedBytes() < WritePiece && !c.dropped) {
      const std::string& front = c.outgoing.front();
      const std::size_t n = std::min(front.size() - c.outgoingAt, WritePiece);
      if (c.Send(front.data() + c.outgoingAt, static_cast<int>(n)) != static_cast<int>(n)) {
        Drop(c.id); // the connection has failed: nothing more reaches the peer
        return;
      }
      c.handed += n;
      c.outgoingAt += n;
      if (c.outgoingAt == front.size()) {
        c.outgoing.pop_front();
        c.outgoingAt = 0;
      }
    }
    FinishIfDone(c);
  }

  // Ends a connection that is to close, or whose peer has finished and has
  // nothing left to be answered, once its answers have all gone to the
  // system. Closing earlier would leave the socket a few seconds at most
  // for the rest, however well the peer is taking it.
  void FinishIfDone(Connection& c) {
    if (c.dropped || c.busy || !c.outgoing.empty() || c.QueuedBytes() > 0)
      return;
    if (c.closing || (c.peerDone && c.wantsMore && !c.processing))
      Drop(c.id);
  }

  void Sent(std::uint64_t id, int errorCode) {
    std::shared_ptr<Connection> c = Find(id);
    if (!c)
      return;
    if (errorCode != 0) {
      Drop(id);
      return;
    }
    WriteMore(*c);
    if (!c->dropped)
      Restart(*c); // the peer is taking the answer
  }

  void PeerFinished(std::uint64_t id, int errorCode) {
    std::shared_ptr<Connection> c = Find(id);
    if (!c)
      return;
    if (errorCode != 0) { // reset: nothing can reach the peer any more
      Drop(id);
      return;
    }
    // An orderly end may be the peer shutting only its sending side after
    // its requests: those still in the buffer are answered first. (It may
    // as well have closed altogether; then the answer is lost on the way,
    // which the next write or the deadline ends.)
    c->peerDone = true;
    Process(id);
  }

  void Accept() {
    if (static_cast<int>(connections.size()) >= options.maxConnections) {
      // Refused, not queued: a short answer the system takes at once, then
      // the socket shuts the connection on its own.
      platform::AsyncSocket refusedSocket;
      if (listener.Accept(refusedSocket)) {
        const HttpResponse refused = Plain(503);
        const std::string bytes = HeadText(refused, true) + refused.body;
        refusedSocket.Send(bytes.data(), static_cast<int>(bytes.size()));
        refusedSocket.Close();
      }
      return;
    }
    auto c = std::make_shared<Connection>();
    if (!listener.Accept(*c))
      return;
    c->server = this;
    c->id = nextId++;
    // Answers are written whole: nothing gains from holding back the last
    // segment of one for the peer's acknowledgement.
    c->SetNoDelay(true);
    const std::uint64_t id = c->id;
    c->deadline.setSingleShot(true);
    QObject::connect(&c->deadline, &QTimer::timeout, &context, [this, id] { DeadlinePassed(id); });
    Restart(*c);
    connections.emplace(id, std::move(c));
  }

  void Process(std::uint64_t id) {
    std::shared_ptr<Connection> held = Find(id);
    if (!held)
      return;
    Connection& c = *held;
    if (c.busy || c.closing || c.processing)
      return;
    c.processing = true;
    std::weak_ptr<int> watch = alive;
    while (!c.busy && !c.closing && !c.dropped) {
      // Read no more than a head may hold: an endless head costs no memory.
      // What is not read waits in the socket, which stops taking more from
      // the system beyond its own limit, so a client that sends while its
      // answer is pending fills its own buffers, not ours.
      const std::size_t room = static_cast<std::size_t>(options.maxHeadBytes) + 4;
      bool drained = false; // the socket has nothing more now
      while (c.buffer.size() < room) {
        char chunk[4096];
        const int n = c.Receive(chunk, static_cast<int>(std::min(sizeof chunk, room - c.buffer.size())));
        if (n <= 0) {
          drained = true;
          break;
        }
        c.buffer.append(chunk, static_cast<std::size_t>(n));
      }
      processing::HttpRequestTaken taken =
          processing::TakeHttpRequest(c.buffer, static_cast<std::size_t>(options.maxHeadBytes));
      if (taken.outcome == processing::HttpRequestTaken::Outcome::NeedMore) {
        // Blank lines skipped may have made room for bytes the socket
        // holds already, and no notification comes again for those.
        if (!drained)
          continue;
        c.wantsMore = true;
        break;
      }
      if (taken.outcome == processing::HttpRequestTaken::Outcome::Refused) {
        Send(c, HeadText(Plain(taken.status), true), Plain(taken.status).body, true);
        break;
      }
      c.busy = true;
      c.wantsMore = false;
      bool isHead = taken.request.method == "HEAD";
      bool close = taken.closeAfter;
      handler(taken.request, [this, watch, id, isHead, close](HttpResponse response) {
        if (watch.expired())
          return;
        std::shared_ptr<Connection> heldConn = Find(id);
        if (!heldConn || !heldConn->busy)
          return;
        Connection& conn = *heldConn;
        conn.busy = false;
        std::string answerHead = HeadText(response, close);
        Send(conn, std::move(answerHead), isHead ? std::string() : std::move(response.body), close);
        if (!conn.processing && !conn.closing && !conn.dropped)
          QMetaObject::invokeMethod(
              &context, [this, id] { Process(id); }, Qt::QueuedConnection);
      });
      if (watch.expired())
        return;
    }
    c.processing = false;
    // A peer that has finished sending gets no further requests answered
    // than those it sent: the connection ends once their answers are out.
    FinishIfDone(c);
  }
};

HttpServer::HttpServer(HttpServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  impl_->listener.server = impl_.get();
}

HttpServer::~HttpServer() {
  impl_->listener.Close();
  while (!impl_->connections.empty())
    impl_->Drop(impl_->connections.begin()->first);
}

bool HttpServer::Listen(std::wstring* error) {
  // Checked here, in the words a user reads, for a name that the socket
  // would refuse with the system's words only.
  std::wstring address;
  if (!impl_->options.address.empty()) {
    QHostAddress parsed;
    if (!parsed.setAddress(QString::fromStdString(impl_->options.address))) {
      if (error)
        *error = L"\"" + QString::fromStdString(impl_->options.address).toStdWString() + L"\" is not an IP address";
      return false;
    }
    address = QString::fromStdString(impl_->options.address).toStdWString();
  }
  if (impl_->options.port < 0 || impl_->options.port > 65535) {
    if (error)
      *error = L"the port is not a TCP port (1 to 65535)";
    return false;
  }
  platform::AsyncSocket& listener = impl_->listener;
  // Connections wait in the system's queue only until the event loop turns.
  if (!listener.Create(impl_->options.port, address) || !listener.Listen(impl_->options.maxConnections + 1)) {
    if (error)
      *error = listener.ErrorText();
    listener.Close();
    return false;
  }
  impl_->listening = true;
  return true;
}

int HttpServer::Port() const { return impl_->listening ? impl_->listener.LocalPort() : 0; }

int HttpServer::OpenConnections() const { return static_cast<int>(impl_->connections.size()); }

} // namespace web
