#pragma once
// /api/quality: the values the checks left out of the uploads ([Quality]
// ranges and spikes), as the history keeps them, for the owner to see what
// was not taken and why.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/QualityCheck.h"

namespace web {

// At most this many entries in one answer, the newest; "more":true says
// there are older ones in the range.
inline constexpr std::size_t MaxLeftOutEntries = 5000;

struct QualityQuery {
  std::int64_t from = 0; // included
  std::int64_t to = 0;   // excluded
  std::optional<std::string> station;
};

// from (included), to (excluded), station, as /api/history takes them;
// by default the last 24 hours, this second included (|now|). Nothing and
// |error| set for a bad or unknown parameter.
std::optional<QualityQuery> ParseQualityQuery(std::string_view query, std::int64_t now, std::string* error);

// {"left_out":[{"time":"2027-01-04T03:12:00Z","station":"KX1","reading":"temperature","value":-40,
// "reason":"step"},...]} in time order, with "more":true after the list
// when |more|.
std::string QualityJson(const std::vector<processing::LeftOutReading>& entries, bool more);

} // namespace web
