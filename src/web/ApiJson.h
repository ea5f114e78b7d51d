#pragma once
// The page API's JSON documents (UTF-8). Texts a station sent are escaped
// as JSON and never trusted as anything else; '<', '>' and '&' go out as
// \u escapes too, so no document can be read as markup.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/Dictionary.h"
#include "processing/HistoryQuery.h"

namespace web {

// The latest upload, as kept in memory for /api/current: only what the
// answer needs, refilled in place by every upload, so keeping it costs the
// heap nothing new from one upload to the next.
struct LatestUpload {
  std::string station; // as the history store names it
  std::optional<std::string> software;
  std::string time;    // the station's time, or the receipt's
  std::int64_t receivedAt = 0;
  processing::MetricValues values;
};

// |latest| from |readings|, received at |receivedAt|, whose metric values
// (processing::MetricReadingValues) are |values|; |ecowittStationId| is the
// setting that names the station of an upload in Ecowitt form, as for the
// history and MQTT.
void FillLatestUpload(LatestUpload& latest, const processing::RawReadings& readings, std::int64_t receivedAt,
                      const processing::MetricValues& values, std::wstring_view ecowittStationId);

// A text parameter of an upload as a person would read it: percent escapes
// and '+' decoded, UTF-8 kept where the bytes are UTF-8 (Latin-1 taken
// otherwise), control characters dropped, at most 64 characters. Nothing
// when the upload lacks the parameter.
std::optional<std::string> StationText(const processing::RawReadings& readings, const wchar_t* parameter);

// {"station":"KTEST1","time":"2026-12-24T12:00:16Z","age_s":12,"software":"...","readings":{...}},
// or {"station":null} before the first upload. The station as the history
// stores it (so it serves as /api/history's station=), the readings in
// metric units under the history store's names.
std::string CurrentJson(const LatestUpload* latest, std::int64_t now);
std::string CurrentJson(const std::optional<LatestUpload>& latest, std::int64_t now);

// {"stations":[{"station":"KTEST1","last":1766577600,"time":"2025-12-24T12:00:00Z","age_s":16},...]}:
// each station of |stations| once, with the latest of its times, the most
// recent first (ties by name).
std::string StationsJson(const std::vector<std::pair<std::string, std::int64_t>>& stations, std::int64_t now);

// {"time":[...],"temperature":[...],...} and, with the band,
// "temperature_min" and "temperature_max"; null where a bucket has no data.
std::string HistoryJson(const processing::HistoryQuery& query, const processing::HistoryResult& result);

// Names the owner gave readings in the settings ([Labels]
// temperature_1=Greenhouse), reading name -> label, UTF-8.
using ReadingLabels = std::vector<std::pair<std::string, std::string>>;

// The table of readings as the page needs it, in the table's order:
// {"groups":[{"name":"outdoor","label":"Outdoors"},...],
//  "readings":[{"name":"temperature","label":"Temperature","group":"outdoor","unit":"°C","decimals":1,
//               "kind":"number","lowest":-90,"highest":70,"direction":false,
//               "imperial":{"unit":"°F","factor":1.8,"offset":32,"decimals":1}},...]}
// A label of |labels| replaces the table's. "unit" is null for none;
// "imperial" (value * factor + offset, with its decimals) only where the
// US unit differs; "lowest" and "highest" only where known.
std::string ReadingsJson(const ReadingLabels& labels);

// {"error":"..."}
std::string ErrorJson(std::string_view text);

// A number with at most two decimals, without trailing zeros: "21.4", "-3",
// "1013.25"; the point whatever the locale.
std::string JsonNumber(double value);

// JSON string contents (quotes not included).
std::string JsonText(std::string_view utf8);

} // namespace web
