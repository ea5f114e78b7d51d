/*
 * Serves the time from one process-wide override while that is set, and otherwise from the system
 * clock, cut down to whole seconds.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {
namespace {

std::optional<std::int64_t>& FixedTime() {
  static std::optional<std::int64_t> fixed;
  return fixed;
}

} // namespace

std::int64_t CurrentTime() {
  if (FixedTime())
    return *FixedTime();
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void SetTimeForTesting(std::optional<std::int64_t> fixed) { FixedTime() = fixed; }

} // namespace platform
