#include "outbound/MqttPublisher.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include "platform/Console.h"
#include "platform/FailureCounts.h"
#include "processing/SettingsTable.h"
#include "processing/TextCodec.h"

namespace outbound {

namespace {

constexpr int KeepAliveSeconds = 60;
constexpr const char* SinkName = "mqtt";

// Our own texts, settings the user typed and the MQTT library's details, in
// lines of their own.
void Report(const std::string& line) { platform::PrintError(processing::Utf8ToWide(line)); }

// Strips spaces and tabs at both ends: " broker\t" gives "broker", and a string of blanks gives an
// empty one.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  std::size_t start = s.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : s.substr(start);
}

// "Port 70000 in [Mqtt]": how a line names the entry it is about.
std::string Entry(const processing::Setting& setting, const std::string& value) {
  return processing::WideToUtf8(setting.key) + " " + value + " in [" + processing::WideToUtf8(setting.section) + "]";
}

std::string Range(const processing::Setting& setting) {
  return std::to_string(setting.lowest) + " to " + std::to_string(setting.highest);
}

} // namespace

std::unique_ptr<UploadSink> MakeMqttPublisher(const processing::MqttEntries& entries,
                                              const processing::EcowittEntries& ecowitt) {
  namespace table = processing::settings;
  MqttSettings s;
  s.host = Trimmed(processing::WideToUtf8(entries.host));
  if (s.host.empty())
    return nullptr;

  s.port = entries.port;
  if (s.port < table::MqttPort.lowest || s.port > table::MqttPort.highest) {
    Report("MQTT: " + Entry(table::MqttPort, std::to_string(s.port)) + " is not a TCP port (" +
           Range(table::MqttPort) + "); MQTT stays off");
    return nullptr;
  }
  s.user = processing::WideToUtf8(entries.user);
  s.password = processing::WideToUtf8(entries.password);
  if (s.user.empty() && !s.password.empty())
    Report("MQTT: a " + processing::WideToUtf8(table::MqttPassword.key) + " without a " +
           processing::WideToUtf8(table::MqttUser.key) + " in [" + processing::WideToUtf8(table::MqttUser.section) +
           "] is not used");
  s.tls = entries.tls;
  s.caFile = processing::WideToUtf8(entries.caFile);

  std::string problem;
  const std::string topic = processing::WideToUtf8(entries.topic);
  s.naming.topicPrefix = processing::NormaliseTopicPrefix(topic, &problem);
  if (s.naming.topicPrefix.empty()) {
    Report("MQTT: " + Entry(table::MqttTopic, "\"" + topic + "\"") + " cannot be used: " + problem +
           "; MQTT stays off");
    return nullptr;
  }
  s.naming.discovery = entries.discovery;
  s.naming.ecowittStationId = ecowitt.stationId;
  const std::string discoveryPrefix = processing::WideToUtf8(entries.discoveryPrefix);
  s.naming.discoveryPrefix = processing::NormaliseTopicPrefix(discoveryPrefix, &problem);
  if (s.naming.discovery && s.naming.discoveryPrefix.empty()) {
    Report("MQTT: " + Entry(table::MqttDiscoveryPrefix, "\"" + discoveryPrefix + "\"") +
           " cannot be used: " + problem + "; MQTT stays off");
    return nullptr;
  }

  s.naming.expireAfterSeconds = entries.expireAfterSeconds;
  if (s.naming.expireAfterSeconds < table::MqttExpireAfter.lowest) {
    Report("MQTT: " + Entry(table::MqttExpireAfter, std::to_string(s.naming.expireAfterSeconds)) +
           " is not a number of seconds (0: never); MQTT stays off");
    return nullptr;
  }
  s.naming.legacyDiscovery = entries.legacyDiscovery;
  s.naming.originVersion = VANTREL_PROJECT_VERSION;

  platform::DeclareSink(SinkName);
  auto publisher = std::make_unique<MqttPublisher>(s);
  if (!publisher->Usable()) {
    Report(s.tls ? "MQTT: TLS cannot be set up" +
                       (s.caFile.empty() ? std::string()
                                         : " with " + processing::WideToUtf8(table::MqttCaFile.key) + " \"" + s.caFile + "\"") +
                       "; MQTT stays off"
                 : "MQTT: the MQTT client cannot be created; MQTT stays off");
    return nullptr;
  }
  return publisher;
}

namespace {

std::string Endpoint(const MqttSettings& s) {
  // A colon in the host marks an IPv6 address, which needs brackets to keep the port apart: "::1"
  // with port 1883 becomes "[::1]:1883".
  bool ipv6 = s.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port);
}

platform::MqttConnectionOptions ConnectionOptions(const MqttSettings& s) {
  platform::MqttConnectionOptions o;
  o.host = s.host;
  o.port = s.port;
  o.user = s.user;
  o.password = s.user.empty() ? std::string() : s.password;
  o.tls = s.tls;
  o.caFile = s.caFile;
  o.keepAliveSeconds = KeepAliveSeconds;
  // The broker publishes the will when the connection drops without a proper disconnect. Topic and
  // payload match what the destructor sends, so both ways of going away look the same to
  // subscribers.
  o.willTopic = processing::MqttAvailabilityTopic(s.naming);
  o.willPayload = processing::MqttOffline;
  return o;
}

} // namespace

MqttPublisher::MqttPublisher(const MqttSettings& settings)
    : session_(settings.naming, Endpoint(settings)), retry_(std::make_unique<QTimer>()), naming_(settings.naming),
      connection_(ConnectionOptions(settings),
                  {[this] { Connected(); },
                   [this](platform::MqttEnd end, const std::string& detail) { Ended(end, detail); }}) {
  // One shot per lost connection: Ended starts the timer anew each time with the delay the session
  // chose.
  retry_->setSingleShot(true);
  retry_->setTimerType(Qt::CoarseTimer);
  QObject::connect(retry_.get(), &QTimer::timeout, retry_.get(), [this] { connection_.Connect(); });
  connection_.Connect();
}

// An orderly disconnect makes the broker discard the will, so the offline state is published here
// explicitly, and retained (true) for later subscribers.
MqttPublisher::~MqttPublisher() {
  if (connection_.IsConnected())
    connection_.Publish(processing::MqttAvailabilityTopic(naming_), processing::MqttOffline, true, 0);
}

void MqttPublisher::Submit(const Upload& upload) {
  // An upload that cannot go to the broker now (it waits for the next
  // connection, or only the newest does) counts as one failure.
  const bool connected = session_.Connected();
  if (!Send(session_.OnUpload(upload.readings, upload.receivedAt)) || !connected)
    platform::CountSinkFailure(SinkName);
}

bool MqttPublisher::Send(std::vector<processing::MqttMessage> messages) {
  bool all = true;
  for (processing::MqttMessage& m : messages) {
    if (connection_.Publish(m.topic, m.payload, m.retain, m.expirySeconds))
      continue;
    all = false;
    // Gone between the decision and the hand-over: keep the latest state,
    // the configs go out again on the next connection anyway.
    if (m.keepLatest)
      session_.KeepForLater(m);
  }
  return all;
}

void MqttPublisher::Connected() {
  std::string line;
  std::vector<processing::MqttMessage> messages = session_.OnConnected(&line);
  // Message expiry exists only from MQTT 5 on, so the log line mentions its absence, but only if
  // an expiry is configured.
  if (!connection_.SpeaksMqtt5() && naming_.expireAfterSeconds > 0)
    line += " (MQTT 3.1.1: the broker keeps a silent station's last state)";
  Report(line);
  Send(std::move(messages));
}

// Translates the platform's reason into the session's own; anything without a specific counterpart
// stays Other.
void MqttPublisher::Ended(platform::MqttEnd end, const std::string& detail) {
  processing::MqttFailure failure = processing::MqttFailure::Other;
  switch (end) {
  case platform::MqttEnd::Network:
    failure = processing::MqttFailure::Network;
    break;
  case platform::MqttEnd::AuthRefused:
    failure = processing::MqttFailure::AuthRefused;
    break;
  case platform::MqttEnd::Tls:
    failure = processing::MqttFailure::Tls;
    break;
  case platform::MqttEnd::Other:
    break;
  }
  processing::MqttSession::Retry retry = session_.OnConnectionEnded(failure, detail);
  // The session may leave the line unset, in which case the retry goes ahead without a log entry.
  if (retry.line)
    Report(*retry.line);
  // A negative delay is raised to 0, which fires once control is back in the event loop. Starting
  // a timer that is already running restarts it, so at most one retry is pending.
  retry_->start(std::max(retry.delayMs, 0));
}

} // namespace outbound
