#pragma once
// A mosquitto broker of the test's own on a free loopback port, and its
// retained messages read back with mosquitto_sub, for tests that check
// what an MQTT subscriber (Home Assistant) would see.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

#include <memory>
#include <optional>

#include "support/TestSupport.h"

namespace testsupport {

class MosquittoBroker {
public:
  // Anonymous clients, listening on 127.0.0.1 only; its files in |dir|.
  explicit MosquittoBroker(const QString& dir) : port_(PortForAnotherProgram()) {
    QString conf = QString("listener %1 127.0.0.1\nallow_anonymous true\n").arg(port_);
    // Started as root, mosquitto would switch to its own user and could not
    // read the test's private folder.
    if (::geteuid() == 0)
      conf += "user root\n";
    QFile file(dir + "/mosquitto.conf");
    if (file.open(QIODevice::WriteOnly))
      file.write(conf.toUtf8());
    file.close();
    QString program = QStandardPaths::findExecutable("mosquitto");
    if (program.isEmpty())
      program = QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/sbin", "/usr/local/sbin"});
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, {"-c", dir + "/mosquitto.conf"});
    if (!process_.waitForStarted(5000))
      return;
    for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
      if (probe.waitForConnected(100)) {
        running_ = true;
        return;
      }
      QThread::msleep(50);
    }
  }
  ~MosquittoBroker() {
    if (process_.state() == QProcess::NotRunning)
      return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  bool Running() const { return running_; }
  int Port() const { return port_; }

  // The retained message of |topic|, asked once a second for up to
  // |timeoutMs| while the event loop runs (an in-process publisher goes on
  // meanwhile); nothing when none came.
  std::optional<QByteArray> Retained(const QString& topic, int timeoutMs = 10000) {
    std::optional<QByteArray> payload;
    WaitUntil(
        [&] {
          QProcess sub;
          sub.start("mosquitto_sub", {"-h", "127.0.0.1", "-p", QString::number(port_), "-t", topic, "-C", "1",
                                      "-W", "1", "--retained-only"});
          WaitUntil([&] { return sub.state() == QProcess::NotRunning; }, 5000);
          const QByteArray out = sub.readAllStandardOutput().trimmed();
          if (sub.exitStatus() == QProcess::NormalExit && sub.exitCode() == 0 && !out.isEmpty())
            payload = out;
          return payload.has_value();
        },
        timeoutMs);
    return payload;
  }

private:
  int port_;
  bool running_ = false;
  QProcess process_;
};

} // namespace testsupport
