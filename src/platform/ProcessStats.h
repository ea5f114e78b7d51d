#pragma once
// The process' own figures, as Prometheus' client libraries export them for
// any program (process_resident_memory_bytes, process_cpu_seconds_total,
// process_open_fds, process_start_time_seconds), read from /proc at the
// moment they are asked for. Each is absent where it cannot be read.

#include <optional>

namespace platform {

struct ProcessFigures {
  std::optional<double> residentBytes;
  std::optional<double> cpuSeconds; // user and system
  std::optional<double> openFiles;
  std::optional<double> startTime; // seconds since 1970 UTC
};

ProcessFigures ReadProcessFigures();

} // namespace platform
