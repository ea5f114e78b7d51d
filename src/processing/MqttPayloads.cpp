#include "processing/MqttPayloads.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "processing/JsonText.h"

namespace processing {

namespace {

// Temperature, wind and pressure as the readings panel converts them; rain
// arrives in inches (rainin, dailyrainin, ...) and goes out in millimetres.
double Convert(MqttConversion conversion, double v) {
  switch (conversion) {
  case MqttConversion::FahrenheitToCelsius:
    return (v - 32) / 1.8;
  case MqttConversion::MphToKmh:
    return v * 1.60934;
  case MqttConversion::InHgToHpa:
    return v * 33.8639;
  case MqttConversion::InchesToMm:
    return v * 25.4;
  case MqttConversion::None:
    break;
  }
  return v;
}

constexpr const char* Celsius = "\xC2\xB0" "C";

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9')
    return c - L'0';
  if (c >= L'a' && c <= L'f')
    return c - L'a' + 10;
  if (c >= L'A' && c <= L'F')
    return c - L'A' + 10;
  return -1;
}

// The query's bytes with %XX escapes and '+' decoded. Characters above 0xFF
// cannot come from the wire; they become '?'.
std::string PercentDecode(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (c == L'+') {
      out.push_back(' ');
    } else {
      out.push_back(c > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if ((c >> 4) == 0xE)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    if (i + n >= s.size() && n > 0)
      return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    i += n + 1;
  }
  return true;
}

// Bytes that are not UTF-8 are taken as Latin-1, the way the receiver shows
// received text elsewhere.
std::string ToUtf8(const std::string& bytes) {
  if (IsValidUtf8(bytes))
    return bytes;
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Cuts at a character boundary.
std::string TruncateUtf8(std::string s, std::size_t maxBytes) {
  if (s.size() <= maxBytes)
    return s;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
    --cut;
  s.resize(cut);
  return s;
}

// Only a whole, finite decimal number counts: "12.5", "-3", "1e2"; not
// "12.5F", " 12", "", "inf" or "0x10".
std::optional<double> StrictNumber(std::wstring_view text) {
  if (text.empty() || text.size() > 64)
    return std::nullopt;
  std::string narrow;
  for (wchar_t c : text) {
    bool allowed = (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+' || c == L'e' || c == L'E';
    if (!allowed)
      return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  const char* begin = narrow.data();
  const char* end = begin + narrow.size();
  if (*begin == '+')
    ++begin;
  double value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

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

const std::vector<MqttReading>& MqttReadings() {
  using C = MqttConversion;
  static const std::vector<MqttReading> readings = {
      {"temperature", L"tempf", "Temperature", "temperature", Celsius, "measurement", C::FahrenheitToCelsius, 1},
      {"indoor_temperature", L"indoortempf", "Indoor temperature", "temperature", Celsius, "measurement",
       C::FahrenheitToCelsius, 1},
      {"dew_point", L"dewptf", "Dew point", "temperature", Celsius, "measurement", C::FahrenheitToCelsius, 1},
      {"wind_chill", L"windchillf", "Wind chill", "temperature", Celsius, "measurement", C::FahrenheitToCelsius, 1},
      {"humidity", L"humidity", "Humidity", "humidity", "%", "measurement", C::None, 1},
      {"indoor_humidity", L"indoorhumidity", "Indoor humidity", "humidity", "%", "measurement", C::None, 1},
      {"pressure", L"baromin", "Pressure", "atmospheric_pressure", "hPa", "measurement", C::InHgToHpa, 1},
      {"wind_speed", L"windspeedmph", "Wind speed", "wind_speed", "km/h", "measurement", C::MphToKmh, 1},
      {"wind_gust", L"windgustmph", "Wind gust", "wind_speed", "km/h", "measurement", C::MphToKmh, 1},
      // No device class or state class: a mean of compass angles means
      // nothing, and older Home Assistant releases know no direction class.
      {"wind_direction", L"winddir", "Wind direction", nullptr, "\xC2\xB0", nullptr, C::None, 0},
      {"rain_rate", L"rainin", "Rain rate", "precipitation_intensity", "mm/h", "measurement", C::InchesToMm, 2},
      // The station's rain totals go back to 0 at the start of their day,
      // week, month or year: Home Assistant takes a drop as a new cycle.
      {"rain_day", L"dailyrainin", "Rain today", "precipitation", "mm", "total_increasing", C::InchesToMm, 2},
      {"rain_week", L"weeklyrainin", "Rain this week", "precipitation", "mm", "total_increasing", C::InchesToMm, 2},
      {"rain_month", L"monthlyrainin", "Rain this month", "precipitation", "mm", "total_increasing",
       C::InchesToMm, 2},
      {"rain_year", L"yearlyrainin", "Rain this year", "precipitation", "mm", "total_increasing", C::InchesToMm, 2},
      {"solar_radiation", L"solarradiation", "Solar radiation", "irradiance", "W/m\xC2\xB2", "measurement", C::None,
       2},
      {"uv", L"UV", "UV index", nullptr, nullptr, "measurement", C::None, 1},
  };
  return readings;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      c = 0xFFFD;
    }
    put(c);
  }
  return out;
}

std::string MqttStationId(const RawReadings& readings) {
  auto it = readings.find(L"ID");
  if (it == readings.end())
    return "unknown";
  std::string id = PercentDecode(it->second);
  for (char& c : id) {
    bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!safe)
      c = '_';
  }
  if (id.size() > 64)
    id.resize(64);
  return id.empty() ? "unknown" : id;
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

std::string MqttAvailabilityTopic(const MqttNaming& naming) { return naming.topicPrefix + "/availability"; }

std::optional<double> MqttReadingValue(const MqttReading& reading, const RawReadings& readings) {
  auto it = readings.find(reading.parameter);
  if (it == readings.end())
    return std::nullopt;
  std::optional<double> v = StrictNumber(it->second);
  // Also "-9999.0" and the like: stations mark a missing sensor this way.
  if (!v || *v == -9999.0)
    return std::nullopt;
  double converted = Convert(reading.conversion, *v);
  if (!std::isfinite(converted))
    return std::nullopt;
  return converted;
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
    json += JsonNumber(*v, r.decimals);
    json += ',';
  }
  json += "\"time\":\"" + MqttTimeText(readings, receivedAt) + "\"}";
  return json;
}

std::vector<std::string> MqttReadingsPresent(const RawReadings& readings) {
  std::vector<std::string> keys;
  for (const MqttReading& r : MqttReadings())
    if (MqttReadingValue(r, readings))
      keys.emplace_back(r.key);
  return keys;
}

std::string MqttStationModel(const RawReadings& readings) {
  auto it = readings.find(L"softwaretype");
  if (it == readings.end())
    return std::string();
  return TruncateUtf8(ToUtf8(PercentDecode(it->second)), 64);
}

MqttMessage MqttDiscoveryConfig(const MqttNaming& naming, const std::string& stationId, const std::string& model,
                                const MqttReading& reading) {
  const std::string node = "vantrel_" + stationId;
  auto field = [](const char* name, const std::string& value) {
    return std::string("\"") + name + "\":\"" + JsonEscaped(std::string_view(value)) + "\"";
  };
  std::string json = "{";
  json += field("name", reading.name) + ",";
  json += field("unique_id", node + "_" + reading.key) + ",";
  json += field("state_topic", MqttStateTopic(naming, stationId)) + ",";
  json += field("value_template", std::string("{{ value_json.") + reading.key + " | default(none) }}") + ",";
  if (reading.deviceClass)
    json += field("device_class", reading.deviceClass) + ",";
  if (reading.unit)
    json += field("unit_of_measurement", reading.unit) + ",";
  if (reading.stateClass)
    json += field("state_class", reading.stateClass) + ",";
  json += "\"availability\":[{" + field("topic", MqttAvailabilityTopic(naming)) + "," +
          field("payload_available", MqttOnline) + "," + field("payload_not_available", MqttOffline) + "}],";
  json += "\"device\":{\"identifiers\":[\"" + JsonEscaped(std::string_view(node)) + "\"]," +
          field("name", "Weather station " + stationId);
  if (!model.empty())
    json += "," + field("model", model);
  json += "}}";
  return {naming.discoveryPrefix + "/sensor/" + node + "/" + reading.key + "/config", json, true};
}

} // namespace processing
