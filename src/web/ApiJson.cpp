#include "web/ApiJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "processing/HistoryRow.h"
#include "processing/Readings.h"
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

namespace {

// The page's heading of each group. The switch has no default, so a group
// added to the table without a heading here does not compile quietly.
const char* GroupLabel(processing::ReadingGroup group) {
  using G = processing::ReadingGroup;
  switch (group) {
  case G::Outdoor:
    return "Outdoors";
  case G::Pressure:
    return "Pressure";
  case G::Wind:
    return "Wind";
  case G::Rain:
    return "Rain";
  case G::Sun:
    return "Sun";
  case G::Indoor:
    return "Indoors";
  case G::Channels:
    return "Extra sensors";
  case G::Soil:
    return "Soil";
  case G::Air:
    return "Air quality";
  case G::Lightning:
    return "Lightning";
  case G::Leaks:
    return "Leaks";
  case G::Batteries:
    return "Batteries";
  case G::Other:
    break;
  }
  return "Other";
}

// A factor as exact as the double holds it (JsonNumber keeps two
// decimals): the page converts with the table's own numbers.
std::string ExactNumber(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : "null";
}

std::string Quoted(std::string_view text) { return "\"" + JsonText(text) + "\""; }

} // namespace

std::string ReadingsJson(const ReadingLabels& labels) {
  std::string json = "{\"groups\":[";
  std::vector<processing::ReadingGroup> groups;
  for (const processing::Reading& r : processing::Readings())
    if (std::find(groups.begin(), groups.end(), r.group) == groups.end())
      groups.push_back(r.group);
  // In the order of the enumeration, which is the page's order.
  std::sort(groups.begin(), groups.end());
  for (std::size_t i = 0; i < groups.size(); ++i)
    json += std::string(i ? "," : "") + "{\"name\":" + Quoted(processing::GroupName(groups[i])) +
            ",\"label\":" + Quoted(GroupLabel(groups[i])) + "}";
  json += "],\"readings\":[";
  bool first = true;
  for (const processing::Reading& r : processing::Readings()) {
    std::string label = r.label;
    for (const auto& [name, given] : labels)
      if (name == r.name)
        label = given;
    json += first ? "{" : ",{";
    first = false;
    json += "\"name\":" + Quoted(r.name) + ",\"label\":" + Quoted(label) +
            ",\"group\":" + Quoted(processing::GroupName(r.group)) +
            ",\"unit\":" + (r.unit ? Quoted(r.unit) : "null") + ",\"decimals\":" + std::to_string(r.decimals) +
            ",\"kind\":" + Quoted(processing::KindName(r.kind));
    if (r.lowest)
      json += ",\"lowest\":" + JsonNumber(*r.lowest);
    if (r.highest)
      json += ",\"highest\":" + JsonNumber(*r.highest);
    json += std::string(",\"direction\":") + (r.direction ? "true" : "false");
    if (r.imperial.unit) {
      // A unit ten or more times larger needs a decimal more for the same
      // resolution: hPa 1013.2, inHg 29.92.
      const int more = std::max(0, static_cast<int>(std::ceil(std::log10(1.0 / r.imperial.factor))) - 1);
      json += ",\"imperial\":{\"unit\":" + Quoted(r.imperial.unit) + ",\"factor\":" + ExactNumber(r.imperial.factor) +
              ",\"offset\":" + ExactNumber(r.imperial.offset) + ",\"decimals\":" + std::to_string(r.decimals + more) +
              "}";
    }
    json += "}";
  }
  json += "]}";
  return json;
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
  return CurrentJson(latest ? &*latest : nullptr, now);
}

std::string StationsJson(const std::vector<std::pair<std::string, std::int64_t>>& stations, std::int64_t now) {
  std::vector<std::pair<std::string, std::int64_t>> merged;
  for (const std::pair<std::string, std::int64_t>& s : stations) {
    auto it = std::find_if(merged.begin(), merged.end(), [&s](const auto& m) { return m.first == s.first; });
    if (it == merged.end())
      merged.push_back(s);
    else
      it->second = std::max(it->second, s.second);
  }
  std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::string json = "{\"stations\":[";
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (i)
      json += ',';
    json += "{\"station\":\"" + JsonText(merged[i].first) + "\",\"last\":" + std::to_string(merged[i].second) +
            ",\"time\":\"" + processing::IsoUtcText(merged[i].second) +
            "\",\"age_s\":" + std::to_string(std::max<std::int64_t>(0, now - merged[i].second)) + "}";
  }
  json += "]}";
  return json;
}

std::string CurrentJson(const LatestUpload* latest, std::int64_t now) {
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
  const std::size_t columns = query.presentOnly ? answer.series.size() : query.names.size();
  json.reserve(64 + answer.time.size() * 12 * (1 + columns * (query.band ? 3 : 1)));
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
  if (query.presentOnly) {
    // The series the answer holds, less any without a value (a source may
    // give every series asked for).
    for (const processing::HistorySeries& s : answer.series) {
      if (std::none_of(s.value.begin(), s.value.end(), [](const auto& v) { return v.has_value(); }))
        continue;
      column(s.name, s.value);
      if (query.band) {
        column(s.name + "_min", s.min);
        column(s.name + "_max", s.max);
      }
    }
    json += '}';
    return json;
  }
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
