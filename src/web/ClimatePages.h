#pragma once
// The page's records and reports: /api/records, /reports/ (the months and
// years that hold data) and /reports/2026-12.txt, /reports/2026.txt. Each
// is worked out on the page's worker thread from the history
// (processing/ClimateRecords.h), never on the GUI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "web/HistorySource.h"
#include "web/HttpServer.h"

namespace web {

bool IsClimatePath(std::string_view path);

using ClimateWork = std::function<void(HistorySource&, HttpResponse&)>;

// The work of a request for a climate path, or nothing with |failure| set
// (a parameter that is not one, a report that is not a month or a year).
// |latestStation|: the station of the latest upload, the default; without
// one, the store's most recent station.
std::optional<ClimateWork> ClimateRequest(const std::string& path, const std::string& query,
                                          std::optional<std::string> latestStation, std::int64_t now,
                                          HttpResponse& failure);

} // namespace web
