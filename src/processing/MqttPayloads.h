#pragma once
// What goes to an MQTT broker for one upload: topic names, the state
// document in metric units and the Home Assistant discovery configs.
// Plain text building, so all of it is tested without a broker.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/Dictionary.h"
#include "processing/Readings.h"

namespace processing {

struct MqttMessage {
  std::string topic;
  std::string payload; // UTF-8
  bool retain = true;
  // Where the broker speaks MQTT 5: it drops the message this many seconds
  // after receiving it; 0: never.
  int expirySeconds = 0;
  // A station's state or last upload time: when it cannot be handed over,
  // its latest copy waits for the next connection (the configs go out on
  // every connection anyway).
  bool keepLatest = false;
};

struct MqttNaming {
  std::string topicPrefix = "vantrel";
  bool discovery = true;
  std::string discoveryPrefix = "homeassistant";
  // Seconds without an upload after which Home Assistant shows a station's
  // readings as unavailable, and after which an MQTT 5 broker drops its
  // retained state; 0: never.
  int expireAfterSeconds = 600;
  // For Home Assistant before 2025.4, which knows no wind_direction device
  // class or measurement_angle state class: directions carry neither.
  bool legacyDiscovery = false;
  // The origin block of every config: who announced the entities. It has
  // no "url": the project has no public address to name.
  std::string originVersion;
  // [Ecowitt] StationId: the station of an upload in Ecowitt form.
  std::wstring ecowittStationId;
};

// What the value in the state document is.
enum class MqttValueKind {
  Number,
  Flag,        // 0 or 1 (also "normal" or "low"): a binary sensor's off or on
  BatteryBars, // 0 to 5 bars as 0 to 100 %, 6 (on outside power) as 100 %
  Timestamp,   // seconds since 1970 UTC, published as an ISO 8601 text
  UploadTime,  // the document's "time", also on the station's last upload topic
};

enum class MqttComponent { Sensor, BinarySensor };

// One entity of the state document: a reading of the table (Readings.h) as
// Home Assistant is told of it, or the time of the last upload.
struct MqttReading {
  std::string key; // member of the state document, also the entity's node
  // Upload parameters it comes from, the first one with a value counting.
  std::vector<std::wstring> parameters;
  std::string name;                     // the entity's name in Home Assistant
  const char* deviceClass;              // null: none
  const char* unit;                     // null: none
  const char* stateClass;               // null: none
  int decimals;                         // at most this many in the document
  MqttValueKind kind = MqttValueKind::Number;
  MqttComponent component = MqttComponent::Sensor;
  // A compass direction: device class wind_direction and state class
  // measurement_angle, unless MqttNaming::legacyDiscovery.
  bool direction = false;
  // Shown as unavailable once the station has been silent for
  // MqttNaming::expireAfterSeconds.
  bool expires = true;
  const Reading* reading = nullptr; // null: the upload time
};

// The readings in the order of the state document.
const std::vector<MqttReading>& MqttReadings();

// A station ID (its bytes, percent escapes and '+' decoded) as one topic
// level and Home Assistant node: letters, digits and '-' stay, every other
// byte ('_' too) becomes '_' and two upper-case hex digits, so different IDs
// never share topics or entities. Longer than MaxSafeIdLength, it is cut
// and ends in "_h" and a hash of the whole ID. The empty ID is "unknown".
inline constexpr std::size_t MaxSafeIdLength = 64;
std::string MqttSafeId(std::string_view id);
// The upload's station (StationIdOf: its ID parameter, or for an upload in
// Ecowitt form |ecowittStationId|, its model or "ecowitt") so made safe;
// "unknown" without one.
std::string MqttStationId(const RawReadings& readings, std::wstring_view ecowittStationId = {});
// The same station as text for people (the device's name): UTF-8 when its
// bytes are UTF-8, else Latin-1; at most 64 bytes; "unknown" without one.
std::string MqttStationName(const RawReadings& readings, std::wstring_view ecowittStationId = {});

// A prefix the user configured: without leading or trailing '/'. Empty
// result and |problem| set when it cannot serve as a topic prefix (empty,
// wildcards, a NUL, or longer than 200 bytes).
std::string NormaliseTopicPrefix(std::string_view prefix, std::string* problem);

std::string MqttStateTopic(const MqttNaming& naming, const std::string& stationId);
// The time of a station's last upload on its own, retained without expiry:
// Home Assistant shows when a station was last heard even after the broker
// has dropped its stale state.
std::string MqttLastUploadTopic(const MqttNaming& naming, const std::string& stationId);
// One availability topic for the whole receiver: the broker's last will
// has to be set before any station has been seen.
std::string MqttAvailabilityTopic(const MqttNaming& naming);
inline constexpr const char* MqttOnline = "online";
inline constexpr const char* MqttOffline = "offline";

// A reading's value in the state document's units (a flag as 0 or 1, a
// timestamp as seconds since 1970), or nothing when the upload lacks it,
// sends the absent-value marker, or sends something that is not entirely a
// finite decimal number (not a flag, not a time from 1970 to 9999). The
// upload time has no value of its own: always nothing.
std::optional<double> MqttReadingValue(const MqttReading& reading, const RawReadings& readings);

// "2024-01-31T12:00:00Z" from the station's dateutc ("2024-01-31 12:00:00",
// with the space sent as %20 or '+'), or from |receivedAt| when dateutc is
// absent, "now" or not a valid date and time.
std::string MqttTimeText(const RawReadings& readings, std::int64_t receivedAt);

// The state document: one JSON object with the readings present (numbers,
// or ISO 8601 texts for times) and "time". Credentials are never part of it.
std::string MqttStateJson(const RawReadings& readings, std::int64_t receivedAt);

// The keys (MqttReading::key) of the readings this upload carries.
std::vector<std::string> MqttReadingsPresent(const RawReadings& readings);

// The device entry of a station in Home Assistant. Texts are decoded, each
// read as UTF-8 when it is UTF-8 and as Latin-1 otherwise, and cut to 64
// bytes; empty when the upload lacks them.
struct MqttDevice {
  std::string name;      // the station's ID (MqttStationName)
  std::string model;     // the station's model parameter
  std::string swVersion; // its softwaretype (an Ecowitt-form upload: stationtype)
  bool operator==(const MqttDevice&) const = default;
};
MqttDevice MqttStationDevice(const RawReadings& readings, std::wstring_view ecowittStationId = {});

// The topic of a reading's retained discovery config.
std::string MqttDiscoveryTopic(const MqttNaming& naming, const std::string& stationId, const MqttReading& reading);
// A retained discovery config for one reading of one station.
MqttMessage MqttDiscoveryConfig(const MqttNaming& naming, const std::string& stationId, const MqttDevice& device,
                                const MqttReading& reading);

} // namespace processing
