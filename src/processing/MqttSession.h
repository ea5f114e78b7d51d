#pragma once
// The decisions of the MQTT publisher, apart from any network: what to
// publish for an upload and on (re)connection, what waits while the broker
// is away, when to try again and which state changes earn a line on
// standard error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processing/Dictionary.h"
#include "processing/MqttPayloads.h"

namespace processing {

// Why a connection attempt failed or a connection ended.
enum class MqttFailure {
  Network,     // unreachable, refused, reset, timed out, name not found
  AuthRefused, // the broker refused the user name or password
  Tls,         // the TLS handshake or certificate check failed
  Other,       // anything else the broker or library reported
};

class MqttSession {
public:
  // |endpoint| ("host:port") is only used in the lines for the user.
  MqttSession(MqttNaming naming, std::string endpoint);

  // An upload. Returns what to publish now: nothing while disconnected
  // (then its state and last upload time replace any earlier ones still
  // waiting); while connected, the discovery configs of readings not
  // announced yet for this station, then its state and last upload time.
  std::vector<MqttMessage> OnUpload(const RawReadings& readings, std::int64_t receivedAt);

  // The broker accepted the connection: "online", every announced config
  // again (the broker may have lost its retained messages), then the
  // messages that waited, if any. |line| gets the user's line.
  std::vector<MqttMessage> OnConnected(std::string* line);

  // A message to keep (MqttMessage::keepLatest) could not be handed to the
  // connection: it waits for the next connection, as if the upload had come
  // while disconnected. Only the latest upload's two messages wait.
  void KeepForLater(const MqttMessage& message);

  struct Retry {
    int delayMs;                     // before the next connection attempt
    std::optional<std::string> line; // only when the state changed
  };
  // An attempt failed or the connection ended; |detail| is the library's
  // or system's reason, shown in the line. When a connection that was up
  // ends and nothing waits, the latest upload's two messages wait again:
  // handed to a connection that then died (a partition it did not notice
  // at once, a broker that restarted meanwhile), they may never have
  // reached the broker.
  Retry OnConnectionEnded(MqttFailure failure, const std::string& detail);

  bool Connected() const { return connected_; }
  // The messages waiting for a connection: the latest state and last
  // upload time, or nothing.
  const std::vector<MqttMessage>& Waiting() const { return waiting_; }

  // Discovery is remembered for this many stations; further station IDs
  // (a misbehaving sender inventing them) are still published, but not
  // announced, so neither memory nor the broker's retained set grows
  // without bound.
  static constexpr std::size_t MaxAnnouncedStations = 32;
  static constexpr int FirstRetryMs = 1000;
  static constexpr int LastRetryMs = 60000;

private:
  struct Station {
    std::string id;
    MqttDevice device;
    std::vector<std::string> announced; // reading keys
  };
  Station* FindStation(const std::string& id);
  void AppendConfigs(const Station& station, const std::vector<std::string>& keys,
                     std::vector<MqttMessage>& out) const;

  enum class Reported { Nothing, Connected, Down, AuthRefused, Tls, Other };

  MqttNaming naming_;
  std::string endpoint_;
  bool connected_ = false;
  int nextRetryMs_ = FirstRetryMs;
  Reported reported_ = Reported::Nothing;
  std::vector<MqttMessage> waiting_;
  std::vector<MqttMessage> lastHanded_; // the latest upload's, as handed to the connection
  std::vector<Station> stations_;
};

} // namespace processing
