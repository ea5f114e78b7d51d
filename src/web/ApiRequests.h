#pragma once
// What a request to the page's API may ask, read from its query string:
// every parameter checked, and a bad one named in the error, so that a
// script that asks for the wrong thing learns why instead of getting data
// it did not mean.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/HistoryQuery.h"

namespace web {

inline constexpr int DefaultPoints = 1000;
inline constexpr int MaxPoints = 5000;
inline constexpr std::int64_t DefaultRangeSeconds = 24 * 3600;

// The query string's pairs, percent escapes and '+' decoded. Nothing and
// |error| set when an escape is broken or a name comes twice.
std::optional<std::vector<std::pair<std::string, std::string>>> QueryPairs(std::string_view query,
                                                                          std::string* error);

// A time as the history export takes it (processing::ParseIsoTime: a date,
// or a date and time, UTC unless an offset follows), or seconds since 1970
// ("1766577600"). A '+' of an offset that arrived unescaped in a query has
// become a blank ("2026-12-24T12:00 01:00"), so a blank after the time of
// day is read as '+'.
std::optional<std::int64_t> ParseTime(std::string_view text);

// /api/current's only parameter: station (as /api/history takes it).
// False and |error| set for a bad or unknown one.
bool ParseStationQuery(std::string_view query, std::optional<std::string>& station, std::string* error);

// True for a query string without parameters; else false, |error| set.
bool ParseNoQuery(std::string_view query, std::string* error);

// /api/history's parameters: from (included), to (excluded), names,
// points, station, band. |now| gives the defaults: the last 24 hours, this
// second included. Nothing and |error| set ("points: a whole number from 1
// to 5000") for a bad or unknown one. With |step| (the CSV download) the
// parameter step is taken too, as the export takes it: raw (every upload,
// the default, 0), 5m, 1h or 1d, in seconds.
std::optional<processing::HistoryQuery> ParseHistoryQuery(std::string_view query, std::int64_t now, std::string* error,
                                                          std::int64_t* step = nullptr);

} // namespace web
