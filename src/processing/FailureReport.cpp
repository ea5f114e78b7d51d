#include "processing/FailureReport.h"

namespace processing {

std::optional<std::wstring> FailureReport::Failed(const std::wstring& reason) {
  if (failing_ && *failing_ == reason) {
    ++repeats_;
    return std::nullopt;
  }
  failing_ = reason;
  repeats_ = 1;
  return name_ + L" failed: " + reason;
}

std::optional<std::wstring> FailureReport::Succeeded() {
  if (!failing_)
    return std::nullopt;
  const long times = repeats_;
  failing_.reset();
  repeats_ = 0;
  return name_ + L" works again (after " + std::to_wstring(times) + (times == 1 ? L" failure)" : L" failures)");
}

} // namespace processing
