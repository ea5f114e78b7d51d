#include "web/ApiJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "processing/HistoryRow.h"
#include "processing/MetricReadings.h"
#include "processing/MqttPayloads.h" // MqttTimeText

namespace web {

namespace {

int Hex(wchar_t c) {
  if (c >= L'0' && c <= L'9')
    return c - L'0';
  if (c >= L'a' && c <= L'f')
    return c - L'a' + 10;
  if (c >= L'A' && c <= L'F')
    return c - L'A' + 10;
  return -1;
}

// Length of the UTF-8 sequence at |s|[i], or 0 when it is not one.
std::size_t Utf8Sequence(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n;
  if (c < 0x80)
    return 1;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4;
  else
    return 0;
  if (i + n > s.size())
    return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
      return 0;
  unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
    return 0;
  return n;
}

} // namespace

std::optional<std::string> StationText(const processing::RawReadings& readings, const wchar_t* parameter) {
  auto it = readings.find(parameter);
  if (it == readings.end())
    return std::nullopt;
  const std::wstring& text = it->second;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
      i += 2;
    } else if (c == L'+') {
      bytes.push_back(' ');
    } else {
      bytes.push_back(c > 0xFF ? '?' : static_cast<char>(c));
    }
  }
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < bytes.size() && characters < 64;) {
    std::size_t n = Utf8Sequence(bytes, i);
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (n == 0) { // not UTF-8: the byte as Latin-1
      if (c >= 0xA0) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        ++characters;
      }
      ++i;
      continue;
    }
    if (n == 1 && (c < 0x20 || c == 0x7F)) {
      ++i;
      continue;
    }
    out.append(bytes, i, n);
    i += n;
    ++characters;
  }
  return out;
}

std::string JsonText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      // Control characters as \u escapes; '<', '>' and '&' too, so that
      // nothing can read a document as markup.
      if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out.push_back(ch);
      }
    }
  }
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value))
    return "null";
  double rounded = std::round(value * 100.0) / 100.0;
  if (rounded == 0)
    rounded = 0; // no "-0"
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 2);
  if (ec != std::errc())
    return "null";
  std::string s(buffer, end);
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.')
    s.pop_back();
  return s;
}

std::string ErrorJson(std::string_view text) { return "{\"error\":\"" + JsonText(text) + "\"}"; }

void FillLatestUpload(LatestUpload& latest, const processing::RawReadings& readings, std::int64_t receivedAt,
                      const processing::MetricValues& values) {
  latest.station.assign(processing::HistoryStationId(readings));
  std::optional<std::string> software = StationText(readings, L"softwaretype");
  if (software && latest.software)
    latest.software->assign(*software);
  else
    latest.software = std::move(software);
  latest.time.assign(processing::MqttTimeText(readings, receivedAt));
  latest.receivedAt = receivedAt;
  latest.values = values;
}

std::string CurrentJson(const std::optional<LatestUpload>& latest, std::int64_t now) {
  if (!latest)
    return "{\"station\":null}";
  std::string json = "{\"station\":\"" + JsonText(latest->station) + "\",\"time\":\"" + JsonText(latest->time) +
                     "\",\"age_s\":" + std::to_string(std::max<std::int64_t>(0, now - latest->receivedAt)) +
                     ",\"software\":" + (latest->software ? "\"" + JsonText(*latest->software) + "\"" : "null") +
                     ",\"readings\":{";
  bool first = true;
  for (std::size_t i = 0; i < latest->values.size(); ++i) {
    if (!latest->values[i])
      continue;
    if (!first)
      json += ',';
    first = false;
    json += "\"";
    json += processing::MetricReadings()[i].name;
    json += "\":" + JsonNumber(*latest->values[i]);
  }
  json += "}}";
  return json;
}

std::string HistoryJson(const processing::HistoryQuery& query, const processing::HistoryResult& answer) {
  std::string json;
  json.reserve(64 + answer.time.size() * 12 * (1 + query.names.size() * (query.band ? 3 : 1)));
  json += "{\"time\":[";
  for (std::size_t i = 0; i < answer.time.size(); ++i) {
    if (i)
      json += ',';
    json += std::to_string(answer.time[i]);
  }
  json += ']';
  auto column = [&](const std::string& name, const std::vector<std::optional<double>>& values) {
    json += ",\"" + name + "\":[";
    for (std::size_t i = 0; i < answer.time.size(); ++i) {
      if (i)
        json += ',';
      if (i < values.size() && values[i])
        json += JsonNumber(*values[i]);
      else
        json += "null";
    }
    json += ']';
  };
  static const std::vector<std::optional<double>> none;
  for (std::size_t k = 0; k < query.names.size(); ++k) {
    const processing::HistorySeries* s = k < answer.series.size() ? &answer.series[k] : nullptr;
    column(query.names[k], s ? s->value : none);
    if (query.band) {
      column(query.names[k] + "_min", s ? s->min : none);
      column(query.names[k] + "_max", s ? s->max : none);
    }
  }
  json += '}';
  return json;
}

} // namespace web
