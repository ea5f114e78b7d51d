/*
 * Publishes uploads to an MQTT broker set up in the [Mqtt] settings. MakeMqttPublisher checks the
 * settings and returns a publisher, or null when MQTT stays off. The publisher ties two members
 * together: session_ decides which messages to send, what to log and how long to wait, while
 * connection_ does the network work. Uploads and new connections both yield messages that go
 * through Send; a lost connection starts retry_, whose timeout connects again.
 */
#include "outbound/MqttPublisher.h"

#include <QString>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "platform/Console.h"
#include "platform/Settings.h"

namespace outbound {

namespace {

constexpr const wchar_t* Section = L"Mqtt";
constexpr int KeepAliveSeconds = 60;
// Where a Home Assistant user finds out what announced the entities.
constexpr const char* ProjectUrl = "https://github.com/vantrel/vantrel";

// Our own texts, settings the user typed and the MQTT library's details, in
// lines of their own.
void Report(const std::string& line) {
  // The length is passed along, so the text need not end at a zero byte.
  platform::PrintError(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toStdWString());
}

std::string Entry(const wchar_t* name, const wchar_t* fallback) {
  return processing::WideToUtf8(platform::GetProfileString(Section, name, fallback));
}

// Strips spaces and tabs at both ends: " broker\t" gives "broker", and a string of blanks gives an
// empty one.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  std::size_t start = s.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : s.substr(start);
}

} // namespace

std::unique_ptr<UploadSink> MakeMqttPublisher() {
  MqttSettings s;
  s.host = Trimmed(Entry(L"Host", L""));
  // Host is the switch for MQTT: empty or blank, it returns null without a message, while the
  // unusable values further down are reported.
  if (s.host.empty())
    return nullptr;

  s.port = platform::GetProfileInt(Section, L"Port", 1883);
  if (s.port < 1 || s.port > 65535) {
    Report("MQTT: Port " + std::to_string(s.port) + " in [Mqtt] is not a TCP port (1 to 65535); MQTT stays off");
    return nullptr;
  }
  s.user = Entry(L"User", L"");
  s.password = Entry(L"Password", L"");
  if (s.user.empty() && !s.password.empty())
    Report("MQTT: a Password without a User in [Mqtt] is not used");
  s.tls = platform::GetProfileInt(Section, L"Tls", 0) != 0;
  s.caFile = Entry(L"CaFile", L"");

  // Shared by both prefix checks; an empty normalised prefix means refusal, and this text then
  // supplies the reason for the report.
  std::string problem;
  std::string topic = Entry(L"Topic", L"vantrel");
  s.naming.topicPrefix = processing::NormaliseTopicPrefix(topic, &problem);
  if (s.naming.topicPrefix.empty()) {
    Report("MQTT: Topic \"" + topic + "\" in [Mqtt] cannot be used: " + problem + "; MQTT stays off");
    return nullptr;
  }
  s.naming.discovery = platform::GetProfileInt(Section, L"Discovery", 1) != 0;
  // Read directly because Entry looks only in [Mqtt] and converts to UTF-8.
  s.naming.ecowittStationId = platform::GetProfileString(L"Ecowitt", L"StationId", L"");
  std::string discoveryPrefix = Entry(L"DiscoveryPrefix", L"homeassistant");
  s.naming.discoveryPrefix = processing::NormaliseTopicPrefix(discoveryPrefix, &problem);
  // An unusable discovery prefix matters only with Discovery on; with it off, MQTT still starts.
  if (s.naming.discovery && s.naming.discoveryPrefix.empty()) {
    Report("MQTT: DiscoveryPrefix \"" + discoveryPrefix + "\" in [Mqtt] cannot be used: " + problem +
           "; MQTT stays off");
    return nullptr;
  }

  s.naming.expireAfterSeconds = platform::GetProfileInt(Section, L"ExpireAfter", 600);
  if (s.naming.expireAfterSeconds < 0) {
    Report("MQTT: ExpireAfter " + std::to_string(s.naming.expireAfterSeconds) +
           " in [Mqtt] is not a number of seconds (0: never); MQTT stays off");
    return nullptr;
  }
  s.naming.legacyDiscovery = platform::GetProfileInt(Section, L"LegacyDiscovery", 0) != 0;
  s.naming.originVersion = VANTREL_PROJECT_VERSION;
  s.naming.originUrl = ProjectUrl;

  // The constructor already begins connecting, so every settings check has to come before this
  // line.
  auto publisher = std::make_unique<MqttPublisher>(s);
  if (!publisher->Usable()) {
    Report(s.tls ? "MQTT: TLS cannot be set up" +
                       (s.caFile.empty() ? std::string() : " with CaFile \"" + s.caFile + "\"") + "; MQTT stays off"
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

void MqttPublisher::Submit(const Upload& upload) { Send(session_.OnUpload(upload.readings, upload.receivedAt)); }

// Goes on after a failed publish, so that each remaining message marked keepLatest is also handed
// back to the session.
void MqttPublisher::Send(std::vector<processing::MqttMessage> messages) {
  for (processing::MqttMessage& m : messages) {
    if (connection_.Publish(m.topic, m.payload, m.retain, m.expirySeconds))
      continue;
    // Gone between the decision and the hand-over: keep the latest state,
    // the configs go out again on the next connection anyway.
    if (m.keepLatest)
      session_.KeepForLater(m);
  }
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
