#include "processing/MqttPayloads.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "processing/EcowittForm.h"
#include "processing/JsonText.h"
#include "processing/MetricReadings.h"
#include "processing/StationText.h"

namespace processing {

namespace {

constexpr const char* Celsius = "\xC2\xB0" "C";

// Fixed with at most |decimals| decimals, trailing zeros dropped, never
// "-0": a JSON number whatever the user's locale.
std::string JsonNumber(double value, int decimals) {
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc())
    return "0";
  std::string text(buffer, ptr);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0')
      text.pop_back();
    if (text.back() == '.')
      text.pop_back();
  }
  if (text == "-0")
    text = "0";
  return text;
}

std::string IsoText(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                    unsigned second) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02u:%02u:%02uZ", year, month, day, hour, minute, second);
  return b;
}

std::optional<std::string> StationTime(const std::wstring& dateutc) {
  std::string t = PercentDecode(dateutc);
  // YYYY-MM-DD HH:MM:SS
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || (t[10] != ' ' && t[10] != 'T') || t[13] != ':' ||
      t[16] != ':')
    return std::nullopt;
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
  std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  return IsoText(year, month, day, hour, minute, second);
}

std::string ReceiptTime(std::int64_t receivedAt) {
  using namespace std::chrono;
  sys_seconds at{seconds{receivedAt}};
  auto dayStart = floor<days>(at);
  year_month_day date{dayStart};
  hh_mm_ss<seconds> time{at - dayStart};
  return IsoText(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours().count()),
                 static_cast<unsigned>(time.minutes().count()), static_cast<unsigned>(time.seconds().count()));
}

} // namespace

namespace {

constexpr const char* Degrees = "\xC2\xB0";
constexpr const char* MicrogramsPerCubicMetre = "\xC2\xB5g/m\xC2\xB3";

std::vector<MqttReading> BuildReadings() {
  using C = MetricConversion;
  using K = MqttValueKind;
  using B = MqttComponent;
  auto one = [](const wchar_t* parameter) { return std::vector<std::wstring>{parameter}; };
  // The metric readings first, their values and conversions their own.
  std::vector<MqttReading> r = {
      {"temperature", {}, "Temperature", "temperature", Celsius, "measurement", C::None, 1},
      {"indoor_temperature", {}, "Indoor temperature", "temperature", Celsius, "measurement", C::None, 1},
      {"dew_point", {}, "Dew point", "temperature", Celsius, "measurement", C::None, 1},
      {"wind_chill", {}, "Wind chill", "temperature", Celsius, "measurement", C::None, 1},
      {"humidity", {}, "Humidity", "humidity", "%", "measurement", C::None, 1},
      {"indoor_humidity", {}, "Indoor humidity", "humidity", "%", "measurement", C::None, 1},
      {"pressure", {}, "Pressure", "atmospheric_pressure", "hPa", "measurement", C::None, 1},
      {"wind_speed", {}, "Wind speed", "wind_speed", "km/h", "measurement", C::None, 1},
      {"wind_gust", {}, "Wind gust", "wind_speed", "km/h", "measurement", C::None, 1},
      // Directions: a plain mean of compass angles means nothing (the mean
      // of 350 and 10 is not 180); Home Assistant 2025.4 and later know
      // directions and keep a circular mean, older ones get neither class.
      {"wind_direction", {}, "Wind direction", nullptr, Degrees, nullptr, C::None, 0, K::Number, B::Sensor, true},
      {"rain_rate", {}, "Rain rate", "precipitation_intensity", "mm/h", "measurement", C::None, 2},
      // The station's rain totals go back to 0 at the start of their day,
      // week, month or year: Home Assistant takes a drop as a new cycle.
      {"rain_day", {}, "Rain today", "precipitation", "mm", "total_increasing", C::None, 2},
      {"rain_week", {}, "Rain this week", "precipitation", "mm", "total_increasing", C::None, 2},
      {"rain_month", {}, "Rain this month", "precipitation", "mm", "total_increasing", C::None, 2},
      {"rain_year", {}, "Rain this year", "precipitation", "mm", "total_increasing", C::None, 2},
      {"solar_radiation", {}, "Solar radiation", "irradiance", "W/m\xC2\xB2", "measurement", C::None, 2},
      {"uv", {}, "UV index", nullptr, nullptr, "measurement", C::None, 1},
      {"feels_like", {}, "Feels like", "temperature", Celsius, "measurement", C::None, 1},
      {"heat_index", {}, "Heat index", "temperature", Celsius, "measurement", C::None, 1},
      {"absolute_pressure", {}, "Absolute pressure", "atmospheric_pressure", "hPa", "measurement", C::None, 1},

      // Never expires: it is what tells when the station was last heard.
      {"last_upload", {}, "Last upload", "timestamp", nullptr, nullptr, C::None, 0, K::UploadTime, B::Sensor, false,
       false},
      {"wind_gust_direction", one(L"windgustdir"), "Wind gust direction", nullptr, Degrees, nullptr, C::None, 0,
       K::Number, B::Sensor, true},
      {"wind_speed_avg_2m", one(L"windspdmph_avg2m"), "Wind speed 2 min average", "wind_speed", "km/h",
       "measurement", C::MphToKmh, 1},
      {"wind_direction_avg_2m", one(L"winddir_avg2m"), "Wind direction 2 min average", nullptr, Degrees, nullptr,
       C::None, 0, K::Number, B::Sensor, true},
      {"wind_speed_avg_10m", one(L"windspdmph_avg10m"), "Wind speed 10 min average", "wind_speed", "km/h",
       "measurement", C::MphToKmh, 1},
      {"wind_direction_avg_10m", one(L"winddir_avg10m"), "Wind direction 10 min average", nullptr, Degrees, nullptr,
       C::None, 0, K::Number, B::Sensor, true},
      {"wind_gust_10m", one(L"windgustmph_10m"), "Wind gust 10 min", "wind_speed", "km/h", "measurement",
       C::MphToKmh, 1},
      {"wind_gust_direction_10m", one(L"windgustdir_10m"), "Wind gust direction 10 min", nullptr, Degrees, nullptr,
       C::None, 0, K::Number, B::Sensor, true},
  };

  auto add = [&r](MqttReading reading) { r.push_back(std::move(reading)); };
  auto w = [](const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); };
  // Extra sensors on numbered channels. A Weather Underground upload names
  // its first soil sensor without a number (soiltempf, soilmoisture) and
  // the further ones 2, 3, ...; an Ecowitt upload numbers them all from 1.
  for (int n = 1; n <= 8; ++n) {
    const std::string i = std::to_string(n);
    add({"temperature_" + i, {w("temp" + i + "f")}, "Temperature " + i, "temperature", Celsius, "measurement",
         C::FahrenheitToCelsius, 1});
    add({"humidity_" + i, {w("humidity" + i)}, "Humidity " + i, "humidity", "%", "measurement", C::None, 1});
  }
  for (int n = 1; n <= 8; ++n) {
    const std::string i = std::to_string(n);
    std::vector<std::wstring> temperature = {w("soiltemp" + i + "f")};
    std::vector<std::wstring> moisture = {w("soilmoisture" + i)};
    if (n == 1) {
      temperature.insert(temperature.begin(), L"soiltempf");
      moisture.insert(moisture.begin(), L"soilmoisture");
    }
    add({"soil_temperature_" + i, temperature, "Soil temperature " + i, "temperature", Celsius, "measurement",
         C::FahrenheitToCelsius, 1});
    add({"soil_moisture_" + i, moisture, "Soil moisture " + i, "moisture", "%", "measurement", C::None, 0});
  }
  add({"pm25", one(L"AqPM2.5"), "PM2.5", "pm25", MicrogramsPerCubicMetre, "measurement", C::None, 1});
  add({"pm10", one(L"AqPM10"), "PM10", "pm10", MicrogramsPerCubicMetre, "measurement", C::None, 1});
  for (int n = 1; n <= 4; ++n) {
    const std::string i = std::to_string(n);
    add({"pm25_" + i, {w("pm25_ch" + i)}, "PM2.5 " + i, "pm25", MicrogramsPerCubicMetre, "measurement", C::None,
         1});
    add({"pm25_24h_" + i, {w("pm25_avg_24h_ch" + i)}, "PM2.5 " + i + " 24 h average", "pm25",
         MicrogramsPerCubicMetre, "measurement", C::None, 1});
  }
  // The strikes counted since the start of the day: back to 0 at midnight.
  // lightning_day is an Ambient Weather console's name for it.
  add({"lightning_count", {L"lightning_num", L"lightning_day"}, "Lightning strikes", nullptr, nullptr, "total_increasing", C::None,
       0});
  // The distance of the last strike, sent in km by the lightning sensor.
  add({"lightning_distance", one(L"lightning"), "Lightning distance", "distance", "km", "measurement", C::None, 1});
  add({"lightning_time", one(L"lightning_time"), "Last lightning", "timestamp", nullptr, nullptr, C::None, 0,
       K::Timestamp});
  for (int n = 1; n <= 4; ++n) {
    const std::string i = std::to_string(n);
    add({"leak_" + i, {w("leak_ch" + i)}, "Leak " + i, "moisture", nullptr, nullptr, C::None, 0, K::Flag,
         B::BinarySensor});
  }
  // Vapour pressure deficit, sent in inHg like the barometer; in hPa like
  // the barometer's reading (Home Assistant shows kPa on request).
  add({"vpd", one(L"vpd"), "Vapour pressure deficit", "pressure", "hPa", "measurement", C::InHgToHpa, 2});

  // Batteries. A flag (0 normal, 1 low) is a binary sensor of class battery,
  // on when low; a level is a battery percentage; a voltage is a voltage.
  auto lowFlag = [&add](std::string key, std::vector<std::wstring> parameters, std::string name) {
    add({std::move(key), std::move(parameters), std::move(name), "battery", nullptr, nullptr, C::None, 0, K::Flag,
         B::BinarySensor});
  };
  auto level = [&add](std::string key, std::vector<std::wstring> parameters, std::string name) {
    add({std::move(key), std::move(parameters), std::move(name), "battery", "%", "measurement", C::None, 0,
         K::BatteryBars});
  };
  auto volts = [&add](std::string key, std::vector<std::wstring> parameters, std::string name) {
    add({std::move(key), std::move(parameters), std::move(name), "voltage", "V", "measurement", C::None, 2});
  };
  // The sensors by their model: wh65batt is "battery_wh65", "Battery WH65".
  auto byModel = [&w](auto make, const std::string& model) {
    std::string upper = model;
    for (char& c : upper)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    make("battery_" + model, {w(model + "batt")}, "Battery " + upper);
  };
  lowFlag("battery", {L"lowbatt", L"battery"}, "Battery");
  for (const char* model : {"wh65", "wh25", "wh26", "wh24"})
    byModel(lowFlag, model);
  for (int n = 1; n <= 8; ++n) {
    const std::string i = std::to_string(n);
    lowFlag("battery_" + i, {w("batt" + i)}, "Battery " + i);
    r.back().ambientInverts = true;
  }
  for (const char* model : {"wh40", "wh68", "wh80", "wh90"})
    byModel(volts, model);
  for (int n = 1; n <= 8; ++n) {
    const std::string i = std::to_string(n);
    volts("soil_battery_" + i, {w("soilbatt" + i)}, "Soil moisture " + i + " battery");
  }
  byModel(level, "wh57");
  for (int n = 1; n <= 4; ++n) {
    const std::string i = std::to_string(n);
    level("pm25_battery_" + i, {w("pm25batt" + i)}, "PM2.5 " + i + " battery");
    level("leak_battery_" + i, {w("leakbatt" + i)}, "Leak " + i + " battery");
  }
  return r;
}

} // namespace

const std::vector<MqttReading>& MqttReadings() {
  static const std::vector<MqttReading> readings = BuildReadings();
  return readings;
}

namespace {

// FNV-1a, 64 bits: a stable hash that needs no library and gives the same
// value on every platform, so a long ID keeps its topics across releases.
std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

bool IsPlainIdByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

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
  std::size_t keep = MaxSafeIdLength - 2 - HashDigits;
  if (safe[keep - 1] == '_')
    keep -= 1;
  else if (safe[keep - 2] == '_')
    keep -= 2;
  safe.resize(keep);
  safe += "_h";
  const std::uint64_t h = Fnv1a64(id);
  for (int shift = 60; shift >= 0; shift -= 4)
    safe.push_back("0123456789abcdef"[(h >> shift) & 0xF]);
  return safe;
}

std::string MqttStationId(const RawReadings& readings, std::wstring_view ecowittStationId) {
  return MqttSafeId(PercentDecode(StationIdOf(readings, ecowittStationId)));
}

std::string MqttStationName(const RawReadings& readings, std::wstring_view ecowittStationId) {
  std::string id = PercentDecode(StationIdOf(readings, ecowittStationId));
  return id.empty() ? "unknown" : TruncateUtf8(ToUtf8(id), 64);
}

std::string NormaliseTopicPrefix(std::string_view prefix, std::string* problem) {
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
  if (!why.empty()) {
    if (problem)
      *problem = why;
    return std::string();
  }
  return std::string(prefix);
}

std::string MqttStateTopic(const MqttNaming& naming, const std::string& stationId) {
  return naming.topicPrefix + "/" + stationId + "/state";
}

std::string MqttLastUploadTopic(const MqttNaming& naming, const std::string& stationId) {
  return naming.topicPrefix + "/" + stationId + "/last_upload";
}

std::string MqttAvailabilityTopic(const MqttNaming& naming) { return naming.topicPrefix + "/availability"; }

namespace {

// A flag: 0 or 1, or the words some stations send for a battery.
std::optional<double> FlagValue(const std::wstring& text) {
  if (text == L"normal")
    return 0;
  if (text == L"low")
    return 1;
  std::optional<double> v = StrictNumber(text);
  if (v && (*v == 0 || *v == 1))
    return *v;
  return std::nullopt;
}

// Ambient Weather's consoles name themselves so in stationtype (which the
// Ecowitt form also gives as softwaretype).
bool FromAmbientConsole(const RawReadings& readings) {
  for (const wchar_t* name : {L"stationtype", L"softwaretype"}) {
    auto it = readings.find(name);
    if (it != readings.end() && it->second.rfind(L"AMBWeather", 0) == 0)
      return true;
  }
  return false;
}

// Seconds since 1970 up to the end of year 9999: what the ISO text can hold.
constexpr double LastTimestamp = 253402300799.0;

std::optional<double> ParameterValue(const MqttReading& reading, const std::wstring& parameter,
                                     const RawReadings& readings) {
  if (reading.kind == MqttValueKind::Flag) {
    auto it = readings.find(parameter);
    std::optional<double> v = it == readings.end() ? std::nullopt : FlagValue(it->second);
    if (v && reading.ambientInverts && FromAmbientConsole(readings))
      return 1 - *v;
    return v;
  }
  // The same number rules and conversions as every metric reading.
  const MetricReading metric{reading.key.c_str(), parameter.c_str(), reading.conversion, MetricSource::Parameter};
  std::optional<double> v = MetricReadingValue(metric, readings);
  if (!v)
    return std::nullopt;
  switch (reading.kind) {
  case MqttValueKind::Timestamp:
    // 0 is what a sensor sends before its first event.
    if (*v <= 0 || *v > LastTimestamp || *v != std::floor(*v))
      return std::nullopt;
    return v;
  case MqttValueKind::BatteryBars:
    // Whole bars only; 6 is the sensor on outside power.
    if (*v != std::floor(*v) || *v < 0 || *v > 6)
      return std::nullopt;
    return *v >= 5 ? 100 : *v * 20;
  default:
    return v;
  }
}

} // namespace

std::optional<double> MqttReadingValue(const MqttReading& reading, const RawReadings& readings) {
  if (reading.kind == MqttValueKind::UploadTime)
    return std::nullopt;
  if (reading.parameters.empty())
    return MetricReadingValue(reading.key, readings);
  for (const std::wstring& parameter : reading.parameters)
    if (std::optional<double> v = ParameterValue(reading, parameter, readings))
      return v;
  return std::nullopt;
}

std::string MqttTimeText(const RawReadings& readings, std::int64_t receivedAt) {
  auto it = readings.find(L"dateutc");
  if (it != readings.end()) {
    if (std::optional<std::string> t = StationTime(it->second))
      return *t;
  }
  return ReceiptTime(receivedAt);
}

std::string MqttStateJson(const RawReadings& readings, std::int64_t receivedAt) {
  std::string json = "{";
  for (const MqttReading& r : MqttReadings()) {
    std::optional<double> v = MqttReadingValue(r, readings);
    if (!v)
      continue;
    json += '"';
    json += r.key;
    json += "\":";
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
  if (device.swVersion.empty())
    device.swVersion = DecodedStationText(readings, L"stationtype");
  return device;
}

std::string MqttDiscoveryTopic(const MqttNaming& naming, const std::string& stationId, const MqttReading& reading) {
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
