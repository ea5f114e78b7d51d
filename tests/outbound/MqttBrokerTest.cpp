// The MQTT publisher against a real mosquitto broker that each test starts
// on a free loopback port, with mosquitto_sub as the subscriber, and mostly
// with the real receiver binary as the publisher: what a user's broker and
// Home Assistant would see.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outbound/MqttPublisher.h"
#include "platform/Settings.h"
#include "res/Strings.h"
#include "support/TestSupport.h"

namespace {

const QString Company = QString::fromWCharArray(res::CompanyKey);

// The broker and the receiver are programs of their own, told their ports
// before they start.
int FreePort() { return testsupport::PortForAnotherProgram(); }

// Waits (bounded) while running the event loop, for in-process publishers.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  return testsupport::WaitUntil(done, timeoutMs);
}

class Broker {
public:
  // With |user| set, only that user with |password| gets in.
  Broker(const QString& dir, int port, const QString& user = {}, const QString& password = {},
         const QString& tlsFiles = {})
      : dir_(dir), port_(port) {
    QString conf = QString("listener %1 127.0.0.1\n").arg(port);
    if (!tlsFiles.isEmpty())
      conf += QString("certfile %1/cert.pem\nkeyfile %1/key.pem\n").arg(tlsFiles);
    // Started as root, mosquitto would switch to its own user and could not
    // read the test's private folder.
    if (::geteuid() == 0)
      conf += "user root\n";
    if (user.isEmpty()) {
      conf += "allow_anonymous true\n";
    } else {
      const QString passwd = dir + "/passwd";
      QProcess make;
      make.start("mosquitto_passwd", {"-c", "-b", passwd, user, password});
      make.waitForFinished(10000);
      conf += "allow_anonymous false\npassword_file " + passwd + "\n";
    }
    QFile file(dir + "/mosquitto.conf");
    if (file.open(QIODevice::WriteOnly))
      file.write(conf.toUtf8());
  }
  ~Broker() { Stop(); }

  bool Start() {
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(Executable(), {"-c", dir_ + "/mosquitto.conf"});
    if (!process_->waitForStarted(5000))
      return false;
    for (int i = 0; i < 100; ++i) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
      if (probe.waitForConnected(100))
        return true;
      if (process_->state() != QProcess::Running)
        return false;
      QThread::msleep(50);
    }
    return false;
  }
  void Stop() {
    if (!process_ || process_->state() == QProcess::NotRunning)
      return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  // Everything it has logged so far.
  QString Log() {
    if (!process_)
      return log_;
    process_->waitForReadyRead(200);
    log_ += QString::fromUtf8(process_->readAll());
    return log_;
  }
  int Port() const { return port_; }

  static QString Executable() {
    QString found = QStandardPaths::findExecutable("mosquitto");
    if (found.isEmpty())
      found = QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/sbin", "/usr/local/sbin"});
    return found;
  }

private:
  QString dir_;
  int port_;
  std::unique_ptr<QProcess> process_;
  QString log_;
};

struct Message {
  bool retained = false;
  QString topic;
  QByteArray payload;
};

// mosquitto_sub printing "<retained> <topic> <payload>" lines.
class Subscriber {
public:
  explicit Subscriber(int port, const QString& user = {}, const QString& password = {}) {
    QStringList args = {"-h", "127.0.0.1", "-p", QString::number(port), "-F", "%r %t %p",
                        "-t", "vantrel/#", "-t", "homeassistant/#", "-t", "home/#"};
    if (!user.isEmpty())
      args << "-u" << user << "-P" << password;
    process_.start("mosquitto_sub", args);
    process_.waitForStarted(5000);
  }
  ~Subscriber() {
    process_.kill();
    process_.waitForFinished(5000);
  }

  // The first message so far or within |timeoutMs| for which |match| holds.
  std::optional<Message> WaitFor(const std::function<bool(const Message&)>& match, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
      Read();
      for (const Message& m : messages_)
        if (match(m))
          return m;
      if (timer.elapsed() > timeoutMs || process_.state() != QProcess::Running)
        return std::nullopt;
      process_.waitForReadyRead(100);
    }
  }
  std::optional<Message> WaitForTopic(const QString& topic, int timeoutMs = 10000) {
    return WaitFor([&](const Message& m) { return m.topic == topic; }, timeoutMs);
  }
  const std::vector<Message>& Messages() {
    Read();
    return messages_;
  }

private:
  void Read() {
    buffer_ += process_.readAllStandardOutput();
    int end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
      const QByteArray line = buffer_.left(end);
      buffer_.remove(0, end + 1);
      const int first = line.indexOf(' ');
      const int second = line.indexOf(' ', first + 1);
      if (first < 0 || second < 0)
        continue;
      messages_.push_back({line.left(first) == "1", QString::fromUtf8(line.mid(first + 1, second - first - 1)),
                           line.mid(second + 1)});
    }
  }
  QProcess process_;
  QByteArray buffer_;
  std::vector<Message> messages_;
};

// The real receiver, headless, with its own settings file.
class Receiver {
public:
  Receiver(const QString& dir, const QString& mqttSection) {
    const QString config = dir + "/config";
    QDir().mkpath(config + "/" + Company);
    QFile file(config + "/" + Company + "/vantrel.conf");
    if (file.open(QIODevice::WriteOnly))
      file.write(QString("[Vantrel]\nDefaultPort=%1\nDefaultPath=%2/out.json\nDefaultRate=5\n\n[Mqtt]\n%3")
                     .arg(FreePort())
                     .arg(dir)
                     .arg(mqttSection)
                     .toUtf8());
    file.close();
    QDir().mkpath(dir + "/runtime");
    QFile::setPermissions(dir + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir);
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_RUNTIME_DIR", dir + "/runtime");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    process_.start(VANTREL_BINARY, {});
    process_.waitForStarted(10000);
    const QRegularExpression listening("Escoltant en el port (\\d+)");
    if (WaitForStderr([&](const QString& err) { return listening.match(err).hasMatch(); }, 20000))
      port_ = listening.match(stderr_).captured(1).toInt();
  }
  ~Receiver() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000))
        Kill();
    }
  }

  int Port() const { return port_; }
  void Kill() {
    process_.kill(); // SIGKILL: no goodbye to the broker
    process_.waitForFinished(5000);
  }
  QString Stderr() {
    stderr_ += QString::fromUtf8(process_.readAllStandardError());
    return stderr_;
  }
  bool WaitForStderr(const std::function<bool(const QString&)>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done(Stderr())) {
      if (timer.elapsed() > timeoutMs || process_.state() != QProcess::Running)
        return done(Stderr());
      process_.waitForReadyRead(100);
    }
    return true;
  }
  bool WaitForLine(const QString& part, int timeoutMs = 20000) {
    return WaitForStderr([&](const QString& err) { return err.contains(part); }, timeoutMs);
  }

  // One upload on a fresh connection; the reply's bytes.
  QByteArray Upload(const QByteArray& query) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
    if (!socket.waitForConnected(5000))
      return {};
    socket.write("GET /weatherstation/updateweatherstation.php?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n");
    socket.flush();
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (reply.size() < 87 && timer.elapsed() < 5000) {
      socket.waitForReadyRead(100);
      reply += socket.readAll();
    }
    return reply;
  }

private:
  QProcess process_;
  QString stderr_;
  int port_ = 0;
};

QJsonObject ParseObject(const QByteArray& payload) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
  EXPECT_TRUE(doc.isObject()) << payload.toStdString();
  return doc.object();
}

const QByteArray Query = "ID=KTEST1&PASSWORD=hunter2&PASSKEY=ABC123&tempf=70.5&humidity=56&baromin=29.92"
                         "&windspeedmph=5.0&dailyrainin=0.12&yearlyrainin=16.82&UV=3&dateutc=2024-01-31%2012:00:00"
                         "&softwaretype=EasyWeather%20V1.6&action=updateraw";

class MqttBrokerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_FALSE(Broker::Executable().isEmpty()) << "mosquitto is not installed (scripts/install-deps)";
  }
  QString Dir(const char* name) {
    const QString d = dir_.path() + "/" + name;
    QDir().mkpath(d);
    return d;
  }
  QTemporaryDir dir_;
};

TEST_F(MqttBrokerTest, RetainedStateAndDiscoveryAfterAnUploadAndTheLastWillWhenKilled) {
  Broker broker(Dir("broker"), FreePort());
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  Receiver receiver(Dir("receiver"), QString("Host=127.0.0.1\nPort=%1\n").arg(broker.Port()));
  ASSERT_NE(receiver.Port(), 0) << receiver.Stderr().toStdString();
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to 127.0.0.1:")) << receiver.Stderr().toStdString();

  EXPECT_EQ(receiver.Upload(Query).size(), 87);

  // The publishing follows the reply, so it may still be on its way: wait
  // until the broker has passed every message on once, then subscribe
  // afresh, when only retained copies can arrive.
  const QStringList readings = {"temperature", "humidity", "pressure", "wind_speed", "rain_day", "rain_year", "uv"};
  {
    Subscriber early(broker.Port());
    ASSERT_TRUE(early.WaitForTopic("vantrel/KTEST1/state").has_value());
    for (const QString& reading : readings)
      ASSERT_TRUE(early.WaitForTopic("homeassistant/sensor/vantrel_KTEST1/" + reading + "/config").has_value());
  }
  Subscriber subscriber(broker.Port());
  std::optional<Message> state = subscriber.WaitForTopic("vantrel/KTEST1/state");
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->retained);
  const QJsonObject s = ParseObject(state->payload);
  EXPECT_TRUE(s["temperature"].isDouble());
  EXPECT_DOUBLE_EQ(s["temperature"].toDouble(), 21.4);
  EXPECT_DOUBLE_EQ(s["humidity"].toDouble(), 56);
  EXPECT_DOUBLE_EQ(s["pressure"].toDouble(), 1013.2);
  EXPECT_DOUBLE_EQ(s["wind_speed"].toDouble(), 8);
  EXPECT_DOUBLE_EQ(s["rain_day"].toDouble(), 3.05);
  EXPECT_DOUBLE_EQ(s["rain_year"].toDouble(), 427.23);
  EXPECT_DOUBLE_EQ(s["uv"].toDouble(), 3);
  EXPECT_EQ(s["time"].toString(), "2024-01-31T12:00:00Z");
  EXPECT_EQ(s.size(), 8);

  std::optional<Message> online = subscriber.WaitForTopic("vantrel/availability");
  ASSERT_TRUE(online.has_value());
  EXPECT_TRUE(online->retained);
  EXPECT_EQ(online->payload, "online");

  // One config per reading the upload carried, each a full sensor entry.
  for (const QString& reading : readings) {
    const QString topic = "homeassistant/sensor/vantrel_KTEST1/" + reading + "/config";
    std::optional<Message> config = subscriber.WaitForTopic(topic);
    ASSERT_TRUE(config.has_value()) << topic.toStdString();
    EXPECT_TRUE(config->retained);
    const QJsonObject c = ParseObject(config->payload);
    EXPECT_FALSE(c["name"].toString().isEmpty());
    EXPECT_EQ(c["unique_id"].toString(), "vantrel_KTEST1_" + reading);
    EXPECT_EQ(c["state_topic"].toString(), "vantrel/KTEST1/state");
    EXPECT_EQ(c["value_template"].toString(), "{{ value_json." + reading + " | default(none) }}");
    EXPECT_EQ(c["state_class"].toString(), reading.startsWith("rain_") ? "total_increasing" : "measurement");
    if (reading != "uv") {
      EXPECT_FALSE(c["device_class"].toString().isEmpty()) << topic.toStdString();
      EXPECT_FALSE(c["unit_of_measurement"].toString().isEmpty()) << topic.toStdString();
    }
    const QJsonObject availability = c["availability"].toArray().at(0).toObject();
    EXPECT_EQ(availability["topic"].toString(), "vantrel/availability");
    EXPECT_EQ(availability["payload_not_available"].toString(), "offline");
    const QJsonObject device = c["device"].toObject();
    EXPECT_EQ(device["identifiers"].toArray().at(0).toString(), "vantrel_KTEST1");
    EXPECT_EQ(device["model"].toString(), "EasyWeather V1.6");
    EXPECT_FALSE(device.contains("manufacturer"));
  }
  EXPECT_EQ(ParseObject(subscriber.WaitForTopic("homeassistant/sensor/vantrel_KTEST1/temperature/config")->payload)
                ["unit_of_measurement"]
                    .toString(),
            QString::fromUtf8("\xC2\xB0" "C"));
  // Readings the upload lacked are not announced.
  EXPECT_FALSE(subscriber.WaitForTopic("homeassistant/sensor/vantrel_KTEST1/dew_point/config", 300).has_value());

  // Killed without a goodbye: the broker publishes the last will.
  receiver.Kill();
  std::optional<Message> offline = subscriber.WaitFor(
      [](const Message& m) { return m.topic == "vantrel/availability" && m.payload == "offline"; });
  EXPECT_TRUE(offline.has_value());

  for (const Message& m : subscriber.Messages()) {
    EXPECT_FALSE(m.payload.contains("hunter2")) << m.topic.toStdString();
    EXPECT_FALSE(m.payload.contains("ABC123")) << m.topic.toStdString();
  }
  EXPECT_FALSE(receiver.Stderr().contains("hunter2"));
}

TEST_F(MqttBrokerTest, BrokerAbsentAtStartThenStartedThenLostAndBack) {
  const int port = FreePort();
  Broker broker(Dir("broker"), port);
  Receiver receiver(Dir("receiver"), QString("Host=127.0.0.1\nPort=%1\nTopic=home/weather\n").arg(port));
  ASSERT_NE(receiver.Port(), 0) << receiver.Stderr().toStdString();
  ASSERT_TRUE(receiver.WaitForLine("MQTT: cannot connect to 127.0.0.1:")) << receiver.Stderr().toStdString();

  // Uploads are answered while the broker is away; the latest one waits.
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=50").size(), 87);
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=59").size(), 87);

  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  // Retries at 1, 2, 4, 8 s intervals: connected within about 16 s.
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to", 30000)) << receiver.Stderr().toStdString();
  EXPECT_EQ(receiver.Stderr().count("cannot connect"), 1) << receiver.Stderr().toStdString();
  {
    Subscriber subscriber(port);
    std::optional<Message> waited = subscriber.WaitForTopic("home/weather/S1/state");
    ASSERT_TRUE(waited.has_value()) << receiver.Stderr().toStdString() << broker.Log().toStdString();
    EXPECT_DOUBLE_EQ(ParseObject(waited->payload)["temperature"].toDouble(), 15);
    EXPECT_TRUE(subscriber.WaitForTopic("homeassistant/sensor/vantrel_S1/temperature/config").has_value());

    // The next upload goes straight through.
    EXPECT_EQ(receiver.Upload("ID=S1&tempf=68").size(), 87);
    EXPECT_TRUE(subscriber
                    .WaitFor([](const Message& m) {
                      return m.topic == "home/weather/S1/state" && !m.retained &&
                             m.payload.contains("\"temperature\":20");
                    })
                    .has_value());
  }

  // The broker goes away and comes back (without its retained messages):
  // one line each way, and the configs and availability are sent again.
  broker.Stop();
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connection to 127.0.0.1:")) << receiver.Stderr().toStdString();
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=77").size(), 87);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(receiver.WaitForStderr([](const QString& e) { return e.count("MQTT: connected to") == 2; }, 30000))
      << receiver.Stderr().toStdString();
  Subscriber again(port);
  EXPECT_TRUE(again.WaitForTopic("homeassistant/sensor/vantrel_S1/temperature/config").has_value());
  std::optional<Message> online = again.WaitForTopic("home/weather/availability");
  ASSERT_TRUE(online.has_value());
  EXPECT_EQ(online->payload, "online");
  std::optional<Message> latest = again.WaitForTopic("home/weather/S1/state");
  ASSERT_TRUE(latest.has_value());
  EXPECT_DOUBLE_EQ(ParseObject(latest->payload)["temperature"].toDouble(), 25);
  EXPECT_EQ(receiver.Stderr().count("MQTT: connection to"), 1) << receiver.Stderr().toStdString();
}

TEST_F(MqttBrokerTest, WrongPasswordGivesOneLineAndUploadsGoOnThenTheRightOneGetsIn) {
  Broker broker(Dir("broker"), FreePort(), "station", "right-pass");
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  {
    Receiver receiver(Dir("wrong"),
                      QString("Host=127.0.0.1\nPort=%1\nUser=station\nPassword=wrong-pass\n").arg(broker.Port()));
    ASSERT_NE(receiver.Port(), 0) << receiver.Stderr().toStdString();
    ASSERT_TRUE(receiver.WaitForLine("refused the user name or password")) << receiver.Stderr().toStdString();
    // Attempts go on (at 1 s, then 2 s) while uploads are answered: every
    // upload until the broker has turned the login away twice more.
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    int answered = 0;
    while (broker.Log().count("not authorised") < 3 && timer.elapsed() < 20000) {
      ++sent;
      answered += receiver.Upload("ID=S1&tempf=50").size() == 87 ? 1 : 0;
    }
    EXPECT_GE(broker.Log().count("not authorised"), 3) << broker.Log().toStdString();
    EXPECT_EQ(answered, sent);
    const QString err = receiver.Stderr();
    EXPECT_EQ(err.count("MQTT:"), 1) << err.toStdString();
    EXPECT_FALSE(err.contains("wrong-pass"));
  }
  Receiver receiver(Dir("right"),
                    QString("Host=127.0.0.1\nPort=%1\nUser=station\nPassword=right-pass\n").arg(broker.Port()));
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to")) << receiver.Stderr().toStdString();
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=50").size(), 87);
  Subscriber subscriber(broker.Port(), "station", "right-pass");
  std::optional<Message> state = subscriber.WaitForTopic("vantrel/S1/state");
  ASSERT_TRUE(state.has_value());
  EXPECT_DOUBLE_EQ(ParseObject(state->payload)["temperature"].toDouble(), 10);
  EXPECT_FALSE(receiver.Stderr().contains("right-pass"));
}

TEST_F(MqttBrokerTest, TlsWithTheBrokersCaConnectsAndAPlainListenerIsOneTlsFailure) {
  // A self-signed certificate for 127.0.0.1 that is its own CA.
  const QString certs = Dir("certs");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", certs + "/key.pem", "-out",
                            certs + "/cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(openssl.waitForFinished(30000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

  Broker tlsBroker(Dir("tls"), FreePort(), {}, {}, certs);
  ASSERT_TRUE(tlsBroker.Start()) << tlsBroker.Log().toStdString();
  {
    Receiver receiver(Dir("good"), QString("Host=127.0.0.1\nPort=%1\nTls=1\nCaFile=%2/cert.pem\n")
                                       .arg(tlsBroker.Port())
                                       .arg(certs));
    ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to")) << receiver.Stderr().toStdString();
  }

  Broker plain(Dir("plain"), FreePort());
  ASSERT_TRUE(plain.Start());
  Receiver receiver(Dir("bad"), QString("Host=127.0.0.1\nPort=%1\nTls=1\nCaFile=%2/cert.pem\n")
                                    .arg(plain.Port())
                                    .arg(certs));
  ASSERT_TRUE(receiver.WaitForLine("MQTT: TLS failure with 127.0.0.1:")) << receiver.Stderr().toStdString();
  // The next attempt fails the same way, silently.
  QElapsedTimer timer;
  timer.start();
  while (plain.Log().count("New connection") < 2 && timer.elapsed() < 10000)
    QThread::msleep(50);
  EXPECT_GE(plain.Log().count("New connection"), 2) << plain.Log().toStdString();
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=50").size(), 87);
  EXPECT_EQ(receiver.Stderr().count("MQTT:"), 1) << receiver.Stderr().toStdString();
}

// In-process: the factory and a clean goodbye.
class MqttSettingsTest : public ::testing::Test {
protected:
  void SetUp() override { testsupport::ClearSettings(); }
  void TearDown() override { testsupport::ClearSettings(); }
};

TEST_F(MqttSettingsTest, NothingWithoutAHostOrWithSettingsThatCannotWork) {
  EXPECT_EQ(outbound::MakeMqttPublisher(), nullptr);
  platform::WriteProfileString(L"Mqtt", L"Host", L"  ");
  EXPECT_EQ(outbound::MakeMqttPublisher(), nullptr);
  platform::WriteProfileString(L"Mqtt", L"Host", L"127.0.0.1");
  platform::WriteProfileInt(L"Mqtt", L"Port", 70000);
  EXPECT_EQ(outbound::MakeMqttPublisher(), nullptr);
  platform::WriteProfileInt(L"Mqtt", L"Port", 1883);
  platform::WriteProfileString(L"Mqtt", L"Topic", L"a/#");
  EXPECT_EQ(outbound::MakeMqttPublisher(), nullptr);
  platform::WriteProfileString(L"Mqtt", L"Topic", L"vantrel");
  platform::WriteProfileInt(L"Mqtt", L"Tls", 1);
  platform::WriteProfileString(L"Mqtt", L"CaFile", L"/nonexistent/ca.pem");
  EXPECT_EQ(outbound::MakeMqttPublisher(), nullptr);
  platform::WriteProfileInt(L"Mqtt", L"Tls", 0);
  EXPECT_NE(outbound::MakeMqttPublisher(), nullptr);
}

TEST_F(MqttBrokerTest, LeavingOnPurposeSaysOfflineWithoutWaitingForTheWill) {
  Broker broker(Dir("broker"), FreePort());
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker.Port());
  outbound::MqttSettings settings;
  settings.host = "127.0.0.1";
  settings.port = broker.Port();
  {
    outbound::MqttPublisher publisher(settings);
    std::optional<Message> online;
    ASSERT_TRUE(WaitFor(
        [&] {
          online = subscriber.WaitFor(
              [](const Message& m) { return m.topic == "vantrel/availability" && m.payload == "online"; }, 0);
          return online.has_value();
        },
        10000));
    outbound::Upload upload;
    upload.readings = {{L"ID", L"P1"}, {L"humidity", L"40"}};
    upload.receivedAt = 1706702400;
    publisher.Submit(upload);
    ASSERT_TRUE(WaitFor([&] { return subscriber.WaitForTopic("vantrel/P1/state", 0).has_value(); }, 10000));
    EXPECT_EQ(subscriber.WaitForTopic("vantrel/P1/state", 0)->payload,
              "{\"humidity\":40,\"time\":\"2024-01-31T12:00:00Z\"}");
  }
  EXPECT_TRUE(subscriber
                  .WaitFor([](const Message& m) { return m.topic == "vantrel/availability" && m.payload == "offline"; })
                  .has_value());
}

} // namespace
