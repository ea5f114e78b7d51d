#include "web/HttpServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <map>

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
  static constexpr std::size_t WritePiece = 256 * 1024;

  struct Connection {
    QTcpSocket* socket = nullptr;
    QTimer deadline;
    std::string buffer;
    bool busy = false;       // a request is waiting for its Reply
    bool closing = false;    // the last answer is out, then the connection ends
    bool processing = false; // inside Process: a Reply there must not start it again
    bool dropped = false;
    std::uint64_t id = 0;
    std::deque<std::string> outgoing; // answers not yet handed to the socket
    std::size_t outgoingAt = 0;       // of the first one, the part handed already
  };

  HttpServerOptions options;
  Handler handler;
  QTcpServer server;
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

  void Drop(std::uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end())
      return;
    std::shared_ptr<Connection> c = std::move(it->second);
    connections.erase(it);
    c->dropped = true;
    c->deadline.stop();
    QObject::disconnect(c->socket, nullptr, nullptr, nullptr);
    QObject::disconnect(&c->deadline, nullptr, nullptr, nullptr);
    c->socket->abort();
    c->socket->deleteLater();
    // Freed once the event loop turns: Drop may run inside the connection's
    // own timer or socket signal.
    QTimer::singleShot(0, &server, [c] {});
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
    c.deadline.start(options.idleMs);
    if (close) {
      c.closing = true;
      c.buffer.clear();
    }
    WriteMore(c, true);
  }

  // Hands the queued answers to the socket a piece at a time as the peer
  // takes them, so a large answer (a CSV download) is held once, not also
  // whole in the socket's buffer.
  // |flush| only outside the socket's bytesWritten: Qt does not emit that
  // signal again from within itself, and a flush there could leave nothing
  // to call us back for the rest.
  void WriteMore(Connection& c, bool flush) {
    while (!c.outgoing.empty() && c.socket->bytesToWrite() < static_cast<qint64>(WritePiece)) {
      const std::string& front = c.outgoing.front();
      const std::size_t n = std::min(front.size() - c.outgoingAt, WritePiece);
      c.socket->write(front.data() + c.outgoingAt, static_cast<qint64>(n));
      c.outgoingAt += n;
      if (c.outgoingAt == front.size()) {
        c.outgoing.pop_front();
        c.outgoingAt = 0;
      }
    }
    // Handed to the system now, as far as it takes them: Qt drops what is
    // still in its own buffer when it sees the peer's end of sending.
    if (flush)
      c.socket->flush();
    if (c.closing && c.outgoing.empty() && !c.dropped)
      c.socket->disconnectFromHost();
  }

  void Accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      if (static_cast<int>(connections.size()) >= options.maxConnections) {
        // Refused, not queued: a short answer the kernel takes at once.
        const HttpResponse refused = Plain(503);
        const std::string bytes = HeadText(refused, true) + refused.body;
        socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
          socket->deleteLater();
        continue;
      }
      auto c = std::make_shared<Connection>();
      c->socket = socket;
      // Qt stops taking bytes from the system beyond this: a client that
      // sends while its answer is pending fills its own buffers, not ours.
      socket->setReadBufferSize(options.maxHeadBytes + 4);
      // Answers are written whole: nothing gains from holding back the
      // last segment of one for the peer's acknowledgement.
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      c->id = nextId++;
      std::uint64_t id = c->id;
      c->deadline.setSingleShot(true);
      QObject::connect(&c->deadline, &QTimer::timeout, socket, [this, id] { Drop(id); });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] { Process(id); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, id] { Drop(id); });
      QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this, id](QAbstractSocket::SocketError error) {
        // The peer's reset or the like. (A peer that closed only its sending
        // side gets the answers given before Qt saw that; Qt closes the
        // socket then, and a later answer cannot reach it.)
        (void)error;
        auto it = connections.find(id);
        if (it != connections.end() && it->second->socket->state() != QAbstractSocket::ConnectedState)
          Drop(id);
      });
      // Progress in taking an answer counts as activity; bytes of a request
      // do not, so a head dripped in slowly still ends at the deadline.
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, id](qint64) {
        auto it = connections.find(id);
        if (it == connections.end())
          return;
        std::shared_ptr<Connection> held = it->second;
        held->deadline.start(options.idleMs);
        WriteMore(*held, false);
      });
      c->deadline.start(options.idleMs);
      connections.emplace(id, std::move(c));
    }
  }

  void Process(std::uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end())
      return;
    std::shared_ptr<Connection> held = it->second;
    Connection& c = *held;
    if (c.busy || c.closing || c.processing)
      return;
    c.processing = true;
    std::weak_ptr<int> watch = alive;
    while (!c.busy && !c.closing && !c.dropped) {
      // Read no more than a head may hold: an endless head costs no memory.
      std::size_t room = static_cast<std::size_t>(options.maxHeadBytes) + 4;
      if (c.buffer.size() < room) {
        QByteArray more = c.socket->read(static_cast<qint64>(room - c.buffer.size()));
        c.buffer.append(more.constData(), static_cast<std::size_t>(more.size()));
      }
      processing::HttpRequestTaken taken =
          processing::TakeHttpRequest(c.buffer, static_cast<std::size_t>(options.maxHeadBytes));
      if (taken.outcome == processing::HttpRequestTaken::Outcome::NeedMore) {
        // Blank lines skipped may have made room for bytes Qt holds already,
        // and no readyRead comes again for those.
        if (c.buffer.size() < room && c.socket->bytesAvailable() > 0)
          continue;
        break;
      }
      if (taken.outcome == processing::HttpRequestTaken::Outcome::Refused) {
        Send(c, HeadText(Plain(taken.status), true), Plain(taken.status).body, true);
        break;
      }
      c.busy = true;
      bool isHead = taken.request.method == "HEAD";
      bool close = taken.closeAfter;
      handler(taken.request, [this, watch, id, isHead, close](HttpResponse response) {
        if (watch.expired())
          return;
        auto found = connections.find(id);
        if (found == connections.end() || !found->second->busy)
          return;
        std::shared_ptr<Connection> heldConn = found->second;
        Connection& conn = *heldConn;
        conn.busy = false;
        std::string answerHead = HeadText(response, close);
        Send(conn, std::move(answerHead), isHead ? std::string() : std::move(response.body), close);
        if (!conn.processing && !conn.closing && !conn.dropped)
          QTimer::singleShot(0, conn.socket, [this, id] { Process(id); });
      });
      if (watch.expired())
        return;
    }
    c.processing = false;
  }
};

HttpServer::HttpServer(HttpServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  // Connections wait in the system's queue only until the event loop turns.
  impl_->server.setMaxPendingConnections(impl_->options.maxConnections + 1);
  QObject::connect(&impl_->server, &QTcpServer::newConnection, &impl_->server, [this] { impl_->Accept(); });
}

HttpServer::~HttpServer() {
  while (!impl_->connections.empty())
    impl_->Drop(impl_->connections.begin()->first);
}

bool HttpServer::Listen(std::wstring* error) {
  QHostAddress address(QHostAddress::Any);
  if (!impl_->options.address.empty()) {
    if (!address.setAddress(QString::fromStdString(impl_->options.address))) {
      if (error)
        *error = L"\"" + QString::fromStdString(impl_->options.address).toStdWString() + L"\" is not an IP address";
      return false;
    }
  }
  if (impl_->options.port < 0 || impl_->options.port > 65535) {
    if (error)
      *error = L"the port is not a TCP port (1 to 65535)";
    return false;
  }
  if (!impl_->server.listen(address, static_cast<quint16>(impl_->options.port))) {
    if (error)
      *error = impl_->server.errorString().toStdWString();
    return false;
  }
  return true;
}

int HttpServer::Port() const { return impl_->server.isListening() ? impl_->server.serverPort() : 0; }

int HttpServer::OpenConnections() const { return static_cast<int>(impl_->connections.size()); }

} // namespace web
