#pragma once
// What to send to which target and when to give up: the deciding part of
// forwarding, free of any network or clock, so tests drive it with a fake
// transport and a fake clock.
//
// Per target at most one request is in flight. An upload that comes while
// one is in flight waits; a newer one replaces it (a weather service wants
// the latest reading, not a backlog). A request without an answer after
// AbandonAfterMs is given up. A failed target is not retried on its own: the
// next upload is its next try, so a dead service costs one attempt per upload
// and never more.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/ForwardTargets.h"

namespace processing {

using ForwardRequestId = std::uint64_t;

// Sends requests. Start may report the request's end (to
// ForwardScheduler::Finished) at once or later; after Cancel it reports
// nothing more for that request.
class ForwardTransport {
public:
  virtual ~ForwardTransport() = default;
  virtual void Start(ForwardRequestId id, const ForwardTarget& target, std::string request) = 0;
  virtual void Cancel(ForwardRequestId id) = 0;
};

// How a request ended: nullopt failure = the service took the upload.
struct ForwardOutcome {
  std::optional<std::wstring> failure;
  int status = 0; // the HTTP status, 0 when no answer was read
};

class ForwardScheduler {
public:
  static constexpr std::int64_t AbandonAfterMs = 10000;

  // |report| gets every line for standard error, secrets already masked:
  // one per failure, and with |verbose| one per forward and per dropped
  // upload. |transport| must outlive the scheduler.
  ForwardScheduler(std::vector<ForwardTarget> targets, ForwardTransport& transport,
                   std::function<void(const std::wstring&)> report, bool verbose);
  ~ForwardScheduler();
  ForwardScheduler(const ForwardScheduler&) = delete;
  ForwardScheduler& operator=(const ForwardScheduler&) = delete;

  // One upload's query, to every target. An empty query is not forwarded.
  void Submit(std::string_view query, std::int64_t nowMs);
  // The transport's report of a request's end; ids that are no longer in
  // flight (abandoned) are ignored.
  void Finished(ForwardRequestId id, const ForwardOutcome& outcome, std::int64_t nowMs);
  // Gives up requests that are past their time.
  void Tick(std::int64_t nowMs);
  // When Tick next has something to do; nullopt while nothing is in flight.
  std::optional<std::int64_t> NextDeadline() const;

  bool InFlight(std::size_t target) const { return slots_[target].inFlight.has_value(); }

private:
  struct InFlightRequest {
    ForwardRequestId id = 0;
    std::int64_t startedAt = 0;
  };
  struct Slot {
    ForwardTarget target;
    std::optional<InFlightRequest> inFlight;
    std::optional<std::string> waiting; // the newest query not yet sent
  };

  void StartRequest(std::size_t index, const std::string& query, std::int64_t nowMs);
  void StartWaiting(std::size_t index, std::int64_t nowMs);
  void Report(const std::wstring& line) const;

  std::vector<Slot> slots_;
  ForwardTransport& transport_;
  std::function<void(const std::wstring&)> report_;
  bool verbose_;
  ForwardRequestId nextId_ = 1;
};

} // namespace processing
