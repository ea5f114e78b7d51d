#pragma once
// What went wrong since start, counted for the page's /metrics: each part
// that passes uploads on (a sink: the history, MQTT, each forward target)
// counts its failed attempts, and the receiver its failed file writes. The
// parts print their own lines as before; this only counts. Any thread may
// count (the history writes on its own thread); a count costs a lock and a
// map lookup, nothing on the station's path.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A sink that exists, so that its count shows (as 0) before it first fails.
void DeclareSink(std::string_view sink);
// One failed attempt of |sink| to take an upload (or a batch of them).
void CountSinkFailure(std::string_view sink);
// One file of the receiver's that could not be opened, written or closed.
void CountFileWriteFailure();

struct FailureCounts {
  std::vector<std::pair<std::string, std::uint64_t>> sinks; // by name
  std::uint64_t fileWrites = 0;
};
FailureCounts ReadFailureCounts();

} // namespace platform
