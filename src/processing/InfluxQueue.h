#pragma once
// When the points of InfluxDB go, and what is kept while they cannot: the
// points of the uploads in order, sent in batches, one request at a time.
//
// - A point waits at most WaitMs before its batch goes; a batch holds at
//   most BatchPoints, and a full one goes at once.
// - A batch the server did not take (no connection, no answer, 5xx, 401)
//   stays at the front, in order, and goes again after RetryMs; the queue
//   then grows to Capacity points (a day of uploads every 16 s) and beyond
//   that drops its oldest, saying so in one line.
// - A batch the server calls malformed is dropped with one line: the same
//   points would be refused for ever.
// - Failures follow FailureReport: one line, silence while the same one
//   repeats, one line when it works again.
//
// Pure: the caller gives the time (milliseconds of a clock that never goes
// back), starts the request TakeBatch hands out, reports its answer with
// Finished and wakes at NextDeadline.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "processing/FailureReport.h"
#include "processing/InfluxWrite.h"

namespace processing {

// What a batch's body leaves free for the request's head (BuildInfluxRequest).
inline constexpr std::size_t RequestHeadRoom = 1024;

struct InfluxQueueLimits {
  std::size_t capacity = 5400;
  std::size_t batchPoints = 500;
  std::int64_t waitMs = 10'000;
  std::int64_t retryMs = 10'000;
  // A request without an answer by then counts as failed.
  std::int64_t answerMs = 30'000;
};

class InfluxQueue {
public:
  explicit InfluxQueue(InfluxQueueLimits limits = {});

  // Adds an upload's point (a line of line protocol with its "\n"). The
  // line to print when this is the first point dropped to make room since
  // the queue last had room.
  std::optional<std::wstring> Add(std::string point, std::int64_t now);

  // The body of the batch to send now, or nothing: none due, none waiting,
  // one in flight, or a failure's pause not over.
  std::optional<std::string> TakeBatch(std::int64_t now);

  // The answer to the batch in flight; the lines to print.
  std::vector<std::wstring> Finished(const InfluxAnswer& answer, std::int64_t now);

  // True when the batch in flight has had no answer for answerMs: the
  // caller drops the request and reports it failed.
  bool Overdue(std::int64_t now) const;

  // When TakeBatch or Overdue next has something to do; nothing when the
  // queue is empty and nothing is in flight.
  std::optional<std::int64_t> NextDeadline() const;

  bool InFlight() const { return !inFlight_.empty(); }
  // Points waiting, those in flight included: at most the capacity, and
  // while a batch is out at most the capacity and that batch.
  std::size_t Size() const { return waiting_.size() + inFlight_.size(); }

private:
  struct Point {
    std::string line;
    std::int64_t added;
  };
  void DropOldestBeyondCapacity(std::vector<std::wstring>* lines);

  InfluxQueueLimits limits_;
  std::deque<Point> waiting_;
  std::vector<Point> inFlight_;
  std::int64_t sentAt_ = 0;
  std::optional<std::int64_t> pauseUntil_;
  FailureReport report_{L"InfluxDB"};
  std::size_t dropped_ = 0; // since the queue last had room
};

} // namespace processing
