#pragma once
// Wall clock in whole seconds since 1970-01-01 UTC, settable by tests.

#include <cstdint>
#include <optional>

namespace platform {

std::int64_t CurrentTime();
// While set, CurrentTime returns |fixed|. std::nullopt restores the clock.
void SetTimeForTesting(std::optional<std::int64_t> fixed);

} // namespace platform
