#include "web/QualityApi.h"

#include <algorithm>

#include "processing/MetricReadings.h"
#include "processing/StationText.h" // TruncateUtf8
#include "processing/HistoryQuery.h"
#include "web/ApiJson.h"
#include "web/ApiRequests.h"

namespace web {

std::optional<QualityQuery> ParseQualityQuery(std::string_view query, std::int64_t now, std::string* error) {
  auto pairs = QueryPairs(query, error);
  if (!pairs)
    return std::nullopt;
  QualityQuery q;
  std::optional<std::int64_t> from, to;
  for (const auto& [name, value] : *pairs) {
    if (name == "from" || name == "to") {
      const std::optional<std::int64_t> t = ParseTime(value);
      if (!t) {
        *error = name + ": not a time (seconds since 1970, or e.g. 2026-12-24T12:00:00Z)";
        return std::nullopt;
      }
      (name == "from" ? from : to) = t;
    } else if (name == "station") {
      // As /api/history: empty is the station that sends no ID.
      if (value.size() > 256) {
        *error = "station: a station ID (at most 256 bytes)";
        return std::nullopt;
      }
      q.station = value;
    } else {
      *error = "\"" + processing::TruncateUtf8(name, 64) + "\" is not a parameter (from, to, station)";
      return std::nullopt;
    }
  }
  q.to = to ? *to : (from ? std::max(now + 1, *from) : now + 1);
  q.from = from ? *from : q.to - DefaultRangeSeconds;
  if (q.from > q.to) {
    *error = "from: after to";
    return std::nullopt;
  }
  return q;
}

std::string QualityJson(const std::vector<processing::LeftOutReading>& entries, bool more) {
  std::string json = "{\"left_out\":[";
  bool first = true;
  for (const processing::LeftOutReading& e : entries) {
    if (e.reading >= processing::MetricReadingCount)
      continue;
    if (!first)
      json += ',';
    first = false;
    json += "{\"time\":\"" + processing::IsoUtcText(e.time) + "\",\"station\":\"" + JsonText(e.station) +
            "\",\"reading\":\"" + JsonText(processing::MetricReadings()[e.reading].name) +
            "\",\"value\":" + JsonNumber(e.value) + ",\"reason\":\"" +
            std::string(processing::LeftOutReasonName(e.reason)) + "\"}";
  }
  json += ']';
  if (more)
    json += ",\"more\":true";
  json += '}';
  return json;
}

} // namespace web
