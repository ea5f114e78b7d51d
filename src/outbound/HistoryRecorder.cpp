#include "outbound/HistoryRecorder.h"

#include <utility>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/FailureCounts.h"
#include "processing/SettingsTable.h"
#include "processing/TextCodec.h"

namespace outbound {

namespace {

constexpr const char* SinkName = "history";

// Paths and SQLite's messages are UTF-8.
void Report(const std::string& line) { platform::PrintError(processing::Utf8ToWide(line)); }

} // namespace

int HistoryKeepDays(const processing::HistoryEntries& settings) {
  const processing::Setting& row = processing::settings::HistoryKeepDays;
  if (settings.keepDays >= row.lowest && settings.keepDays <= row.highest)
    return settings.keepDays;
  if (settings.enabled)
    Report("History: " + processing::WideToUtf8(row.key) + " " + std::to_string(settings.keepDays) + " in [" +
           processing::WideToUtf8(row.section) + "] is not a number of days (" + std::to_string(row.lowest) +
           " to " + std::to_string(row.highest) + "); keeping " + std::to_string(row.number));
  return row.number;
}

std::unique_ptr<UploadSink> MakeHistoryRecorder(const processing::HistoryEntries& settings,
                                                const processing::EcowittEntries& ecowitt,
                                                std::function<std::optional<int>()> fallbackPort) {
  const int keepDays = HistoryKeepDays(settings);
  if (!settings.enabled)
    return nullptr;
  platform::DeclareSink(SinkName);
  return std::make_unique<HistoryRecorder>(
      [fallbackPort = std::move(fallbackPort)] {
        return HistoryStorePath(fallbackPort ? fallbackPort() : std::nullopt);
      },
      keepDays, ecowitt.stationId);
}

HistoryRecorder::HistoryRecorder(std::function<std::string()> path, int keepDays, std::wstring ecowittStationId)
    : pathSource_(std::move(path)), keepDays_(keepDays), ecowittStationId_(std::move(ecowittStationId)),
      thread_([this] { Run(); }) {}

HistoryRecorder::~HistoryRecorder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HistoryRecorder::Submit(const Upload& upload) {
  if (off_.load(std::memory_order_relaxed))
    return;
  processing::HistoryRow row = processing::MakeHistoryRow(upload.readings, upload.receivedAt, ecowittStationId_);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty())
      path_ = pathSource_();
    if (queue_.size() >= MaxWaiting)
      queue_.pop_front(); // the oldest goes when the store has long been unwritable
    if (queue_.empty())
      firstWaiting_ = Clock::now();
    queue_.push_back(std::move(row));
    // Taken with the row, so written in its transaction.
    for (const processing::LeftOutReading& entry : upload.leftOut) {
      if (leftOutQueue_.size() >= MaxWaiting)
        leftOutQueue_.pop_front();
      leftOutQueue_.push_back(entry);
    }
    // The thread sleeps through the delay by itself; it needs waking only
    // for the first row and for a full batch.
    wake = queue_.size() == 1 || queue_.size() == BatchRows;
  }
  if (wake)
    wake_.notify_one();
}

std::size_t HistoryRecorder::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void HistoryRecorder::CommitNow() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t request = ++commitRequests_;
  wake_.notify_one();
  done_.wait(lock, [&] { return commitsDone_ >= request; });
}

void HistoryRecorder::UpkeepNow() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t request = ++upkeepRequests_;
  wake_.notify_one();
  done_.wait(lock, [&] { return upkeepsDone_ >= request; });
}

void HistoryRecorder::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const Clock::time_point now = Clock::now();
    const bool asked = commitRequests_ > commitsDone_;
    const bool rowsDue = !queue_.empty() && (stop_ || asked || queue_.size() >= BatchRows ||
                                             now >= firstWaiting_ + CommitDelay) &&
                         (!retryAt_ || now >= *retryAt_ || stop_ || asked);
    if (rowsDue || asked) {
      std::vector<processing::HistoryRow> rows(std::make_move_iterator(queue_.begin()),
                                               std::make_move_iterator(queue_.end()));
      queue_.clear();
      std::vector<processing::LeftOutReading> leftOut(std::make_move_iterator(leftOutQueue_.begin()),
                                                      std::make_move_iterator(leftOutQueue_.end()));
      leftOutQueue_.clear();
      const std::uint64_t answering = commitRequests_;
      lock.unlock();
      const bool written = (rows.empty() && leftOut.empty()) || Write(rows, leftOut);
      lock.lock();
      if (written) {
        retryAt_.reset();
        if (!rows.empty() && !upkeepAt_)
          upkeepAt_ = Clock::now() + UpkeepDelay;
      } else {
        // Back in front of what came meanwhile, the oldest dropped beyond
        // the limit.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
          queue_.push_front(std::move(*it));
        while (queue_.size() > MaxWaiting)
          queue_.pop_front();
        for (auto it = leftOut.rbegin(); it != leftOut.rend(); ++it)
          leftOutQueue_.push_front(std::move(*it));
        while (leftOutQueue_.size() > MaxWaiting)
          leftOutQueue_.pop_front();
        firstWaiting_ = Clock::now();
        retryAt_ = Clock::now() + RetryDelay;
      }
      commitsDone_ = answering;
      done_.notify_all();
      if (!written && stop_)
        break; // ending: one last try, then the rows go with the program
      continue;
    }
    const bool upkeepAsked = upkeepRequests_ > upkeepsDone_;
    if (!stop_ && (upkeepAsked || (upkeepAt_ && now >= *upkeepAt_))) {
      const std::uint64_t answering = upkeepRequests_;
      upkeepAt_.reset();
      lock.unlock();
      bool more = true;
      bool ok = true;
      // Steps of a bounded size; rows arriving meanwhile only wait in the
      // queue, the station never waits.
      while (more && ok) {
        ok = UpkeepStep(more);
        if (!upkeepAsked) {
          std::lock_guard<std::mutex> check(mutex_);
          if (stop_ || queue_.size() >= BatchRows)
            break;
        }
      }
      lock.lock();
      if (!ok)
        upkeepAt_ = Clock::now() + UpkeepDelay;
      else if (more)
        upkeepAt_ = Clock::now(); // go on after the waiting rows
      upkeepsDone_ = answering;
      done_.notify_all();
      continue;
    }
    if (stop_ && queue_.empty())
      break;
    // Sleep until the next thing is due; with nothing queued and no upkeep
    // pending, until woken.
    std::optional<Clock::time_point> until;
    if (!queue_.empty())
      until = retryAt_ ? *retryAt_ : firstWaiting_ + CommitDelay;
    if (upkeepAt_ && (!until || *upkeepAt_ < *until))
      until = *upkeepAt_;
    if (until)
      wake_.wait_until(lock, *until);
    else
      wake_.wait(lock);
  }
}

bool HistoryRecorder::EnsureOpen() {
  if (store_)
    return true;
  if (off_)
    return false;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty())
      path_ = pathSource_();
    path = path_;
  }
  std::string error, notice;
  bool tooNew = false;
  // The thread may wait for another program's write (an import) as long
  // as it likes: no station waits with it.
  store_ = HistoryStore::Open(path, error, &notice, BusyTimeoutMs, false, &tooNew);
  if (!notice.empty())
    Report(notice);
  if (tooNew) {
    // A newer Vantrel's store: said once, then nothing more is kept or
    // tried, so the file stays exactly as that version left it.
    Report("History: " + path + ": " + error);
    off_ = true;
    return false;
  }
  if (!store_) {
    Failed(error, false);
    return false;
  }
  return true;
}

bool HistoryRecorder::Write(const std::vector<processing::HistoryRow>& rows,
                            const std::vector<processing::LeftOutReading>& leftOut) {
  if (!EnsureOpen())
    return off_; // off: the rows go, with nothing to retry

  std::string error;
  if (!store_->Add(rows, leftOut, error)) {
    Failed(error, store_->LastFailureWasDamage());
    return false;
  }
  Succeeded();
  return true;
}

bool HistoryRecorder::UpkeepStep(bool& more) {
  more = false;
  if (!EnsureOpen())
    return off_;
  std::string error;
  if (!store_->Upkeep(platform::CurrentTime(), keepDays_, UpkeepStepRows, more, error)) {
    Failed(error, store_->LastFailureWasDamage());
    return false;
  }
  return true;
}

void HistoryRecorder::Failed(const std::string& reason, bool damaged) {
  // Every failed attempt (to open, write or tidy the store) counts; the
  // line is only the first of a run of them.
  platform::CountSinkFailure(SinkName);
  if (!failing_) {
    failing_ = true;
    std::string path;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      path = path_;
    }
    Report("History: cannot write " + path + ": " + reason);
  }
  // A store found damaged in use is set aside, so that the rows go to a
  // fresh one rather than nowhere.
  if (damaged && store_) {
    const std::string path = store_->Path();
    store_.reset();
    std::string error, notice;
    store_ = HistoryStore::Open(path, error, &notice, BusyTimeoutMs, true);
    if (!notice.empty())
      Report(notice);
  }
}

void HistoryRecorder::Succeeded() {
  if (failing_) {
    failing_ = false;
    Report("History: writing again");
  }
}

} // namespace outbound
