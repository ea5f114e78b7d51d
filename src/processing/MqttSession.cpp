/*
 * Decides which MQTT messages are due when an upload arrives, a connection opens or one ends, and
 * hands them to the caller instead of sending them. Uploads feed two stores: the remembered
 * stations with their announced reading keys, and the latest state and time messages, which are
 * returned at once while connected and go into waiting_ otherwise. OnConnected replays both, and
 * OnConnectionEnded can refill waiting_ from lastHanded_. The retry delay and the last reported
 * kind carry over from one connection event to the next.
 */
#include "processing/MqttSession.h"

#include <algorithm>
#include <utility>

namespace processing {

MqttSession::MqttSession(MqttNaming naming, std::string endpoint)
    : naming_(std::move(naming)), endpoint_(std::move(endpoint)) {}

MqttSession::Station* MqttSession::FindStation(const std::string& id) {
  for (Station& s : stations_)
    if (s.id == id)
      return &s;
  return nullptr;
}

void MqttSession::AppendConfigs(const Station& station, const std::vector<std::string>& keys,
                                std::vector<MqttMessage>& out) const {
  // Walks the table of readings rather than |keys|, so configs come out in table order and a key
  // without a table entry yields none.
  for (const MqttReading& r : MqttReadings())
    if (std::find(keys.begin(), keys.end(), r.key) != keys.end())
      out.push_back(MqttDiscoveryConfig(naming_, station.id, station.device, r));
}

std::vector<MqttMessage> MqttSession::OnUpload(const RawReadings& readings, std::int64_t receivedAt) {
  const std::string id = MqttStationId(readings, naming_.ecowittStationId);
  MqttMessage state{MqttStateTopic(naming_, id), MqttStateJson(readings, receivedAt), true,
                    naming_.expireAfterSeconds, true};
  MqttMessage lastUpload{MqttLastUploadTopic(naming_, id), MqttTimeText(readings, receivedAt), true, 0, true};

  std::vector<MqttMessage> out;
  // Stations are remembered whether or not the broker is there, so the
  // configs go out as soon as it is.
  if (naming_.discovery) {
    Station* station = FindStation(id);
    const MqttDevice device = MqttStationDevice(readings, naming_.ecowittStationId);
    if (!station && stations_.size() < MaxAnnouncedStations) {
      stations_.push_back({id, device, {}});
      // Taken after push_back, which may move the vector's elements. Nothing is added to stations_
      // later in this call, so the pointer stays valid.
      station = &stations_.back();
    }
    if (station) {
      std::vector<std::string> fresh;
      // A model or firmware seen for the first time or changed: announce
      // everything again with it. An upload that lacks them changes
      // nothing: Ecowitt-form and Weather Underground-form uploads of one
      // station need not carry the same parameters.
      MqttDevice updated = station->device;
      if (!device.model.empty())
        updated.model = device.model;
      if (!device.swVersion.empty())
        updated.swVersion = device.swVersion;
      if (updated != station->device) {
        station->device = updated;
        // Copied before the loop adds new keys to both lists, so no key is announced twice: with a
        // and b announced, a new firmware and a first reading c give a, b, c.
        fresh = station->announced;
      }
      for (const std::string& key : MqttReadingsPresent(readings))
        if (std::find(station->announced.begin(), station->announced.end(), key) == station->announced.end()) {
          // Recorded even while disconnected, when |fresh| is dropped: OnConnected announces the
          // station's whole list.
          station->announced.push_back(key);
          fresh.push_back(key);
        }
      if (connected_)
        AppendConfigs(*station, fresh, out);
    }
  }

  if (connected_) {
    // Copied before the moves below empty both messages; OnConnectionEnded needs them if this
    // connection dies.
    lastHanded_ = {state, lastUpload};
    out.push_back(std::move(state));
    out.push_back(std::move(lastUpload));
  } else {
    waiting_.clear();
    waiting_.push_back(std::move(state));
    waiting_.push_back(std::move(lastUpload));
  }
  return out;
}

std::vector<MqttMessage> MqttSession::OnConnected(std::string* line) {
  connected_ = true;
  nextRetryMs_ = FirstRetryMs;
  if (line)
    *line = "MQTT: connected to " + endpoint_;
  reported_ = Reported::Connected;

  std::vector<MqttMessage> out;
  out.push_back({MqttAvailabilityTopic(naming_), MqttOnline, true});
  if (naming_.discovery)
    for (const Station& s : stations_)
      AppendConfigs(s, s.announced, out);
  // Must come before the loop moves the messages out. When nothing waited, the pair handed over
  // earlier is kept, so it can still be sent again.
  if (!waiting_.empty())
    lastHanded_ = waiting_;
  for (MqttMessage& m : waiting_)
    out.push_back(std::move(m));
  waiting_.clear();
  return out;
}

void MqttSession::KeepForLater(const MqttMessage& message) {
  // A message with the same topic is replaced in place and takes no second slot. With A's state
  // and time waiting, B's state pushes out A's state, then B's time pushes out A's time.
  for (MqttMessage& m : waiting_)
    if (m.topic == message.topic) {
      m = message;
      return;
    }
  waiting_.push_back(message);
  // The two of the latest upload; an older station's give way.
  if (waiting_.size() > 2)
    waiting_.erase(waiting_.begin());
}

MqttSession::Retry MqttSession::OnConnectionEnded(MqttFailure failure, const std::string& detail) {
  // Saved before the flag is cleared, because it decides the resend, the wording and whether a
  // line is due.
  const bool wasConnected = connected_;
  connected_ = false;
  if (wasConnected && waiting_.empty())
    waiting_ = lastHanded_;

  Reported kind = Reported::Other;
  std::string text;
  const std::string why = detail.empty() ? std::string() : " (" + detail + ")";
  switch (failure) {
  case MqttFailure::Network:
    kind = Reported::Down;
    text = wasConnected ? "MQTT: connection to " + endpoint_ + " lost" + why + "; reconnecting"
                        : "MQTT: cannot connect to " + endpoint_ + why + "; will keep trying";
    break;
  case MqttFailure::AuthRefused:
    kind = Reported::AuthRefused;
    text = "MQTT: " + endpoint_ + " refused the user name or password; will keep trying";
    break;
  case MqttFailure::Tls:
    kind = Reported::Tls;
    text = "MQTT: TLS failure with " + endpoint_ + why + "; will keep trying";
    break;
  case MqttFailure::Other:
    kind = Reported::Other;
    text = wasConnected ? "MQTT: connection to " + endpoint_ + " lost" + why + "; reconnecting"
                        : "MQTT: connection to " + endpoint_ + " failed" + why + "; will keep trying";
    break;
  }
  // A connection that was up and went away is always news; the same
  // failure again on the next attempts is not.
  Retry retry{nextRetryMs_, std::nullopt};
  // The first failure always gives a line, since reported_ starts as Nothing. Two Network failures
  // in a row give one line, Network followed by Tls gives two.
  if (wasConnected || kind != reported_)
    retry.line = text;
  reported_ = kind;
  // Doubled only after this retry took the current value: 1000, 2000, 4000 and so on to 32000,
  // then 60000, where it stays until OnConnected resets it.
  nextRetryMs_ = std::min(nextRetryMs_ * 2, LastRetryMs);
  return retry;
}

} // namespace processing
