#include "processing/ServiceSchedule.h"

#include <algorithm>

namespace processing {

ServiceSchedule::ServiceSchedule(std::wstring name, std::int64_t intervalSeconds, bool verbose)
    : name_(name), intervalMs_(std::max<std::int64_t>(0, intervalSeconds) * 1000), verbose_(verbose),
      report_(std::move(name)) {}

void ServiceSchedule::Offer(std::int64_t receivedAtMs) { waitingSince_ = receivedAtMs; }

bool ServiceSchedule::Due(std::int64_t nowMs) const {
  if (!waitingSince_ || inFlightSince_ || nowMs < notBeforeMs_)
    return false;
  if (nowMs - *waitingSince_ >= StaleAfterMs)
    return false;
  return !lastStartMs_ || nowMs - *lastStartMs_ >= intervalMs_;
}

void ServiceSchedule::Started(std::int64_t nowMs) {
  inFlightSince_ = nowMs;
  lastStartMs_ = nowMs;
  waitingSince_.reset();
}

std::vector<std::wstring> ServiceSchedule::Fail(const std::wstring& reason, std::int64_t nowMs) {
  status_.lastFailureMs = nowMs;
  status_.lastFailure = reason;
  status_.failing = true;
  std::vector<std::wstring> lines;
  if (std::optional<std::wstring> line = report_.Failed(reason))
    lines.push_back(*line);
  else if (verbose_)
    // Verbose tells every upload's end; the failure line itself stays once.
    lines.push_back(name_ + L": the same failure again (" + std::to_wstring(report_.Repeats()) + L" in a row)");
  return lines;
}

std::vector<std::wstring> ServiceSchedule::Finished(const ServiceVerdict& verdict, std::int64_t nowMs) {
  if (!inFlightSince_)
    return {};
  const std::int64_t tookMs = nowMs - *inFlightSince_;
  inFlightSince_.reset();
  std::vector<std::wstring> lines;
  if (verdict.waitSeconds) {
    const std::int64_t waitMs = *verdict.waitSeconds * 1000;
    // A least interval the service names (AWEKAS's minuploadtime with a
    // taken upload) holds from now on; a wait with a "not yet" holds once.
    if (verdict.outcome == ServiceVerdict::Outcome::Taken)
      intervalMs_ = std::max(intervalMs_, waitMs);
    notBeforeMs_ = std::max(notBeforeMs_, nowMs + waitMs);
  }
  switch (verdict.outcome) {
  case ServiceVerdict::Outcome::Taken:
    status_.lastTakenMs = nowMs;
    status_.failing = false;
    if (std::optional<std::wstring> line = report_.Succeeded())
      lines.push_back(*line);
    if (verbose_)
      lines.push_back(name_ + L": taken in " + std::to_wstring(tookMs) + L" ms");
    break;
  case ServiceVerdict::Outcome::RateLimited:
    // "Too soon" is the service's right, not a failure: no line unless asked.
    if (!verdict.waitSeconds)
      notBeforeMs_ = std::max(notBeforeMs_, nowMs + std::max(intervalMs_, DefaultWaitMs));
    if (verbose_)
      lines.push_back(name_ + L": " + verdict.reason);
    break;
  case ServiceVerdict::Outcome::Refused:
  case ServiceVerdict::Outcome::Failed:
    lines = Fail(verdict.reason, nowMs);
    break;
  }
  return lines;
}

std::vector<std::wstring> ServiceSchedule::Failed(const std::wstring& reason, std::int64_t nowMs) {
  if (!inFlightSince_)
    return {};
  inFlightSince_.reset();
  return Fail(reason, nowMs);
}

std::vector<std::wstring> ServiceSchedule::Tick(std::int64_t nowMs) {
  std::vector<std::wstring> lines;
  if (inFlightSince_ && nowMs - *inFlightSince_ >= AbandonAfterMs) {
    inFlightSince_.reset();
    lines = Fail(L"no answer in 10 s", nowMs);
  }
  if (waitingSince_ && nowMs - *waitingSince_ >= StaleAfterMs) {
    waitingSince_.reset();
    if (verbose_)
      lines.push_back(name_ + L": an upload older than 10 minutes was not sent");
  }
  return lines;
}

std::optional<std::int64_t> ServiceSchedule::NextWakeMs() const {
  std::optional<std::int64_t> wake;
  auto earliest = [&wake](std::int64_t t) { wake = wake ? std::min(*wake, t) : t; };
  if (inFlightSince_)
    earliest(*inFlightSince_ + AbandonAfterMs);
  if (waitingSince_ && !inFlightSince_) {
    std::int64_t due = std::max(notBeforeMs_, lastStartMs_ ? *lastStartMs_ + intervalMs_ : 0);
    earliest(std::min(due, *waitingSince_ + StaleAfterMs));
  }
  return wake;
}

} // namespace processing
