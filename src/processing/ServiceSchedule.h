#pragma once
// When one weather network gets the next upload: the deciding part of the
// services, free of any network or clock, so tests drive it with a fake
// clock.
//
// Per service at most one upload every Interval seconds and at most one
// request in flight. An upload that has to wait is replaced by a newer one
// (a network wants the latest observation, not a backlog), and one that
// has waited ten minutes is dropped: a stale record is never sent as
// current. A request without an answer after ten seconds is given up. A
// service that asks for time (429 with a wait, AWEKAS's minuploadtime) gets
// it. Failures are told by the rule of processing::FailureReport.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processing/FailureReport.h"
#include "processing/ServiceAnswer.h"

namespace processing {

class ServiceSchedule {
public:
  static constexpr std::int64_t AbandonAfterMs = 10000;
  static constexpr std::int64_t StaleAfterMs = 600000;
  // The wait after a 429 that names none.
  static constexpr std::int64_t DefaultWaitMs = 60000;

  ServiceSchedule(std::wstring name, std::int64_t intervalSeconds, bool verbose);

  // A new upload, received at |receivedAtMs|, waits to be sent (in place of
  // one that was waiting).
  void Offer(std::int64_t receivedAtMs);
  // Whether the waiting upload is to be sent now. The caller then builds
  // the request from its newest upload and calls Started.
  bool Due(std::int64_t nowMs) const;
  // The waiting upload's receipt, for the request's time.
  std::optional<std::int64_t> Waiting() const { return waitingSince_; }
  void Started(std::int64_t nowMs);
  // The answer came. Returns the lines for standard error.
  std::vector<std::wstring> Finished(const ServiceVerdict& verdict, std::int64_t nowMs);
  // A request that could not be made or read (name not found, refused
  // connection, TLS, a cut answer): a failure like any other.
  std::vector<std::wstring> Failed(const std::wstring& reason, std::int64_t nowMs);
  // Gives up a request past its time and drops a stale waiting upload.
  std::vector<std::wstring> Tick(std::int64_t nowMs);
  // When Tick or Due next has something to do; nothing while idle.
  std::optional<std::int64_t> NextWakeMs() const;

  bool InFlight() const { return inFlightSince_.has_value(); }
  std::int64_t IntervalSeconds() const { return intervalMs_ / 1000; }

  // What the page shows of the service.
  struct Status {
    std::optional<std::int64_t> lastTakenMs;
    std::optional<std::int64_t> lastFailureMs;
    std::wstring lastFailure;
    bool failing = false;
  };
  const Status& CurrentStatus() const { return status_; }

private:
  std::vector<std::wstring> Fail(const std::wstring& reason, std::int64_t nowMs);
  std::wstring name_;
  std::int64_t intervalMs_;
  bool verbose_;
  std::optional<std::int64_t> waitingSince_;
  std::optional<std::int64_t> inFlightSince_;
  std::optional<std::int64_t> lastStartMs_;
  std::int64_t notBeforeMs_ = 0; // what a service asked for
  FailureReport report_;
  Status status_;
};

} // namespace processing
