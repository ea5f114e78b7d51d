#pragma once
// One MQTT client connection (libmosquitto) driven by the event loop: its
// socket under notifiers, its keep-alive on a timer. No thread runs while
// it is idle; a short-lived helper thread only starts each connection
// attempt, because resolving a host name can block for seconds and the
// event loop must keep answering the station meanwhile.

#include <functional>
#include <memory>
#include <string>

namespace platform {

struct MqttConnectionOptions {
  std::string host;
  int port = 1883;
  std::string user;     // empty: none
  std::string password; // only with a user
  bool tls = false;
  std::string caFile;   // empty: the system's certificates
  int keepAliveSeconds = 60;
  // Last will: published by the broker when the connection dies unasked.
  std::string willTopic;
  std::string willPayload;
};

enum class MqttEnd {
  Network,     // could not connect, or the connection broke
  AuthRefused, // bad user name or password, or not authorised
  Tls,         // TLS handshake or certificate failure
  Other,
};

class MqttConnection {
public:
  struct Callbacks {
    std::function<void()> connected;                            // the broker accepted us
    std::function<void(MqttEnd end, const std::string& detail)> ended; // attempt failed or connection gone
  };
  MqttConnection(MqttConnectionOptions options, Callbacks callbacks);
  // A connected client says goodbye (no last will then); a pending
  // attempt is abandoned.
  ~MqttConnection();
  MqttConnection(const MqttConnection&) = delete;
  MqttConnection& operator=(const MqttConnection&) = delete;

  // Starts one attempt; its outcome comes later through the callbacks,
  // never from within this call. Ignored while an attempt or connection
  // is under way.
  void Connect();
  bool IsConnected() const;
  // Queues a QoS 1 message; false when not connected or refused at once.
  // Over MQTT 5, |expirySeconds| > 0 has the broker drop it (a retained
  // copy too) that long after; an MQTT 3.1.1 broker keeps it.
  bool Publish(const std::string& topic, const std::string& payload, bool retain, int expirySeconds);
  // The connection is tried with MQTT 5 first; a broker that refuses that
  // version is spoken to in MQTT 3.1.1 from then on, and this turns false.
  bool SpeaksMqtt5() const;
  // False when the options could not be applied (a CA file that does not
  // exist, no TLS support): then Connect does nothing.
  bool Usable() const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
