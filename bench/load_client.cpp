// A loopback load client for the receiver: one upload per connection, as
// stations do. Reports uploads per second and latency percentiles.
//
//   load_client --port 8585 [--uploads 2000] [--request file] [--host 127.0.0.1]
//
// Latency runs from the start of the connect to the last byte of the
// 87-byte reply. The client closes its end after each reply; the receiver
// closes the earlier connection when the next one arrives.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StationRequest.h"

namespace {

constexpr int ReplyBytes = 87;
constexpr int TimeoutMs = 5000;

double Percentile(std::vector<double> sorted, double p) {
  if (sorted.empty())
    return 0;
  const std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
  return sorted[index];
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString host = QStringLiteral("127.0.0.1");
  int port = 0;
  int uploads = 2000;
  QByteArray request(bench::StationRequest);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--port")
      port = std::atoi(argv[i + 1]);
    else if (option == "--uploads")
      uploads = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--host")
      host = QString::fromLocal8Bit(argv[i + 1]);
    else if (option == "--request") {
      QFile file(QString::fromLocal8Bit(argv[i + 1]));
      if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[i + 1]);
        return 2;
      }
      request = file.readAll();
    }
  }
  if (port < 1 || port > 65535) {
    std::fprintf(stderr, "usage: load_client --port N [--uploads N] [--request file] [--host A]\n");
    return 2;
  }

  std::vector<double> latenciesMs;
  latenciesMs.reserve(static_cast<std::size_t>(uploads));
  int failures = 0;
  QElapsedTimer total;
  total.start();
  for (int i = 0; i < uploads; ++i) {
    QElapsedTimer one;
    one.start();
    QTcpSocket socket;
    socket.connectToHost(host, static_cast<quint16>(port));
    if (!socket.waitForConnected(TimeoutMs)) {
      ++failures;
      continue;
    }
    socket.write(request);
    QByteArray reply;
    while (reply.size() < ReplyBytes && socket.waitForReadyRead(TimeoutMs))
      reply += socket.readAll();
    if (reply.size() != ReplyBytes || !reply.startsWith("\nHTTP/1.1 200 OK")) {
      ++failures;
      continue;
    }
    latenciesMs.push_back(static_cast<double>(one.nsecsElapsed()) / 1e6);
    socket.disconnectFromHost();
  }
  const double seconds = static_cast<double>(total.nsecsElapsed()) / 1e9;
  std::sort(latenciesMs.begin(), latenciesMs.end());
  std::printf("uploads %d  answered %zu  failed %d\n", uploads, latenciesMs.size(), failures);
  std::printf("uploads/s %.1f\n", static_cast<double>(latenciesMs.size()) / seconds);
  std::printf("latency ms  p50 %.3f  p99 %.3f  max %.3f\n", Percentile(latenciesMs, 0.50),
              Percentile(latenciesMs, 0.99), latenciesMs.empty() ? 0.0 : latenciesMs.back());
  return failures == 0 ? 0 : 1;
}
