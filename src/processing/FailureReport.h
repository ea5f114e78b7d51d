#pragma once
// The rule for an integration that can keep failing (a weather network, a
// database): the first failure prints one line; while the same failure
// repeats, nothing more; a different failure prints its own line; the first
// success after failures prints one line saying it works again. A wrong key
// then costs one line, not a line a minute for ever.

#include <optional>
#include <string>

namespace processing {

class FailureReport {
public:
  // |name| starts each line: "Windy", "InfluxDB".
  explicit FailureReport(std::wstring name) : name_(std::move(name)) {}

  // The line to print for this failure, or nothing while it repeats the
  // last one. |reason| must already have its secrets masked.
  std::optional<std::wstring> Failed(const std::wstring& reason);
  // The line to print now that it worked, or nothing when it had not failed.
  std::optional<std::wstring> Succeeded();

  bool Failing() const { return failing_.has_value(); }
  // How often the current failure has happened in a row (0 when none).
  long Repeats() const { return repeats_; }

private:
  std::wstring name_;
  std::optional<std::wstring> failing_;
  long repeats_ = 0;
};

} // namespace processing
