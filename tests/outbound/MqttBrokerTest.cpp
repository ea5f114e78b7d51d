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
#include <set>
#include <string>
#include <vector>

#include "outbound/MqttPublisher.h"
#include "platform/Settings.h"
#include "processing/HomeAssistantConfigCheck.h"
#include "processing/MqttPayloads.h"
#include "res/Strings.h"
#include "support/BuiltProgram.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"

namespace {

// Names the folder under XDG_CONFIG_HOME where Receiver writes vantrel.conf. It comes from the
// program's own resource constant, so the tests write where the receiver looks.
const QString Company = QString::fromWCharArray(res::CompanyKey);

// The broker and the receiver are programs of their own, told their ports
// before they start.
int FreePort() { return testsupport::PortForAnotherProgram(); }

// Waits (bounded) while running the event loop, for in-process publishers.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  return testsupport::WaitUntil(done, timeoutMs);
}

// Writes the configuration once, in the constructor, and launches nothing until Start. The same
// object can be stopped and started again on the same port, which is how a test plays a broker
// that goes away and returns.
class Broker {
public:
  // With |user| set, only that user with |password| gets in.
  Broker(const QString& dir, int port, const QString& user = {}, const QString& password = {},
         const QString& tlsFiles = {})
      : dir_(dir), port_(port) {
    QString conf = QString("listener %1 127.0.0.1\n").arg(port);
    // tlsFiles is a folder holding cert.pem and key.pem. With it the only listener speaks TLS, so
    // the plain mosquitto_sub that Subscriber runs cannot connect to such a broker.
    if (!tlsFiles.isEmpty())
      conf += QString("certfile %1/cert.pem\nkeyfile %1/key.pem\n").arg(tlsFiles);
    // Started as root, mosquitto would switch to its own user and could not
    // read the test's private folder.
    if (::geteuid() == 0)
      conf += "user root\n";
    // Anonymous access is spelled out because mosquitto may turn away clients without a login once
    // a listener is configured explicitly.
    if (user.isEmpty()) {
      conf += "allow_anonymous true\n";
    } else {
      const QString passwd = dir + "/passwd";
      QProcess make;
      // -c creates the password file and -b takes the password from the command line instead of
      // prompting, which would hang here. Waiting for the tool to finish means the file exists
      // before Start can launch a broker that reads it.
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
    // Each Start uses a new QProcess. Output of an earlier run is kept only as far as Log had
    // already moved it into log_.
    process_ = std::make_unique<QProcess>();
    // Merging the channels lets Log read a single stream, whether mosquitto writes to standard
    // output or standard error.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(Executable(), {"-c", dir_ + "/mosquitto.conf"});
    if (!process_->waitForStarted(5000))
      return false;
    // A started process is not yet a listening one, so a bare TCP connect is tried until it
    // succeeds. The pauses alone allow 100 x 50 ms = 5 s. The probe sends nothing, so it works on
    // a TLS listener and on one that wants a login as well.
    for (int i = 0; i < 100; ++i) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
      if (probe.waitForConnected(100))
        return true;
      // A broker that has already exited, over a bad configuration or a taken port for example,
      // will not start listening, so the remaining tries are dropped.
      if (process_->state() != QProcess::Running)
        return false;
      QThread::msleep(50);
    }
    return false;
  }
  // Does nothing when the broker was never started or has already ended, so the destructor can
  // call it after a test has stopped the broker itself.
  void Stop() {
    if (!process_ || process_->state() == QProcess::NotRunning)
      return;
    // SIGTERM lets mosquitto close its connections in an orderly way. SIGKILL follows only after 5
    // s, so a hung broker cannot hold up the test run.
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
    // No event loop runs in most of these tests, so the output has to be pulled in by a blocking
    // wait. That wait, up to 200 ms when nothing new arrives, also paces loops that poll the log.
    process_->waitForReadyRead(200);
    log_ += QString::fromUtf8(process_->readAll());
    return log_;
  }
  int Port() const { return port_; }

  static QString Executable() {
    QString found = QStandardPaths::findExecutable("mosquitto");
    // The daemon is often installed in an sbin folder that is not on an ordinary user's PATH, so
    // those are tried second. An empty result means it is not installed, which the fixture's SetUp
    // checks.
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
  // The flag as delivered: set on a stored copy the broker hands to a new subscription, clear on a
  // message passed on live, even if its publisher asked for it to be retained.
  bool retained = false;
  QString topic;
  QByteArray payload;
  std::optional<int> expiry; // seconds left, MQTT 5 subscribers only
};

// mosquitto_sub printing "<retained> <topic> <payload>" lines.
class Subscriber {
public:
  // With |mqtt5|, each message's expiry interval is read too.
  explicit Subscriber(int port, const QString& user = {}, const QString& password = {}, bool mqtt5 = false)
      : mqtt5_(mqtt5) {
    // The payload is printed last because it may contain spaces, while the fields before it are
    // split at the first space. One message must fit on one line, so payloads with line breaks
    // cannot be read. The three filters cover the topics used in these tests; a test with another
    // base topic needs one more.
    QStringList args = {"-h", "127.0.0.1", "-p", QString::number(port), "-F", mqtt5 ? "%r %E %t %p" : "%r %t %p",
                        "-t", "vantrel/#", "-t", "homeassistant/#", "-t", "home/#"};
    if (mqtt5)
      args << "-V" << "mqttv5";
    if (!user.isEmpty())
      args << "-u" << user << "-P" << password;
    // Only the start of the process is awaited, not its subscription. A message sent in between
    // arrives as a retained copy or, if it was not retained, is missed.
    process_.start("mosquitto_sub", args);
    process_.waitForStarted(5000);
  }
  ~Subscriber() {
    // The subscriber has nothing to hand over at the end, so it is killed at once and then reaped
    // before the QProcess is destroyed.
    process_.kill();
    process_.waitForFinished(5000);
  }

  // The first message so far or within |timeoutMs| for which |match| holds.
  std::optional<Message> WaitFor(const std::function<bool(const Message&)>& match, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
      Read();
      // The whole history is searched from the oldest message each time, so messages that came
      // before the call count too. To wait for a newer message on a topic already seen, the
      // predicate must also look at the payload or the retained flag.
      for (const Message& m : messages_)
        if (match(m))
          return m;
      // Checked after the search, so even a timeout of 0 looks through the messages once. A
      // subscriber that has exited ends the wait early.
      if (timer.elapsed() > timeoutMs || process_.state() != QProcess::Running)
        return std::nullopt;
      process_.waitForReadyRead(100);
    }
  }
  std::optional<Message> WaitForTopic(const QString& topic, int timeoutMs = 10000) {
    return WaitFor([&](const Message& m) { return m.topic == topic; }, timeoutMs);
  }
  // Does not wait: it adds what earlier waits have already brought into the process buffer. Call
  // it after a WaitFor that proves the messages of interest have arrived.
  const std::vector<Message>& Messages() {
    Read();
    return messages_;
  }

private:
  void Read() {
    buffer_ += process_.readAllStandardOutput();
    int end;
    // Only whole lines are taken. A line cut off by the pipe stays in buffer_ until its end
    // arrives with a later read.
    while ((end = buffer_.indexOf('\n')) >= 0) {
      QByteArray line = buffer_.left(end);
      buffer_.remove(0, end + 1);
      Message m;
      const int first = line.indexOf(' ');
      if (first < 0)
        continue;
      // For the line "1 vantrel/S1/state {...}", first is 1 and retained becomes true. What is
      // left starts at the topic, so second is then 16 and the payload begins at 17.
      m.retained = line.left(first) == "1";
      line.remove(0, first + 1);
      if (mqtt5_) {
        // "%E" prints nothing for a message without an expiry.
        const int space = line.indexOf(' ');
        if (space < 0)
          continue;
        // What follows the retained flag is "3 vantrel/S1/state ..." with an expiry, giving space
        // = 1 and expiry 3. Without one it is " vantrel/..." with a leading space, giving space =
        // 0 and expiry left unset, which is different from an expiry of 0.
        if (space > 0)
          m.expiry = line.left(space).toInt();
        line.remove(0, space + 1);
      }
      const int second = line.indexOf(' ');
      if (second < 0)
        continue;
      m.topic = QString::fromUtf8(line.left(second));
      m.payload = line.mid(second + 1);
      messages_.push_back(std::move(m));
    }
  }
  bool mqtt5_;
  QProcess process_;
  QByteArray buffer_;
  std::vector<Message> messages_;
};

// The real receiver, headless, with its own settings file.
class Receiver {
public:
  // Returns once the receiver reports its listening port, or after about 20 s without it. Port()
  // then stays 0, which tests check before they upload.
  Receiver(const QString& dir, const QString& mqttSection) {
    const QString config = dir + "/config";
    QDir().mkpath(config + "/" + Company);
    QFile file(config + "/" + Company + "/vantrel.conf");
    // The caller's lines come last so that they fall into the [Mqtt] section. They are plain
    // key=value lines, each ending in a line break.
    if (file.open(QIODevice::WriteOnly))
      file.write(QString("[Vantrel]\nDefaultPort=%1\nDefaultPath=%2/out.json\nDefaultRate=5\n\n[Mqtt]\n%3")
                     .arg(FreePort())
                     .arg(dir)
                     .arg(mqttSection)
                     .toUtf8());
    // Closing flushes the settings to disk before the receiver starts and reads them.
    file.close();
    QDir().mkpath(dir + "/runtime");
    // The XDG runtime folder is required to be accessible to its owner only; Qt complains about
    // one with wider permissions.
    QFile::setPermissions(dir + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders are moved into the test's folder, so the receiver neither reads nor
    // changes the settings of whoever runs the tests. The rest of the environment is passed on
    // unchanged.
    env.insert("HOME", dir);
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_RUNTIME_DIR", dir + "/runtime");
    // The offscreen platform plugin lets the Qt program run on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    // The command is a list: the first entry is the program and the rest are arguments that go
    // before any of its own.
    const QStringList command = testsupport::BuiltProgramCommand(VANTREL_BINARY);
    process_.start(command.first(), command.mid(1));
    process_.waitForStarted(10000);
    // This must match the wording of the receiver's own log line, which is in Catalan. If that
    // text changes, no port is found and the tests that check Port() stop there.
    const QRegularExpression listening("Escoltant en el port (\\d+)");
    if (WaitForStderr([&](const QString& err) { return listening.match(err).hasMatch(); }, 20000))
      port_ = listening.match(stderr_).captured(1).toInt();
  }
  // SIGTERM gives the receiver 5 s to leave in its own way. Tests that need the last will call
  // Kill instead, and this then finds the process already ended.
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
  // Returns the whole error output since the start, not just the new part. Tests rely on this when
  // they count how often a line was logged.
  QString Stderr() {
    stderr_ += QString::fromUtf8(process_.readAllStandardError());
    return stderr_;
  }
  bool WaitForStderr(const std::function<bool(const QString&)>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition sees the accumulated text, so a line logged before the call satisfies it at
    // once. To wait for a second occurrence, count the occurrences in the condition.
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
    return Send("GET /weatherstation/updateweatherstation.php?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // A whole request as a station sends it (an Ecowitt POST, say).
  QByteArray Send(const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
    if (!socket.waitForConnected(5000))
      return {};
    socket.write(request);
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

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void. A malformed
// payload is therefore recorded as a failure and the caller goes on with an empty object.
QJsonObject ParseObject(const QByteArray& payload) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
  EXPECT_TRUE(doc.isObject()) << payload.toStdString();
  return doc.object();
}

// PASSWORD and PASSKEY have values that appear nowhere else, so a test can search messages and
// logs for them. There is no dew point or model field, and the tests check that neither is made
// up.
const QByteArray Query = "ID=KTEST1&PASSWORD=hunter2&PASSKEY=ABC123&tempf=70.5&humidity=56&baromin=29.92"
                         "&windspeedmph=5.0&dailyrainin=0.12&yearlyrainin=16.82&UV=3&dateutc=2024-01-31%2012:00:00"
                         "&softwaretype=EasyWeather%20V1.6&action=updateraw";

class MqttBrokerTest : public ::testing::Test {
protected:
  // A failed ASSERT in SetUp keeps the test body from running, so a missing mosquitto gives one
  // clear message.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_FALSE(Broker::Executable().isEmpty()) << "mosquitto is not installed (scripts/install-deps)";
  }
  // Brokers and receivers in a test each need a name of their own here, since they write fixed
  // file names into their folder.
  QString Dir(const char* name) {
    const QString d = dir_.path() + "/" + name;
    QDir().mkpath(d);
    return d;
  }
  // Belongs to the fixture, so it outlives the brokers and receivers local to a test body: those
  // have stopped before their folders are removed.
  QTemporaryDir dir_;
};

// A GET to the page; the body of a 200 answer, else empty.
QByteArray PageGet(int port, const QByteArray& path) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  if (!socket.waitForConnected(5000))
    return {};
  socket.write("GET " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  QByteArray answer;
  while (socket.waitForReadyRead(5000))
    answer += socket.readAll();
  answer += socket.readAll();
  const qsizetype body = answer.indexOf("\r\n\r\n");
  return answer.startsWith("HTTP/1.1 200 ") && body >= 0 ? answer.mid(body + 4) : QByteArray();
}

// The values of |name| in an /api/history answer that are not null.
int ValuesIn(const QByteArray& history, const char* name) {
  int values = 0;
  for (const QJsonValue& v : QJsonDocument::fromJson(history).object()[name].toArray())
    values += v.isNull() ? 0 : 1;
  return values;
}

// An Ecowitt gateway's POST carries no ID: [Ecowitt] StationId names it, and
// every consumer names it alike (the page's /api/current once named the
// gateway's model while the history kept the setting, so a history asked
// for the station /api/current named was empty).
TEST_F(MqttBrokerTest, TheEcowittStationIdNamesTheGatewayInMqttTheHistoryAndThePage) {
  Broker broker(Dir("broker"), FreePort());
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  const int page = FreePort();
  Receiver receiver(Dir("receiver"), QString("Host=127.0.0.1\nPort=%1\n\n[Ecowitt]\nStationId=garden\n\n"
                                             "[Web]\nPort=%2\nAddress=127.0.0.1\n")
                                         .arg(broker.Port())
                                         .arg(page));
  ASSERT_NE(receiver.Port(), 0) << receiver.Stderr().toStdString();
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to 127.0.0.1:")) << receiver.Stderr().toStdString();
  ASSERT_TRUE(receiver.WaitForLine("Page: http://127.0.0.1:")) << receiver.Stderr().toStdString();
  const std::string post = testsupport::ReadFileBytes(std::string(VANTREL_TEST_DATA) + "/ecowitt-gw2000a-3.3.1.txt");
  ASSERT_FALSE(receiver.Send(QByteArray::fromStdString(post)).isEmpty());

  Subscriber subscriber(broker.Port());
  std::optional<Message> state = subscriber.WaitForTopic("vantrel/garden/state");
  ASSERT_TRUE(state.has_value()) << "no state under the setting's name";
  EXPECT_TRUE(ParseObject(state->payload)["temperature"].isDouble()) << state->payload.toStdString();
  std::optional<Message> config = subscriber.WaitForTopic("homeassistant/sensor/vantrel_garden/temperature/config");
  ASSERT_TRUE(config.has_value());
  const QJsonObject device = ParseObject(config->payload)["device"].toObject();
  EXPECT_EQ(device["name"].toString().toStdString(), "Weather station garden");
  EXPECT_EQ(device["model"].toString().toStdString(), "GW2000A") << "the model still says what the gateway is";

  const QByteArray current = PageGet(page, "/api/current");
  EXPECT_EQ(QJsonDocument::fromJson(current).object()["station"].toString().toStdString(), "garden") << current.toStdString();

  // The row is written a moment after the reply.
  QByteArray garden;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        garden = PageGet(page, "/api/history?station=garden&names=temperature&points=10");
        return ValuesIn(garden, "temperature") > 0;
      },
      10000))
      << garden.toStdString();
  EXPECT_EQ(ValuesIn(PageGet(page, "/api/history?station=GW2000A&names=temperature&points=10"), "temperature"), 0);
  const QByteArray csv = PageGet(page, "/api/history.csv?station=garden");
  EXPECT_TRUE(csv.contains(",garden,")) << csv.toStdString();
  EXPECT_FALSE(PageGet(page, "/api/history.csv").contains("GW2000A")) << "no row under the model";
}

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
  const QStringList readings = {"temperature", "humidity", "pressure", "wind_speed", "rain_day", "rain_year", "uv",
                                "feels_like", "heat_index"};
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
  EXPECT_DOUBLE_EQ(s["feels_like"].toDouble(), 21);
  EXPECT_EQ(s.size(), 10);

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
    EXPECT_EQ(device["sw_version"].toString(), "EasyWeather V1.6");
    EXPECT_FALSE(device.contains("model"));
    EXPECT_FALSE(device.contains("manufacturer"));
    EXPECT_EQ(c["origin"].toObject()["name"].toString(), "Vantrel");
    EXPECT_FALSE(c["origin"].toObject().contains("url")) << "the project has no address to name";
    EXPECT_EQ(c["expire_after"].toInt(), 600);
  }
  // The time of the last upload, which never expires.
  std::optional<Message> last = subscriber.WaitForTopic("homeassistant/sensor/vantrel_KTEST1/last_upload/config");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(ParseObject(last->payload)["device_class"].toString(), "timestamp");
  EXPECT_FALSE(ParseObject(last->payload).contains("expire_after"));
  EXPECT_EQ(ParseObject(last->payload)["state_topic"].toString(), "vantrel/KTEST1/last_upload");
  std::optional<Message> lastTime = subscriber.WaitForTopic("vantrel/KTEST1/last_upload");
  ASSERT_TRUE(lastTime.has_value());
  EXPECT_TRUE(lastTime->retained);
  EXPECT_EQ(lastTime->payload, "2024-01-31T12:00:00Z");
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

// The whole program: a correction and a glitch in one upload reach the
// retained state corrected and left out; a refused entry is named at start.
TEST_F(MqttBrokerTest, TheStateHoldsCorrectedValuesAndLeavesAGlitchOut) {
  Broker broker(Dir("broker"), FreePort());
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  Receiver receiver(Dir("receiver"), QString("Host=127.0.0.1\nPort=%1\n\n[Calibrate]\ntemperature=-0.8\n"
                                             "humidity=1,03*x\n\n[Quality]\npressure=1000..1100\n")
                                         .arg(broker.Port()));
  ASSERT_NE(receiver.Port(), 0) << receiver.Stderr().toStdString();
  EXPECT_TRUE(receiver.Stderr().contains("Vantrel: [Calibrate] humidity=1,03*x: not a number; ignored\n"))
      << receiver.Stderr().toStdString();
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to 127.0.0.1:")) << receiver.Stderr().toStdString();

  EXPECT_EQ(receiver.Upload("ID=KTEST1&tempf=70.5&humidity=255&baromin=29.92&winddir=361&windspeedmph=5.0").size(), 87);
  {
    Subscriber early(broker.Port());
    ASSERT_TRUE(early.WaitForTopic("vantrel/KTEST1/state").has_value());
  }
  Subscriber subscriber(broker.Port());
  std::optional<Message> state = subscriber.WaitForTopic("vantrel/KTEST1/state");
  ASSERT_TRUE(state.has_value());
  const QJsonObject s = ParseObject(state->payload);
  EXPECT_DOUBLE_EQ(s["temperature"].toDouble(), 20.6) << state->payload.toStdString(); // 21.39 - 0.8
  EXPECT_DOUBLE_EQ(s["pressure"].toDouble(), 1013.2);
  EXPECT_DOUBLE_EQ(s["wind_speed"].toDouble(), 8);
  for (const char* leftOut : {"humidity", "wind_direction", "feels_like", "heat_index"})
    EXPECT_FALSE(s.contains(leftOut)) << leftOut << " in " << state->payload.toStdString();
  EXPECT_TRUE(receiver.WaitForLine("Vantrel: humidity 255.0 from KTEST1 left out (outside 0..100)"))
      << receiver.Stderr().toStdString();
}

TEST_F(MqttBrokerTest, BrokerAbsentAtStartThenStartedThenLostAndBack) {
  // The port is fixed in advance because the receiver must be told it before the broker exists.
  const int port = FreePort();
  Broker broker(Dir("broker"), port);
  Receiver receiver(Dir("receiver"), QString("Host=127.0.0.1\nPort=%1\nTopic=home/weather\n").arg(port));
  ASSERT_NE(receiver.Port(), 0) << receiver.Stderr().toStdString();
  ASSERT_TRUE(receiver.WaitForLine("MQTT: cannot connect to 127.0.0.1:")) << receiver.Stderr().toStdString();

  // Uploads are answered while the broker is away; the latest one waits.
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=50").size(), 87);
  // 50 °F is 10 °C and 59 °F is 15 °C, so the 15 expected below shows that the later upload
  // replaced the one waiting.
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=59").size(), 87);

  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  // Retries at 1, 2, 4, 8 s intervals: connected within about 16 s.
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to", 30000)) << receiver.Stderr().toStdString();
  // Several attempts fail before the broker is up, yet the failure is logged once.
  EXPECT_EQ(receiver.Stderr().count("cannot connect"), 1) << receiver.Stderr().toStdString();
  {
    Subscriber subscriber(port);
    std::optional<Message> waited = subscriber.WaitForTopic("home/weather/S1/state");
    ASSERT_TRUE(waited.has_value()) << receiver.Stderr().toStdString() << broker.Log().toStdString();
    EXPECT_DOUBLE_EQ(ParseObject(waited->payload)["temperature"].toDouble(), 15);
    EXPECT_TRUE(subscriber.WaitForTopic("homeassistant/sensor/vantrel_S1/temperature/config").has_value());

    // The next upload goes straight through.
    EXPECT_EQ(receiver.Upload("ID=S1&tempf=68").size(), 87);
    // This subscriber was there before the upload, so the new state comes live, without the
    // retained flag. That and the value, 68 °F = 20 °C, tell it from the earlier state in the
    // history.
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
  // Sent while the broker is down: 77 °F = 25 °C is the value that must turn up after the
  // reconnect.
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=77").size(), 87);
  ASSERT_TRUE(broker.Start());
  // The first "connected to" line is still in the accumulated output, so a plain WaitForLine would
  // return at once. Only a count of two shows the reconnect.
  ASSERT_TRUE(receiver.WaitForStderr([](const QString& e) { return e.count("MQTT: connected to") == 2; }, 30000))
      << receiver.Stderr().toStdString();
  // The restarted broker begins with no retained messages, so whatever this subscriber receives
  // was sent after the reconnect.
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
    // The inner scope ends this receiver before the one with the right password starts, so its
    // refusals do not mix with the second half.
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
    // Three refusals are the first one, which was logged, and two silent retries. Log() waits
    // briefly when there is nothing new, which keeps the uploads from running in a tight loop.
    while (broker.Log().count("not authorised") < 3 && timer.elapsed() < 20000) {
      ++sent;
      answered += receiver.Upload("ID=S1&tempf=50").size() == 87 ? 1 : 0;
    }
    EXPECT_GE(broker.Log().count("not authorised"), 3) << broker.Log().toStdString();
    EXPECT_EQ(answered, sent);
    const QString err = receiver.Stderr();
    // Later refusals must add no line, and a line of any other kind starting with "MQTT:" would
    // fail here as well.
    EXPECT_EQ(err.count("MQTT:"), 1) << err.toStdString();
    EXPECT_FALSE(err.contains("wrong-pass"));
  }
  Receiver receiver(Dir("right"),
                    QString("Host=127.0.0.1\nPort=%1\nUser=station\nPassword=right-pass\n").arg(broker.Port()));
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to")) << receiver.Stderr().toStdString();
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=50").size(), 87);
  // This broker refuses anonymous clients, so the subscriber has to log in too.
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
  // -nodes leaves the key unencrypted, so the broker does not ask for a passphrase. The address is
  // given as a subjectAltName of type IP because a client that connects to an IP address checks it
  // there, not in the common name.
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", certs + "/key.pem", "-out",
                            certs + "/cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(openssl.waitForFinished(30000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

  Broker tlsBroker(Dir("tls"), FreePort(), {}, {}, certs);
  ASSERT_TRUE(tlsBroker.Start()) << tlsBroker.Log().toStdString();
  {
    // The certificate is self-signed, so the same file serves as the CA the receiver verifies it
    // against.
    Receiver receiver(Dir("good"), QString("Host=127.0.0.1\nPort=%1\nTls=1\nCaFile=%2/cert.pem\n")
                                       .arg(tlsBroker.Port())
                                       .arg(certs));
    ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to")) << receiver.Stderr().toStdString();
  }

  Broker plain(Dir("plain"), FreePort());
  ASSERT_TRUE(plain.Start());
  // The receiver opens with a TLS handshake that a plain MQTT listener does not understand. The
  // failure must be reported as a TLS one, not as an absent broker.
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
TEST(MqttSettingsTest, NothingWithoutAHostOrWithSettingsThatCannotWork) {
  testsupport::StderrCapture errors;
  const processing::EcowittEntries ecowitt;
  processing::MqttEntries s;
  EXPECT_EQ(outbound::MakeMqttPublisher(s, ecowitt), nullptr);
  s.host = L"  ";
  EXPECT_EQ(outbound::MakeMqttPublisher(s, ecowitt), nullptr);
  EXPECT_EQ(errors.Text(), "") << "no host: nothing to say";
  s.host = L"127.0.0.1";
  s.port = 70000;
  EXPECT_EQ(outbound::MakeMqttPublisher(s, ecowitt), nullptr);
  s.port = 1883;
  s.topic = L"a/#";
  EXPECT_EQ(outbound::MakeMqttPublisher(s, ecowitt), nullptr);
  s.topic = L"vantrel";
  s.tls = true;
  s.caFile = L"/nonexistent/jos\u00e9/ca.pem";
  EXPECT_EQ(outbound::MakeMqttPublisher(s, ecowitt), nullptr);
  s.tls = false;
  s.expireAfterSeconds = -1;
  EXPECT_EQ(outbound::MakeMqttPublisher(s, ecowitt), nullptr);
  s.expireAfterSeconds = 0;
  EXPECT_NE(outbound::MakeMqttPublisher(s, ecowitt), nullptr);
  // One line each, naming the entry and its section as the file has them.
  const std::vector<std::string> lines = errors.Lines();
  ASSERT_EQ(lines.size(), 4u) << errors.Text();
  EXPECT_EQ(lines[0], "MQTT: Port 70000 in [Mqtt] is not a TCP port (1 to 65535); MQTT stays off");
  EXPECT_EQ(lines[1].rfind("MQTT: Topic \"a/#\" in [Mqtt] cannot be used: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "MQTT: TLS cannot be set up with CaFile \"/nonexistent/jos\xC3\xA9/ca.pem\"; MQTT stays off");
  EXPECT_EQ(lines[3], "MQTT: ExpireAfter -1 in [Mqtt] is not a number of seconds (0: never); MQTT stays off");
}

TEST_F(MqttBrokerTest, LeavingOnPurposeSaysOfflineWithoutWaitingForTheWill) {
  Broker broker(Dir("broker"), FreePort());
  ASSERT_TRUE(broker.Start());
  // Subscribed before the publisher exists, so it can follow the availability from "online" to
  // "offline".
  Subscriber subscriber(broker.Port());
  outbound::MqttSettings settings;
  settings.host = "127.0.0.1";
  settings.port = broker.Port();
  {
    outbound::MqttPublisher publisher(settings);
    std::optional<Message> online;
    ASSERT_TRUE(WaitFor(
        [&] {
          // The inner timeout is 0 because the publisher lives in this process and needs the event
          // loop, which the outer WaitFor runs between calls. A long blocking wait here would hold
          // the publisher up.
          online = subscriber.WaitFor(
              [](const Message& m) { return m.topic == "vantrel/availability" && m.payload == "online"; }, 0);
          return online.has_value();
        },
        10000));
    outbound::Upload upload;
    upload.readings = {{L"ID", L"P1"}, {L"humidity", L"40"}};
    // The readings have no dateutc, so the time in the state comes from this moment, which is
    // 2024-01-31T12:00:00Z.
    upload.receivedAt = 1706702400;
    publisher.Submit(upload);
    ASSERT_TRUE(WaitFor([&] { return subscriber.WaitForTopic("vantrel/P1/state", 0).has_value(); }, 10000));
    // Compared byte for byte: compact JSON with the number unquoted and without the station ID.
    EXPECT_EQ(subscriber.WaitForTopic("vantrel/P1/state", 0)->payload,
              "{\"humidity\":40,\"time\":\"2024-01-31T12:00:00Z\"}");
  }
  // The publisher was destroyed at the end of the block. A broker discards the last will after an
  // orderly disconnect, so "offline" has to be sent by the publisher itself.
  EXPECT_TRUE(subscriber
                  .WaitFor([](const Message& m) { return m.topic == "vantrel/availability" && m.payload == "offline"; })
                  .has_value());
}

// An upload with a field for every reading Vantrel publishes.
QByteArray FullQuery(const QByteArray& id) {
  QByteArray query = "ID=" + id + "&PASSWORD=hunter2&softwaretype=EasyWeather%20V1.6&model=WS2900"
                     "&dateutc=2024-01-31%2012:00:00&tempf=70&humidity=50&indoortempf=70&dewptf=50"
                     "&windchillf=60&indoorhumidity=40&baromin=30&windspeedmph=3&windgustmph=5&winddir=90"
                     "&rainin=0&dailyrainin=0.1&weeklyrainin=0.2&monthlyrainin=0.3&yearlyrainin=4"
                     "&solarradiation=100&UV=2&absbaromin=29.5";
  for (const processing::MqttReading& r : processing::MqttReadings()) {
    // The readings above keep their values; every other one gets its field.
    if (r.parameters.empty() || query.contains("&" + QString::fromStdWString(r.parameters.front()).toUtf8() + "="))
      continue;
    const char* value = r.kind == processing::MqttValueKind::Timestamp ? "1706702400"
                        : r.kind == processing::MqttValueKind::Flag    ? "1"
                                                                       : "3";
    query += "&" + QString::fromStdWString(r.parameters.front()).toUtf8() + "=" + value;
  }
  return query;
}

bool IsConfig(const Message& m) { return m.topic.endsWith("/config"); }

// Two stations whose IDs once gave the same topics: each has its own
// device, configs and state, and every config is one Home Assistant takes.
TEST_F(MqttBrokerTest, TwoStationsStayApartAndEveryConfigPassesTheChecker) {
  Broker broker(Dir("broker"), FreePort());
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  Receiver receiver(Dir("receiver"), QString("Host=127.0.0.1\nPort=%1\n").arg(broker.Port()));
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to 127.0.0.1:")) << receiver.Stderr().toStdString();
  // Connected before the uploads, and kept for the whole test so that one history holds the
  // configs of both stations.
  Subscriber subscriber(broker.Port());

  EXPECT_EQ(receiver.Upload(FullQuery("my.station%201")).size(), 87);
  EXPECT_EQ(receiver.Upload("ID=my_station_1&tempf=50&softwaretype=Other%20FW").size(), 87);

  // Characters other than letters and digits become an underscore and their hex code: "." is _2E,
  // a space _20 and "_" itself _5F. Because the underscore is escaped too, "my.station 1" and
  // "my_station_1" cannot end up with the same topic.
  std::optional<Message> first = subscriber.WaitForTopic("vantrel/my_2Estation_201/state");
  std::optional<Message> second = subscriber.WaitForTopic("vantrel/my_5Fstation_5F1/state");
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_DOUBLE_EQ(ParseObject(first->payload)["temperature"].toDouble(), 21.1);
  EXPECT_DOUBLE_EQ(ParseObject(second->payload)["temperature"].toDouble(), 10);
  // The first upload carried a humidity and the second did not, so a value here would have leaked
  // from the other station.
  EXPECT_FALSE(ParseObject(second->payload).contains("humidity"));

  // Every config of the first station, then the second's two.
  const int expected = static_cast<int>(processing::MqttReadings().size()) + 2;
  ASSERT_TRUE(subscriber
                  .WaitFor(
                      [&](const Message&) {
                        int configs = 0;
                        for (const Message& m : subscriber.Messages())
                          configs += IsConfig(m) ? 1 : 0;
                        return configs >= expected;
                      },
                      20000)
                  .has_value());

  std::set<QString> uniqueIds;
  for (const Message& m : subscriber.Messages()) {
    if (!IsConfig(m))
      continue;
    const hacheck::Verdict v = hacheck::CheckDiscoveryConfig(m.topic.toStdString(), m.payload.toStdString());
    std::string problems;
    for (const std::string& p : v.problems)
      problems += "\n  " + p;
    EXPECT_TRUE(v.problems.empty()) << m.topic.toStdString() << problems;
    // insert reports false for an ID already in the set, so two configs sharing one fail here.
    // Home Assistant would ignore the second of two such entities.
    EXPECT_TRUE(uniqueIds.insert(QString::fromStdString(v.uniqueId)).second) << v.uniqueId;
    const QJsonObject c = ParseObject(m.payload);
    const QJsonObject device = c["device"].toObject();
    if (m.topic.contains("/vantrel_my_2Estation_201/")) {
      EXPECT_TRUE(c["state_topic"].toString().startsWith("vantrel/my_2Estation_201/"));
      EXPECT_EQ(device["identifiers"].toArray().at(0).toString(), "vantrel_my_2Estation_201");
      // The name shown to people keeps the ID as the station sent it; only topics and identifiers
      // use the escaped form.
      EXPECT_EQ(device["name"].toString(), "Weather station my.station 1");
      EXPECT_EQ(device["model"].toString(), "WS2900");
      EXPECT_EQ(device["sw_version"].toString(), "EasyWeather V1.6");
    } else {
      // The configs must belong to one of the two stations, so one under any other device ID fails
      // here.
      EXPECT_TRUE(m.topic.contains("/vantrel_my_5Fstation_5F1/")) << m.topic.toStdString();
      EXPECT_TRUE(c["state_topic"].toString().startsWith("vantrel/my_5Fstation_5F1/"));
      EXPECT_EQ(device["identifiers"].toArray().at(0).toString(), "vantrel_my_5Fstation_5F1");
      EXPECT_EQ(device["sw_version"].toString(), "Other FW");
      EXPECT_FALSE(device.contains("model"));
    }
  }
  // The second station sent a temperature only: its configs are that and
  // the time of its last upload.
  EXPECT_TRUE(subscriber.WaitForTopic("homeassistant/sensor/vantrel_my_5Fstation_5F1/last_upload/config", 0));
  // Absence can only be shown by waiting, so this allows 300 ms for a config that should not come.
  EXPECT_FALSE(subscriber.WaitForTopic("homeassistant/sensor/vantrel_my_5Fstation_5F1/humidity/config", 300));
  for (const Message& m : subscriber.Messages())
    EXPECT_FALSE(m.payload.contains("hunter2")) << m.topic.toStdString();
}

// Over MQTT 5 the broker drops the retained state once it is as old as
// ExpireAfter, so a Home Assistant that starts later is not shown a silent
// station's old readings; the configs stay.
TEST_F(MqttBrokerTest, OverMqtt5TheRetainedStateExpiresAndTheConfigsStay) {
  Broker broker(Dir("broker"), FreePort());
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  // Three seconds is short enough for the state to expire within the test.
  Receiver receiver(Dir("receiver"), QString("Host=127.0.0.1\nPort=%1\nExpireAfter=3\n").arg(broker.Port()));
  ASSERT_TRUE(receiver.WaitForLine("MQTT: connected to 127.0.0.1:")) << receiver.Stderr().toStdString();
  EXPECT_FALSE(receiver.Stderr().contains("3.1.1")) << receiver.Stderr().toStdString();
  {
    // Only an MQTT 5 subscriber is told the remaining lifetime of a message.
    Subscriber live(broker.Port(), {}, {}, true);
    EXPECT_EQ(receiver.Upload("ID=S1&tempf=50").size(), 87);
    std::optional<Message> state = live.WaitForTopic("vantrel/S1/state");
    ASSERT_TRUE(state.has_value());
    ASSERT_TRUE(state->expiry.has_value()) << "no message expiry on the state";
    // The broker passes on the time left in whole seconds, so part of the three may already be
    // gone.
    EXPECT_GE(*state->expiry, 1);
    EXPECT_LE(*state->expiry, 3);
    std::optional<Message> config = live.WaitForTopic("homeassistant/sensor/vantrel_S1/temperature/config");
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->expiry.has_value());
    EXPECT_EQ(ParseObject(config->payload)["expire_after"].toInt(), 3);
  }
  // A newcomer gets the retained state at first, and none once it expired.
  bool gone = testsupport::WaitUntil(
      [&] {
        // Each poll subscribes anew, because retained copies are handed out only on subscription.
        // The config is awaited first: once it has arrived the subscription works, so a state
        // still missing 300 ms later is really gone and not merely late.
        Subscriber newcomer(broker.Port());
        if (!newcomer.WaitForTopic("homeassistant/sensor/vantrel_S1/temperature/config", 5000))
          return false;
        return !newcomer.WaitForTopic("vantrel/S1/state", 300).has_value();
      },
      15000);
  EXPECT_TRUE(gone) << "the retained state outlived its expiry";
  // What stays: the configs, the receiver's availability, and when the
  // station was last heard.
  Subscriber after(broker.Port(), {}, {}, true);
  EXPECT_TRUE(after.WaitForTopic("homeassistant/sensor/vantrel_S1/last_upload/config").has_value());
  EXPECT_TRUE(after.WaitForTopic("vantrel/availability").has_value());
  std::optional<Message> lastTime = after.WaitForTopic("vantrel/S1/last_upload");
  ASSERT_TRUE(lastTime.has_value());
  // No expiry on this one, so Home Assistant can still show when a silent station was last heard.
  EXPECT_FALSE(lastTime->expiry.has_value());
}

// A broker of MQTT 3.1.1 only, played by the test: it refuses an MQTT 5
// CONNECT the way such a broker does (CONNACK 1, then it closes), accepts
// 3.1.1 and acknowledges the PUBLISH packets, which it keeps.
class Mqtt311Broker {
public:
  // Port 0 lets the system choose a free one. The socket listens from here on, so nothing else can
  // take the port before the receiver is told it.
  Mqtt311Broker() { server_.listen(QHostAddress::LocalHost, 0); }
  int Port() const { return server_.serverPort(); }

  struct Publish {
    QString topic;
    QByteArray payload;
  };
  // Serves until |done| holds or |timeoutMs| pass.
  bool Serve(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // Everything happens on the test's own thread, so this broker answers only inside Serve.
    // Between calls, new connections and data wait in the system's buffers.
    while (!done()) {
      if (timer.elapsed() > timeoutMs)
        return false;
      if (server_.waitForNewConnection(20)) {
        while (QTcpSocket* s = server_.nextPendingConnection())
          clients_.push_back({std::unique_ptr<QTcpSocket>(s), {}});
      }
      for (Client& c : clients_) {
        // Closed clients stay in the list and are skipped. The connection refused for speaking
        // MQTT 5 is one of them.
        if (!c.socket || c.socket->state() != QAbstractSocket::ConnectedState)
          continue;
        c.socket->waitForReadyRead(20);
        c.buffer += c.socket->readAll();
        // TCP keeps no packet boundaries, so one read may bring several packets or part of one.
        // Whole ones are handled until only an incomplete rest remains.
        while (Packet(c)) {
        }
      }
    }
    return true;
  }

  std::vector<int> versions;   // protocol level of each CONNECT
  std::vector<Publish> received;

private:
  struct Client {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray buffer;
  };
  // One whole packet from the buffer, answered; false when none is whole.
  bool Packet(Client& c) {
    const QByteArray& b = c.buffer;
    // The smallest MQTT packet is two bytes, the type and a length of zero.
    if (b.size() < 2)
      return false;
    int length = 0, shift = 0, at = 1;
    while (true) {
      if (at >= b.size())
        return false;
      const unsigned char byte = static_cast<unsigned char>(b[at++]);
      // The length is sent seven bits to a byte, lowest first, with the top bit meaning that
      // another byte follows. For C1 02 this is 0x41 + (2 << 7) = 65 + 256 = 321, and at ends up
      // as 3, the start of the body.
      length |= (byte & 0x7F) << shift;
      shift += 7;
      if (!(byte & 0x80))
        break;
    }
    // Nothing has been removed yet, so an incomplete packet is parsed again from its start when
    // more data arrives.
    if (b.size() < at + length)
      return false;
    const unsigned char type = static_cast<unsigned char>(b[0]);
    // b refers to the client's buffer itself, so the type and a copy of the body are taken before
    // the packet is removed from it.
    const QByteArray body = b.mid(at, length);
    c.buffer.remove(0, at + length);
    if ((type >> 4) == 1) { // CONNECT: 00 04 "MQTT" level ...
      // The level follows the two length bytes and the four letters of the protocol name, at index
      // 6. It is 4 for MQTT 3.1.1 and 5 for MQTT 5; -1 marks a body too short to hold it.
      const int level = body.size() > 6 ? static_cast<unsigned char>(body[6]) : -1;
      versions.push_back(level);
      if (level == 4) {
        c.socket->write(QByteArray::fromHex("20020000"));
      } else {
        // Return code 1 means an unacceptable protocol version. It is flushed before the close so
        // that the receiver sees the reason and not just a lost connection.
        c.socket->write(QByteArray::fromHex("20020001"));
        c.socket->flush();
        c.socket->disconnectFromHost();
      }
    } else if ((type >> 4) == 3) { // PUBLISH
      const int topicLength = (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1]);
      // The QoS is in bits 1 and 2 of the first byte: for 0x33, a retained PUBLISH, (0x33 >> 1) &
      // 3 = 1.
      const int qos = (type >> 1) & 3;
      const QString topic = QString::fromUtf8(body.mid(2, topicLength));
      int payloadAt = 2 + topicLength;
      if (qos > 0) {
        // With a QoS above 0 a two-byte packet identifier sits between topic and payload, and the
        // PUBACK repeats it. For the 16-character topic "vantrel/S1/state" the payload then starts
        // at 2 + 16 + 2 = 20 instead of 18.
        c.socket->write(QByteArray::fromHex("4002") + body.mid(payloadAt, 2));
        payloadAt += 2;
      }
      received.push_back({topic, body.mid(payloadAt)});
    } else if ((type >> 4) == 12) { // PINGREQ
      c.socket->write(QByteArray::fromHex("d000"));
    }
    c.socket->flush();
    return true;
  }

  QTcpServer server_;
  // Declared after server_ and so destroyed first. The sockets are children of the server, which
  // would otherwise delete them before their unique_ptrs did.
  std::vector<Client> clients_;
};

TEST_F(MqttBrokerTest, ABrokerOfMqtt311IsSpokenToInMqtt311WithoutAFailureLine) {
  Mqtt311Broker broker;
  ASSERT_NE(broker.Port(), 0);
  Receiver receiver(Dir("receiver"), QString("Host=127.0.0.1\nPort=%1\n").arg(broker.Port()));
  ASSERT_NE(receiver.Port(), 0) << receiver.Stderr().toStdString();
  // The receiver's lines are read in short waits between the broker's turns.
  ASSERT_TRUE(broker.Serve([&] { return receiver.WaitForLine("MQTT: connected to", 10); }, 20000))
      << receiver.Stderr().toStdString();
  // MQTT 5 is tried first and 3.1.1 after the refusal, in exactly two connections.
  EXPECT_EQ(broker.versions, (std::vector<int>{5, 4}));
  EXPECT_TRUE(receiver.Stderr().contains("(MQTT 3.1.1: the broker keeps a silent station's last state)"))
      << receiver.Stderr().toStdString();
  // The refused MQTT 5 attempt must leave no line of its own; only the successful connection is
  // reported.
  EXPECT_EQ(receiver.Stderr().count("MQTT:"), 1) << receiver.Stderr().toStdString();

  // The broker is not being served at this moment, so the full reply shows that uploads do not
  // wait for it.
  EXPECT_EQ(receiver.Upload("ID=S1&tempf=50").size(), 87);
  // The pointer leads into a vector that grows while the broker serves, so it is looked up afresh
  // for each use and not kept.
  auto state = [&]() -> const Mqtt311Broker::Publish* {
    for (const Mqtt311Broker::Publish& p : broker.received)
      if (p.topic == "vantrel/S1/state")
        return &p;
    return nullptr;
  };
  ASSERT_TRUE(broker.Serve([&] { return state() != nullptr; }, 10000));
  // A 3.1.1 PUBLISH: the payload follows the packet identifier directly,
  // with no MQTT 5 properties before it.
  EXPECT_DOUBLE_EQ(ParseObject(state()->payload)["temperature"].toDouble(), 10);
}

} // namespace
