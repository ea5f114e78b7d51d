#pragma once
// What the owner sees of the weather networks: each configured service,
// when it last took an upload and its last failure. The sinks keep it; the
// page serves it as JSON (GET /api/services).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace processing {

struct ServiceState {
  std::wstring name;
  std::optional<std::int64_t> lastTakenAt;   // seconds since 1970 UTC
  std::optional<std::int64_t> lastFailureAt; // seconds since 1970 UTC
  std::wstring lastFailure;                  // its secrets masked
  bool failing = false;                      // the last try failed
};

// {"services":[{"name":"Windy","lastTaken":1799067942,"lastFailure":null,
// "failure":null,"failing":false}, ...]}: times in seconds since 1970 UTC,
// null when there was none.
std::string ServiceStatesJson(const std::vector<ServiceState>& states);

} // namespace processing
