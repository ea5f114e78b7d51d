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

namespace processing {

struct MqttMessage {
  std::string topic;
  std::string payload; // UTF-8
  bool retain = true;
};

struct MqttNaming {
  std::string topicPrefix = "vantrel";
  bool discovery = true;
  std::string discoveryPrefix = "homeassistant";
};

// From the station's US units to the state document's.
enum class MqttConversion { None, FahrenheitToCelsius, MphToKmh, InHgToHpa, InchesToMm };

// One reading of the state document.
struct MqttReading {
  const char* key;           // member of the state document, also the sensor's node
  const wchar_t* parameter;  // upload parameter it comes from
  const char* name;          // the sensor's name in Home Assistant
  const char* deviceClass;   // null: none
  const char* unit;          // null: none
  const char* stateClass;    // null: none
  MqttConversion conversion;
  int decimals;              // at most this many in the document
};

// The readings in the order of the state document.
const std::vector<MqttReading>& MqttReadings();

// The upload's ID parameter made safe as one topic level and as a Home
// Assistant node: percent escapes and '+' decoded, then everything but
// A-Z a-z 0-9 '_' '-' replaced by '_', at most 64 characters; "unknown"
// when the upload carries no ID or an empty one.
std::string MqttStationId(const RawReadings& readings);

// A prefix the user configured: without leading or trailing '/'. Empty
// result and |problem| set when it cannot serve as a topic prefix (empty,
// wildcards, a NUL, or longer than 200 bytes).
std::string NormaliseTopicPrefix(std::string_view prefix, std::string* problem);

std::string MqttStateTopic(const MqttNaming& naming, const std::string& stationId);
// One availability topic for the whole receiver: the broker's last will
// has to be set before any station has been seen.
std::string MqttAvailabilityTopic(const MqttNaming& naming);
inline constexpr const char* MqttOnline = "online";
inline constexpr const char* MqttOffline = "offline";

// A reading's value in the state document's units, or nothing when the
// upload lacks it, sends the absent-value marker, or sends something that
// is not entirely a finite decimal number.
std::optional<double> MqttReadingValue(const MqttReading& reading, const RawReadings& readings);

// "2024-01-31T12:00:00Z" from the station's dateutc ("2024-01-31 12:00:00",
// with the space sent as %20 or '+'), or from |receivedAt| when dateutc is
// absent, "now" or not a valid date and time.
std::string MqttTimeText(const RawReadings& readings, std::int64_t receivedAt);

// The state document: one JSON object with the readings present as numbers
// and "time". Credentials are never part of it.
std::string MqttStateJson(const RawReadings& readings, std::int64_t receivedAt);

// The keys (MqttReading::key) of the readings this upload carries.
std::vector<std::string> MqttReadingsPresent(const RawReadings& readings);

// The station's model for the device entry: its softwaretype, decoded, at
// most 64 characters; empty when absent.
std::string MqttStationModel(const RawReadings& readings);

// A retained discovery config for one reading of one station.
MqttMessage MqttDiscoveryConfig(const MqttNaming& naming, const std::string& stationId,
                                const std::string& model, const MqttReading& reading);

// Settings text as UTF-8 (UTF-16 surrogate pairs joined where wchar_t is
// 16 bits; anything unpaired becomes U+FFFD).
std::string WideToUtf8(std::wstring_view text);

} // namespace processing
