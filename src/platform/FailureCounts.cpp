#include "platform/FailureCounts.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Counts {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> sinks;
  std::uint64_t fileWrites = 0;
};

Counts& TheCounts() {
  static Counts counts;
  return counts;
}

std::uint64_t& SinkCount(Counts& c, std::string_view sink) {
  auto it = c.sinks.find(sink);
  if (it == c.sinks.end())
    it = c.sinks.emplace(std::string(sink), 0).first;
  return it->second;
}

} // namespace

void DeclareSink(std::string_view sink) {
  Counts& c = TheCounts();
  std::lock_guard<std::mutex> lock(c.mutex);
  SinkCount(c, sink);
}

void CountSinkFailure(std::string_view sink) {
  Counts& c = TheCounts();
  std::lock_guard<std::mutex> lock(c.mutex);
  ++SinkCount(c, sink);
}

void CountFileWriteFailure() {
  Counts& c = TheCounts();
  std::lock_guard<std::mutex> lock(c.mutex);
  ++c.fileWrites;
}

FailureCounts ReadFailureCounts() {
  Counts& c = TheCounts();
  std::lock_guard<std::mutex> lock(c.mutex);
  FailureCounts f;
  f.sinks.assign(c.sinks.begin(), c.sinks.end());
  f.fileWrites = c.fileWrites;
  return f;
}

} // namespace platform
