#include "web/ApiJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "processing/HistoryRow.h"
#include "processing/MetricReadings.h"
#include "processing/JsonText.h"
#include "processing/MqttPayloads.h" // MqttTimeText
#include "processing/StationText.h"

namespace web {

std::optional<std::string> StationText(const processing::RawReadings& readings, const wchar_t* parameter) {
  auto it = readings.find(parameter);
  if (it == readings.end())
    return std::nullopt;
  // Read as MQTT and the history read it (UTF-8 when the whole text is,
  // else Latin-1), without control characters, at most 64 characters.
  const std::string utf8 = processing::ToUtf8(processing::PercentDecode(it->second));
  std::string out;
  std::size_t characters = 0;
  for (const char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F)
      continue;
    const bool starts = (c & 0xC0) != 0x80;
    if (starts && characters++ == 64)
      break;
    out.push_back(ch);
  }
  return out;
}

std::string JsonText(std::string_view utf8) {
  // JSON's own escapes, then '<', '>' and '&' as \u escapes too, so that
  // nothing can read a document as markup (no escape holds them). A text
  // that is not UTF-8 (an error quoting a request's bytes) is read as
  // Latin-1, as the receiver shows such text elsewhere, so that the
  // document stays JSON.
  const std::string readable = processing::IsValidUtf8(utf8) ? std::string() : processing::ToUtf8(std::string(utf8));
  const std::string escaped = processing::JsonEscaped(readable.empty() ? utf8 : std::string_view(readable));
  std::string out;
  out.reserve(escaped.size());
  for (const char c : escaped) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out.push_back(c);
  }
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value))
    return "null";
  // Beyond 2^52 a double holds no hundredths to round, and times a hundred
  // a station's 1e307 would become infinite: such a value is written as it
  // is, in JSON's exponent form when it is long.
  if (std::abs(value) >= 1e15) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : "null";
  }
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
                      const processing::MetricValues& values, std::wstring_view ecowittStationId) {
  latest.station.assign(processing::HistoryStationId(readings, ecowittStationId));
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
