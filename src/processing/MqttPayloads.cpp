#include "processing/MqttPayloads.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "processing/Numbers.h"
#include "processing/EcowittForm.h"
#include "processing/JsonText.h"
#include "processing/Readings.h"
#include "processing/StationText.h"

namespace processing {

namespace {

// Fixed with at most |decimals| decimals, trailing zeros dropped, never
// "-0": a JSON number whatever the user's locale.
std::string JsonNumber(double value, int decimals) {
  std::string text = TrimmedFixed(value, decimals);
  return text.empty() ? "0" : text;
}

std::string IsoText(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                    unsigned second) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02u:%02u:%02uZ", year, month, day, hour, minute, second);
  return b;
}

// Accepts exactly 19 bytes with the separators in place, a T in the middle being as good as a
// space. Anything else gives nothing, and MqttTimeText then uses the time of receipt.
std::optional<std::string> StationTime(const std::wstring& dateutc) {
  std::string t = PercentDecode(dateutc);
  // YYYY-MM-DD HH:MM:SS
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || (t[10] != ' ' && t[10] != 'T') || t[13] != ':' ||
      t[16] != ':')
    return std::nullopt;
  // The fourteen digit positions. They are checked before num runs, which subtracts '0' from
  // whatever byte it finds.
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (t[i] < '0' || t[i] > '9')
      return std::nullopt;
  auto num = [&](int at, int len) {
    int v = 0;
    for (int i = 0; i < len; ++i)
      v = v * 10 + (t[at + i] - '0');
    return v;
  };
  int year = num(0, 4);
  unsigned month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  // ok() knows the length of each month and leap years, so 2023-02-29 is refused while 2024-02-29
  // passes. A leap second (second 60) is refused below.
  std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  return IsoText(year, month, day, hour, minute, second);
}

std::string ReceiptTime(std::int64_t receivedAt) {
  using namespace std::chrono;
  sys_seconds at{seconds{receivedAt}};
  // floor rather than a cast, which would round towards zero: for -1 the day must be 1969-12-31,
  // leaving 23:59:59 as a time of day that is not negative.
  auto dayStart = floor<days>(at);
  year_month_day date{dayStart};
  hh_mm_ss<seconds> time{at - dayStart};
  return IsoText(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours().count()),
                 static_cast<unsigned>(time.minutes().count()), static_cast<unsigned>(time.seconds().count()));
}

} // namespace

namespace {

MqttValueKind KindOf(ReadingKind kind) {
  switch (kind) {
  case ReadingKind::Flag:
    return MqttValueKind::Flag;
  case ReadingKind::BatteryBars:
    return MqttValueKind::BatteryBars;
  case ReadingKind::Timestamp:
    return MqttValueKind::Timestamp;
  case ReadingKind::Number:
    break;
  }
  return MqttValueKind::Number;
}

// Every reading of the table, then the time of the last upload, which is
// no reading of the station's own.
std::vector<MqttReading> BuildReadings() {
  std::vector<MqttReading> r;
  for (const Reading& reading : Readings())
    r.push_back({reading.name, reading.parameters, reading.label, reading.deviceClass, reading.unit,
                 reading.stateClass, reading.decimals, KindOf(reading.kind),
                 reading.binarySensor ? MqttComponent::BinarySensor : MqttComponent::Sensor, reading.direction, true,
                 &reading});
  // Never expires: it is what tells when the station was last heard.
  r.push_back({"last_upload", {}, "Last upload", "timestamp", nullptr, nullptr, 0, MqttValueKind::UploadTime,
               MqttComponent::Sensor, false, false, nullptr});
  return r;
}

} // namespace

const std::vector<MqttReading>& MqttReadings() {
  // Built once, on the first call, even if several threads arrive together. The table is const and
  // lives until the program ends, so callers may keep references to its entries.
  static const std::vector<MqttReading> readings = BuildReadings();
  return readings;
}

namespace {

// FNV-1a, 64 bits: a stable hash that needs no library and gives the same
// value on every platform, so a long ID keeps its topics across releases.
std::uint64_t Fnv1a64(std::string_view bytes) {
  // The standard start value and prime of this hash. The multiplication is meant to wrap at 64
  // bits. Changing either number would move every station with a shortened ID to new topics and
  // entities.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // Read as unsigned char so that bytes from 0x80 up mix in alike whether plain char is signed or
  // not.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Explicit ranges instead of isalnum, whose answer depends on the locale. The underscore is left
// out because it starts an escape.
bool IsPlainIdByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

// Expects the decoded bytes of the ID. For example "my_wx 1" becomes "my_5Fwx_201": since a
// literal underscore is escaped as well, each underscore in the escaped text begins a three-byte
// escape, which the shortening below relies on.
std::string MqttSafeId(std::string_view id) {
  if (id.empty())
    return "unknown";
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string safe;
  safe.reserve(id.size());
  for (unsigned char c : id) {
    if (IsPlainIdByte(c)) {
      safe.push_back(static_cast<char>(c));
    } else {
      safe.push_back('_');
      safe.push_back(Hex[c >> 4]);
      safe.push_back(Hex[c & 0xF]);
    }
  }
  if (safe.size() <= MaxSafeIdLength)
    return safe;
  // Too long for a topic level Home Assistant is happy with: the start, cut
  // between escapes, then "_h" and the hash of the whole ID. "_h" is no
  // escape ('h' is not an upper-case hex digit), so a shortened form never
  // equals the full form of another ID.
  constexpr std::size_t HashDigits = 16;
  // 64 - 2 - 16 leaves 46 bytes of the escaped text.
  std::size_t keep = MaxSafeIdLength - 2 - HashDigits;
  // An escape starting at byte 45 would leave a lone underscore and one starting at 44 an
  // underscore with one digit, so the cut moves back to before it. One starting at 43 ends just
  // inside. The result is thus 62 to 64 bytes long.
  if (safe[keep - 1] == '_')
    keep -= 1;
  else if (safe[keep - 2] == '_')
    keep -= 2;
  safe.resize(keep);
  safe += "_h";
  // Hashes the ID as given, not the cut text, so two long IDs with the same start still get
  // different endings unless their hashes collide.
  const std::uint64_t h = Fnv1a64(id);
  // Highest four bits first and leading zeros kept, so the hash takes exactly 16 digits.
  for (int shift = 60; shift >= 0; shift -= 4)
    safe.push_back("0123456789abcdef"[(h >> shift) & 0xF]);
  return safe;
}

std::string MqttStationId(const RawReadings& readings, std::wstring_view ecowittStationId) {
  // Decoding has to come before escaping: "My%20Station" becomes "My_20Station", whereas the
  // undecoded text would give "My_2520Station".
  return MqttSafeId(PercentDecode(StationIdOf(readings, ecowittStationId)));
}

std::string MqttStationName(const RawReadings& readings, std::wstring_view ecowittStationId) {
  std::string id = PercentDecode(StationIdOf(readings, ecowittStationId));
  // Converted to UTF-8 before the cut, because a Latin-1 byte from 0x80 up grows to two bytes and
  // the limit is on the finished text.
  return id.empty() ? "unknown" : TruncateUtf8(ToUtf8(id), 64);
}

std::string NormaliseTopicPrefix(std::string_view prefix, std::string* problem) {
  // Slashes inside stay, so "/home/weather/" becomes "home/weather". Those at the ends go because
  // the topic builders add their own separator, and a second one would make an empty topic level.
  while (!prefix.empty() && prefix.front() == '/')
    prefix.remove_prefix(1);
  while (!prefix.empty() && prefix.back() == '/')
    prefix.remove_suffix(1);
  std::string why;
  if (prefix.empty())
    why = "it is empty";
  else if (prefix.find_first_of("+#") != std::string_view::npos)
    why = "it holds a wildcard (+ or #)";
  else if (prefix.find('\0') != std::string_view::npos)
    why = "it holds a NUL character";
  else if (prefix.size() > 200)
    why = "it is longer than 200 bytes";
  else if (!IsValidUtf8(prefix))
    why = "it is not UTF-8";
  // |problem| may be null, and it is left untouched when the prefix is good. The checks above stop
  // at the first that applies, so only one reason is given; a prefix of nothing but slashes counts
  // as empty.
  if (!why.empty()) {
    if (problem)
      *problem = why;
    return std::string();
  }
  return std::string(prefix);
}

// |stationId| must already have come through MqttStationId. It is put in as it is, and a slash or
// wildcard in it would change the topic's structure.
std::string MqttStateTopic(const MqttNaming& naming, const std::string& stationId) {
  return naming.topicPrefix + "/" + stationId + "/state";
}

std::string MqttLastUploadTopic(const MqttNaming& naming, const std::string& stationId) {
  return naming.topicPrefix + "/" + stationId + "/last_upload";
}

std::string MqttAvailabilityTopic(const MqttNaming& naming) { return naming.topicPrefix + "/availability"; }

std::optional<double> MqttReadingValue(const MqttReading& reading, const RawReadings& readings) {
  if (!reading.reading)
    return std::nullopt;
  return ReadingValue(*reading.reading, readings);
}

std::string MqttTimeText(const RawReadings& readings, std::int64_t receivedAt) {
  auto it = readings.find(L"dateutc");
  if (it != readings.end()) {
    // A valid dateutc is taken as it stands, without comparing it with |receivedAt|, so a station
    // with a wrong clock shows its own time.
    if (std::optional<std::string> t = StationTime(it->second))
      return *t;
  }
  return ReceiptTime(receivedAt);
}

// Readings without a value are left out rather than written as null. Each member ends with a
// comma, which works because "time" always follows as the last one: an upload without readings
// still gives {"time":"..."}. Keys are written unescaped, so those in the table must need no JSON
// escaping.
std::string MqttStateJson(const RawReadings& readings, std::int64_t receivedAt) {
  std::string json = "{";
  for (const MqttReading& r : MqttReadings()) {
    std::optional<double> v = MqttReadingValue(r, readings);
    if (!v)
      continue;
    json += '"';
    json += r.key;
    json += "\":";
    // Timestamps were checked to be whole seconds within range, so the cast loses nothing. They
    // are quoted as ISO text; all other kinds are written as bare numbers.
    if (r.kind == MqttValueKind::Timestamp)
      json += '"' + ReceiptTime(static_cast<std::int64_t>(*v)) + '"';
    else
      json += JsonNumber(*v, r.decimals);
    json += ',';
  }
  json += "\"time\":\"" + MqttTimeText(readings, receivedAt) + "\"}";
  return json;
}

std::vector<std::string> MqttReadingsPresent(const RawReadings& readings) {
  std::vector<std::string> keys;
  // Uses the same test as MqttStateJson, so the keys listed are those in the document. The upload
  // time is added for every upload since its time can always be given, if need be from the
  // receipt.
  for (const MqttReading& r : MqttReadings())
    if (r.kind == MqttValueKind::UploadTime || MqttReadingValue(r, readings))
      keys.push_back(r.key);
  return keys;
}


MqttDevice MqttStationDevice(const RawReadings& readings, std::wstring_view ecowittStationId) {
  MqttDevice device;
  device.name = MqttStationName(readings, ecowittStationId);
  device.model = DecodedStationText(readings, L"model");
  device.swVersion = DecodedStationText(readings, L"softwaretype");
  // softwaretype wins when both are sent; stationtype only fills the gap.
  if (device.swVersion.empty())
    device.swVersion = DecodedStationText(readings, L"stationtype");
  return device;
}

std::string MqttDiscoveryTopic(const MqttNaming& naming, const std::string& stationId, const MqttReading& reading) {
  // Home Assistant takes the kind of entity from this topic level, so it has to fit the fields
  // MqttDiscoveryConfig writes. An example is homeassistant/sensor/vantrel_KX1/humidity/config.
  const char* component = reading.component == MqttComponent::BinarySensor ? "/binary_sensor/" : "/sensor/";
  return naming.discoveryPrefix + component + "vantrel_" + stationId + "/" + reading.key + "/config";
}

MqttMessage MqttDiscoveryConfig(const MqttNaming& naming, const std::string& stationId, const MqttDevice& device,
                                const MqttReading& reading) {
  const std::string node = "vantrel_" + stationId;
  auto field = [](const char* name, const std::string& value) {
    return std::string("\"") + name + "\":\"" + JsonEscaped(std::string_view(value)) + "\"";
  };
  const char* deviceClass = reading.deviceClass;
  const char* stateClass = reading.stateClass;
  if (reading.direction && !naming.legacyDiscovery) {
    deviceClass = "wind_direction";
    stateClass = "measurement_angle";
  }
  std::string json = "{";
  json += field("name", reading.name) + ",";
  json += field("unique_id", node + "_" + reading.key) + ",";
  if (reading.kind == MqttValueKind::UploadTime) {
    json += field("state_topic", MqttLastUploadTopic(naming, stationId)) + ",";
  } else {
    json += field("state_topic", MqttStateTopic(naming, stationId)) + ",";
    json += field("value_template", "{{ value_json." + reading.key + " | default(none) }}") + ",";
  }
  if (deviceClass)
    json += field("device_class", deviceClass) + ",";
  if (reading.unit)
    json += field("unit_of_measurement", reading.unit) + ",";
  if (stateClass)
    json += field("state_class", stateClass) + ",";
  if (reading.component == MqttComponent::BinarySensor)
    json += field("payload_on", "1") + "," + field("payload_off", "0") + ",";
  if (reading.expires && naming.expireAfterSeconds > 0)
    json += "\"expire_after\":" + std::to_string(naming.expireAfterSeconds) + ",";
  json += "\"availability\":[{" + field("topic", MqttAvailabilityTopic(naming)) + "," +
          field("payload_available", MqttOnline) + "," + field("payload_not_available", MqttOffline) + "}],";
  json += "\"device\":{\"identifiers\":[\"" + JsonEscaped(std::string_view(node)) + "\"]," +
          field("name", "Weather station " + device.name);
  if (!device.model.empty())
    json += "," + field("model", device.model);
  if (!device.swVersion.empty())
    json += "," + field("sw_version", device.swVersion);
  json += "},\"origin\":{" + field("name", "Vantrel");
  if (!naming.originVersion.empty())
    json += "," + field("sw", naming.originVersion);
  json += "}}";
  return {MqttDiscoveryTopic(naming, stationId, reading), json, true};
}

} // namespace processing
