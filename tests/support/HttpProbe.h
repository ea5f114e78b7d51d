#pragma once
// A client for the page's server in the tests: one loopback connection
// that sends bytes as the test says and gathers what comes back, with the
// answers split into status, headers and body.

#include <QTcpSocket>

#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

struct HttpAnswerSeen {
  int status = 0;
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
};

class HttpProbe {
public:
  explicit HttpProbe(int port) : socket_(std::make_unique<QTcpSocket>()) {
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, socket_.get(),
                     [this] { received_ += socket_->readAll().toStdString(); });
    QObject::connect(socket_.get(), &QTcpSocket::disconnected, socket_.get(), [this] { closed_ = true; });
    socket_->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    WaitUntil([this] { return socket_->state() == QAbstractSocket::ConnectedState || closed_; }, 5000);
  }

  bool Connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }
  void Send(const std::string& bytes) {
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_->flush();
  }
  // Waits until the server has closed the connection.
  bool WaitClosed(int timeoutMs = 5000) {
    return WaitUntil([this] { return closed_ || socket_->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
  }
  // Goes away with a reset rather than an orderly end, as a client whose
  // system has dropped the connection does.
  void Reset() {
    const linger abortive{1, 0};
    ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    socket_->abort();
  }
  bool Closed() const { return closed_ || socket_->state() == QAbstractSocket::UnconnectedState; }
  // Waits for |count| whole answers.
  std::vector<HttpAnswerSeen> Answers(std::size_t count, int timeoutMs = 5000) {
    std::vector<HttpAnswerSeen> answers;
    WaitUntil([&] {
      answers = Parse();
      return answers.size() >= count || Closed();
    }, timeoutMs);
    answers = Parse();
    return answers;
  }
  // Sends one request and waits for its answer (a HEAD answer has no body).
  HttpAnswerSeen Get(const std::string& target, const std::string& method = "GET") {
    std::size_t before = Parse().size();
    while (heads_.size() < before)
      heads_.push_back(false);
    heads_.push_back(method == "HEAD");
    Send(method + " " + target + " HTTP/1.1\r\nHost: test\r\n\r\n");
    std::vector<HttpAnswerSeen> all = Answers(before + 1);
    return all.size() > before ? all[before] : HttpAnswerSeen{};
  }
  const std::string& Received() const { return received_; }

private:
  std::vector<HttpAnswerSeen> Parse() const {
    std::vector<HttpAnswerSeen> out;
    std::size_t pos = 0;
    while (true) {
      std::size_t end = received_.find("\r\n\r\n", pos);
      if (end == std::string::npos)
        break;
      HttpAnswerSeen a;
      std::string headText = received_.substr(pos, end - pos);
      std::size_t sp = headText.find(' ');
      if (sp == std::string::npos)
        break;
      a.status = std::atoi(headText.c_str() + sp + 1);
      std::size_t line = headText.find("\r\n");
      while (line != std::string::npos) {
        std::size_t next = headText.find("\r\n", line + 2);
        std::string h = headText.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
        std::size_t colon = h.find(':');
        if (colon != std::string::npos) {
          std::string name = h.substr(0, colon);
          for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          a.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
        }
        line = next;
      }
      std::size_t length = a.headers.count("content-length") ? std::stoul(a.headers["content-length"]) : 0;
      if (out.size() < heads_.size() && heads_[out.size()])
        length = 0;
      if (received_.size() < end + 4 + length)
        break;
      a.body = received_.substr(end + 4, length);
      pos = end + 4 + length;
      out.push_back(std::move(a));
    }
    return out;
  }

  std::unique_ptr<QTcpSocket> socket_;
  std::string received_;
  bool closed_ = false;
  std::vector<bool> heads_; // per answer: the request was a HEAD
};

} // namespace testsupport
