#include "processing/ForwardScheduler.h"

#include "processing/SecretMask.h"

namespace processing {

ForwardScheduler::ForwardScheduler(std::vector<ForwardTarget> targets, ForwardTransport& transport,
                                   std::function<void(const std::wstring&)> report, bool verbose)
    : transport_(transport), report_(std::move(report)), verbose_(verbose) {
  slots_.reserve(targets.size());
  for (ForwardTarget& target : targets)
    slots_.push_back(Slot{std::move(target), std::nullopt, std::nullopt});
}

ForwardScheduler::~ForwardScheduler() {
  for (Slot& slot : slots_) {
    if (slot.inFlight)
      transport_.Cancel(slot.inFlight->id);
  }
}

void ForwardScheduler::Report(const std::wstring& line) const {
  // The line may quote a server's answer or a URL; whatever it quotes, the
  // station's password does not go to the console.
  if (report_)
    report_(MaskSecrets(line));
}

void ForwardScheduler::Submit(std::string_view query, std::int64_t nowMs) {
  if (query.empty())
    return;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.inFlight) {
      if (slot.waiting && verbose_)
        Report(L"Forward to " + slot.target.name + L": an older upload that was waiting is dropped for a newer one");
      slot.waiting = std::string(query);
      continue;
    }
    StartRequest(i, std::string(query), nowMs);
  }
}

void ForwardScheduler::StartRequest(std::size_t index, const std::string& query, std::int64_t nowMs) {
  const ForwardRequestId id = nextId_++;
  // In flight before the transport hears of it: a transport that reports
  // the end at once finds the request where it expects it.
  slots_[index].inFlight = InFlightRequest{id, nowMs};
  transport_.Start(id, slots_[index].target, BuildForwardRequest(slots_[index].target, query));
}

void ForwardScheduler::StartWaiting(std::size_t index, std::int64_t nowMs) {
  Slot& slot = slots_[index];
  if (slot.inFlight || !slot.waiting)
    return;
  const std::string query = std::move(*slot.waiting);
  slot.waiting.reset();
  StartRequest(index, query, nowMs);
}

void ForwardScheduler::Finished(ForwardRequestId id, const ForwardOutcome& outcome, std::int64_t nowMs) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (!slot.inFlight || slot.inFlight->id != id)
      continue;
    const std::int64_t took = nowMs - slot.inFlight->startedAt;
    slot.inFlight.reset();
    if (outcome.failure)
      Report(L"Forward to " + slot.target.name + L" failed: " + *outcome.failure);
    else if (verbose_)
      Report(L"Forward to " + slot.target.name + L": HTTP " + std::to_wstring(outcome.status) + L" in " +
             std::to_wstring(took) + L" ms");
    StartWaiting(i, nowMs);
    return;
  }
}

void ForwardScheduler::Tick(std::int64_t nowMs) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (!slot.inFlight || nowMs - slot.inFlight->startedAt < AbandonAfterMs)
      continue;
    const ForwardRequestId id = slot.inFlight->id;
    slot.inFlight.reset();
    transport_.Cancel(id);
    Report(L"Forward to " + slot.target.name + L" failed: no answer within " +
           std::to_wstring(AbandonAfterMs / 1000) + L" s");
    StartWaiting(i, nowMs);
  }
}

std::optional<std::int64_t> ForwardScheduler::NextDeadline() const {
  std::optional<std::int64_t> next;
  for (const Slot& slot : slots_) {
    if (slot.inFlight) {
      const std::int64_t due = slot.inFlight->startedAt + AbandonAfterMs;
      if (!next || due < *next)
        next = due;
    }
  }
  return next;
}

} // namespace processing
