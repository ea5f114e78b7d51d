#pragma once
// A small HTTP server on 127.0.0.1 (a free port) for the forwarding tests:
// plain or TLS with a certificate from tests/data/tls, recording each
// request head it gets and answering as the test says.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <functional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

class LoopbackHttpServer : public QTcpServer {
public:
  enum class Behaviour {
    Answer,       // sends |answer| and closes
    Hold,         // answers only when Release() is called
    Silent,       // never answers, keeps the connection open
    CloseAtOnce,  // closes as soon as the request head is in
  };

  // |certificateName|: empty for plain HTTP, else "loopback", "wrong-name"
  // or "stray" from tests/data/tls.
  explicit LoopbackHttpServer(const std::string& certificateName = std::string()) {
    if (!certificateName.empty()) {
      certificate_ = QSslCertificate(QByteArray::fromStdString(
          testsupport::ReadTestData("tls/" + certificateName + ".pem")));
      key_ = QSslKey(QByteArray::fromStdString(testsupport::ReadTestData("tls/" + certificateName + ".key")),
                     QSsl::Rsa);
    }
    listen(QHostAddress::LocalHost, 0);
  }
  ~LoopbackHttpServer() override {
    for (QSslSocket* s : sockets_)
      delete s;
  }

  int Port() const { return serverPort(); }
  std::string Base(const char* path = "/wx") const {
    return std::string(certificate_.isNull() ? "http" : "https") + "://127.0.0.1:" + std::to_string(Port()) + path;
  }
  std::wstring WideBase(const char* path = "/wx") const {
    const std::string b = Base(path);
    return std::wstring(b.begin(), b.end());
  }

  Behaviour behaviour = Behaviour::Answer;
  QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nsuccess\n";

  // Request heads received, whole, in order of arrival, and their bodies.
  std::vector<std::string> requests;
  std::vector<std::string> bodies;
  // The request line of the n-th request.
  std::string RequestLine(std::size_t n) const { return requests.at(n).substr(0, requests.at(n).find("\r\n")); }
  int Connections() const { return connections_; }

  // Answers every held request (in order) with |answer|.
  void Release() {
    for (QSslSocket* s : held_)
      Send(s);
    held_.clear();
  }

protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket();
    sockets_.push_back(socket);
    ++connections_;
    socket->setSocketDescriptor(descriptor);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0)
        return;
      // A body of the Content-Length the head names is waited for too.
      const QByteArray head = buffer->left(end + 4);
      qsizetype length = 0;
      const qsizetype field = head.toLower().indexOf("\r\ncontent-length:");
      if (field >= 0)
        length = head.mid(field + 17, head.indexOf("\r\n", field + 2) - field - 17).trimmed().toLongLong();
      if (buffer->size() < end + 4 + length)
        return;
      requests.push_back(head.toStdString());
      bodies.push_back(buffer->mid(end + 4, length).toStdString());
      buffer->clear();
      switch (behaviour) {
      case Behaviour::Answer:
        Send(socket);
        break;
      case Behaviour::Hold:
        held_.push_back(socket);
        break;
      case Behaviour::Silent:
        break;
      case Behaviour::CloseAtOnce:
        socket->disconnectFromHost();
        break;
      }
    });
    if (!certificate_.isNull()) {
      socket->setLocalCertificate(certificate_);
      socket->setPrivateKey(key_);
      socket->startServerEncryption();
    }
  }

private:
  void Send(QSslSocket* socket) {
    socket->write(answer);
    socket->disconnectFromHost();
  }

  QSslCertificate certificate_;
  QSslKey key_;
  std::vector<QSslSocket*> sockets_;
  std::vector<QSslSocket*> held_;
  int connections_ = 0;
};

} // namespace testsupport
