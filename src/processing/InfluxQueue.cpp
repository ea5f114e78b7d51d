#include "processing/InfluxQueue.h"

#include <algorithm>
#include <utility>

namespace processing {

InfluxQueue::InfluxQueue(InfluxQueueLimits limits) : limits_(limits) {
  limits_.capacity = std::max<std::size_t>(limits_.capacity, 1);
  limits_.batchPoints = std::max<std::size_t>(limits_.batchPoints, 1);
}

std::optional<std::wstring> InfluxQueue::Add(std::string point, std::int64_t now) {
  if (point.empty())
    return std::nullopt;
  waiting_.push_back(Point{std::move(point), now});
  std::vector<std::wstring> lines;
  DropOldestBeyondCapacity(&lines);
  if (lines.empty())
    return std::nullopt;
  return lines.front();
}

void InfluxQueue::DropOldestBeyondCapacity(std::vector<std::wstring>* lines) {
  // Points in flight are not dropped under the request: while one is out,
  // the bound holds for those waiting, and should the batch come back
  // refused, its points, the oldest, are the first to go.
  while (!waiting_.empty() && (InFlight() ? waiting_.size() : Size()) > limits_.capacity) {
    waiting_.pop_front();
    if (dropped_++ == 0)
      lines->push_back(L"InfluxDB: " + std::to_wstring(limits_.capacity) +
                       L" points are waiting; the oldest are dropped from now on");
  }
}

std::optional<std::string> InfluxQueue::TakeBatch(std::int64_t now) {
  if (InFlight() || waiting_.empty())
    return std::nullopt;
  if (pauseUntil_ && now < *pauseUntil_)
    return std::nullopt;
  const bool full = waiting_.size() >= limits_.batchPoints;
  // After a failure's pause the kept points have waited long enough.
  if (!full && !pauseUntil_ && now < waiting_.front().added + limits_.waitMs)
    return std::nullopt;
  std::string body;
  const std::size_t n = std::min(waiting_.size(), limits_.batchPoints);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i)
    bytes += waiting_[i].line.size();
  // Room for the request's head in front, so that the request is made in
  // this one buffer (BuildInfluxRequest) and a batch is not copied again.
  body.reserve(bytes + RequestHeadRoom);
  for (std::size_t i = 0; i < n; ++i) {
    body += waiting_.front().line;
    inFlight_.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  sentAt_ = now;
  return body;
}

std::vector<std::wstring> InfluxQueue::Finished(const InfluxAnswer& answer, std::int64_t now) {
  std::vector<std::wstring> lines;
  if (!InFlight())
    return lines;
  switch (answer.verdict) {
  case InfluxVerdict::Written:
  case InfluxVerdict::Malformed:
    if (answer.verdict == InfluxVerdict::Malformed)
      lines.push_back(L"InfluxDB refused a batch of " + std::to_wstring(inFlight_.size()) +
                      L" points as malformed, dropped: " + answer.reason);
    inFlight_.clear();
    pauseUntil_.reset();
    if (auto line = report_.Succeeded())
      lines.push_back(*line);
    if (dropped_ > 0 && Size() < limits_.capacity) {
      lines.push_back(L"InfluxDB: " + std::to_wstring(dropped_) + L" of the oldest points were dropped while it " +
                      L"could not be written");
      dropped_ = 0;
    }
    break;
  case InfluxVerdict::Refused:
  case InfluxVerdict::Failed:
    // Back to the front, in order, for the next try.
    for (auto it = inFlight_.rbegin(); it != inFlight_.rend(); ++it)
      waiting_.push_front(std::move(*it));
    inFlight_.clear();
    pauseUntil_ = now + limits_.retryMs;
    if (auto line = report_.Failed(answer.reason))
      lines.push_back(*line);
    DropOldestBeyondCapacity(&lines);
    break;
  }
  return lines;
}

bool InfluxQueue::Overdue(std::int64_t now) const { return InFlight() && now >= sentAt_ + limits_.answerMs; }

std::optional<std::int64_t> InfluxQueue::NextDeadline() const {
  if (InFlight())
    return sentAt_ + limits_.answerMs;
  if (waiting_.empty())
    return std::nullopt;
  if (pauseUntil_)
    return *pauseUntil_;
  if (waiting_.size() >= limits_.batchPoints)
    return waiting_.front().added; // now: it is due already
  return waiting_.front().added + limits_.waitMs;
}

} // namespace processing
