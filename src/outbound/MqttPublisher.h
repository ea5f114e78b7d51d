#pragma once
// Every upload, once the station has its reply, as a retained JSON message
// on an MQTT broker, with Home Assistant discovery. Configured in the
// settings section [Mqtt]; without a Host nothing of it exists.

#include <memory>
#include <string>
#include <vector>

#include "outbound/UploadSink.h"
#include "platform/MqttConnection.h"
#include "processing/MqttPayloads.h"
#include "processing/MqttSession.h"
#include "processing/StartSettings.h"

class QTimer;

namespace outbound {

struct MqttSettings {
  std::string host; // empty: no MQTT
  int port = 1883;
  std::string user;
  std::string password;
  bool tls = false;
  std::string caFile;
  processing::MqttNaming naming;
};

// From [Mqtt], with [Ecowitt] naming the station of an upload in Ecowitt
// form. Null when no Host is set, or, after one line on standard error,
// when a setting cannot be used.
std::unique_ptr<UploadSink> MakeMqttPublisher(const processing::MqttEntries& settings,
                                              const processing::EcowittEntries& ecowitt);

class MqttPublisher : public UploadSink {
public:
  explicit MqttPublisher(const MqttSettings& settings);
  // Says "offline" and leaves the broker cleanly.
  ~MqttPublisher() override;

  void Submit(const Upload& upload) override;
  bool Usable() const { return connection_.Usable(); }

private:
  // False when a message could not be handed to the connection.
  bool Send(std::vector<processing::MqttMessage> messages);
  void Connected();
  void Ended(platform::MqttEnd end, const std::string& detail);

  processing::MqttSession session_;
  std::unique_ptr<QTimer> retry_; // the next connection attempt
  processing::MqttNaming naming_;
  platform::MqttConnection connection_;
};

} // namespace outbound
