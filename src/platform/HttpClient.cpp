/*
 * Sends one request over a plain or TLS socket and passes the raw bytes of the answer to the
 * handlers as they arrive, without parsing them. Send wires up the socket's signals and queues the
 * connect; the request is written once the connection, or the TLS handshake, is complete. Bytes
 * flow through Deliver, and End drains the remainder before it reports closed or failed. A handler
 * may destroy the client, so handlers run through Call, which detects this.
 */
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTcpSocket>

#include <memory>
#include <utility>

namespace platform {

namespace {

QList<QSslCertificate>& ExtraAuthorities() {
  static QList<QSslCertificate> certificates;
  return certificates;
}

std::wstring Reason(QAbstractSocket::SocketError error, const QString& text) {
  switch (error) {
  case QAbstractSocket::HostNotFoundError:
    return L"host not found";
  case QAbstractSocket::ConnectionRefusedError:
    return L"connection refused";
  case QAbstractSocket::SocketTimeoutError:
    return L"the connection timed out";
  default:
    return text.toStdWString();
  }
}

} // namespace

struct HttpClient::Impl {
  Handlers handlers;
  // A QSslSocket for https only: plain http need not load the TLS library.
  QTcpSocket* socket = nullptr;
  // Kept here because the write happens after Send has returned.
  std::string request;
  // First certificate error of the handshake, preferred over the socket's own error text.
  QString sslProblem;
  bool ended = false;
  // Cleared by the destructor, so the signal that ran a handler which
  // destroyed the client returns without touching what is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Depth of running handlers; above zero, the destructor must not delete the socket directly.
  int handlersRunning = 0;

  // Runs a handler; false when it destroyed the client.
  template <typename F> bool Call(F&& f) {
    // This local copy keeps the flag readable after the Impl is gone. On false, neither this
    // function nor its callers may touch a member again.
    const std::shared_ptr<bool> token = alive;
    ++handlersRunning;
    f();
    if (!*token)
      return false;
    --handlersRunning;
    return true;
  }

  bool Deliver() {
    // The flag is tested on each pass because a handler may run a nested event loop in which the
    // connection ends.
    while (!ended && socket->bytesAvailable() > 0) {
      const QByteArray bytes = socket->readAll();
      if (!Call([&] {
            if (handlers.received)
              handlers.received(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
          }))
        return false;
    }
    return true;
  }

  void End(bool failedEnd, const std::wstring& reason) {
    // The order matters: when Deliver returns false the Impl no longer exists, and the short
    // circuit avoids reading the flag. The second test catches an end reported while Deliver's
    // handlers ran.
    if (ended || !Deliver() || ended)
      return;
    // Set before the handler runs, so a disconnected signal that follows an error does not report
    // the end twice.
    ended = true;
    Call([&] {
      if (failedEnd) {
        if (handlers.failed)
          handlers.failed(reason);
      } else if (handlers.closed) {
        handlers.closed();
      }
    });
  }
};

HttpClient::HttpClient(Handlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::move(handlers);
}

HttpClient::~HttpClient() {
  Impl& impl = *impl_;
  const bool inHandler = impl.handlersRunning > 0;
  *impl.alive = false;
  if (impl.socket == nullptr)
    return;
  // Disconnect first, since abort can emit disconnected, which would call End on an Impl that is
  // being destroyed.
  QObject::disconnect(impl.socket, nullptr, nullptr, nullptr);
  impl.socket->abort();
  if (inHandler)
    impl.socket->deleteLater(); // Qt is still inside a signal of this socket
  else
    delete impl.socket;
}

void HttpClient::Send(const std::string& host, int port, bool tls, std::string request) {
  Impl* impl = impl_.get();
  // A client carries one request; a second Send is ignored.
  if (impl->socket != nullptr)
    return;
  impl->request = std::move(request);
  QSslSocket* tlsSocket = tls ? new QSslSocket() : nullptr;
  impl->socket = tls ? tlsSocket : new QTcpSocket();
  QTcpSocket* socket = impl->socket;

  const auto write = [impl] {
    impl->socket->write(impl->request.data(), static_cast<qint64>(impl->request.size()));
  };
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [impl] { impl->Deliver(); });
  QObject::connect(socket, &QTcpSocket::disconnected, socket, [impl] { impl->End(false, std::wstring()); });
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [impl](QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
      // The end of an answer sent with "Connection: close"; the reader
      // decides whether it came whole.
      impl->End(false, std::wstring());
      return;
    case QAbstractSocket::SslHandshakeFailedError: {
      const QString why = impl->sslProblem.isEmpty() ? impl->socket->errorString() : impl->sslProblem;
      impl->End(true, L"TLS: " + why.toStdWString());
      return;
    }
    default:
      impl->End(true, Reason(error, impl->socket->errorString()));
      return;
    }
  });

  if (tlsSocket != nullptr) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // These are added to the default authorities and do not replace them.
    if (!ExtraAuthorities().isEmpty())
      config.addCaCertificates(ExtraAuthorities());
    tlsSocket->setSslConfiguration(config);
    QObject::connect(tlsSocket, &QSslSocket::sslErrors, tlsSocket, [impl](const QList<QSslError>& errors) {
      // This only records the problem. The errors are not ignored, so the handshake still fails,
      // and the failure handler above then reports the text.
      if (!errors.isEmpty() && impl->sslProblem.isEmpty())
        impl->sslProblem = errors.first().errorString();
    });
    // Waiting for encrypted rather than connected keeps the request from being written before the
    // handshake is done.
    QObject::connect(tlsSocket, &QSslSocket::encrypted, tlsSocket, write);
  } else {
    QObject::connect(socket, &QTcpSocket::connected, socket, write);
  }
  // Connecting to an address can fail on the spot; from the event loop that
  // failure reaches the handlers after Send has returned, as promised.
  QMetaObject::invokeMethod(
      socket,
      [socket, tlsSocket, name = QString::fromStdString(host), port = static_cast<quint16>(port)] {
        // The socket is the context of this queued call, so destroying the client first drops the
        // call along with the socket.
        if (tlsSocket != nullptr)
          tlsSocket->connectToHostEncrypted(name, port);
        else
          socket->connectToHost(name, port);
      },
      Qt::QueuedConnection);
}

bool TrustCertificatesForTesting(const std::string& pem) {
  const QList<QSslCertificate> certificates =
      QSslCertificate::fromData(QByteArray::fromStdString(pem), QSsl::Pem);
  if (certificates.isEmpty())
    return false;
  // Affects connections whose Send comes later, as each takes its configuration there. Text
  // without a certificate leaves the list unchanged.
  ExtraAuthorities().append(certificates);
  return true;
}

} // namespace platform
