#pragma once
// Every upload, once the station has its reply, as a row of the history
// store. On by default ([History] Enabled=1); with Enabled=0 no store is
// opened and nothing of this exists.
//
// Submit only turns the upload into its row (with the values the checks
// left out of it) and queues it; a thread of the
// recorder's own does all the SQLite work, so neither a commit nor a slow
// disk ever stands between one station request and the next. It writes
// the rows a quarter of a second after the first of them (or as soon as 64
// wait) in one transaction, and every five minutes while uploads come runs
// the upkeep (folding, dropping what is past [History] KeepDays=, 30) in
// steps of a few thousand rows. Idle, it sleeps on a condition: no
// wake-ups. A store that cannot be written (full disk, read-only or
// missing folder, locked by another program) costs the station nothing:
// the rows wait in memory (up to 20,000, more than a day's worth) and are
// tried again every ten seconds; standard error gets one line when writing
// stops and one when it works again. A store written by a newer Vantrel is
// left alone: one line says so, and the recorder keeps nothing more.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outbound/HistoryStore.h"
#include "outbound/UploadSink.h"
#include "processing/HistoryRow.h"
#include "processing/StartSettings.h"

namespace outbound {

// The days every upload is kept (KeepDays): one outside the table's range
// is reported once and the default taken.
int HistoryKeepDays(const processing::HistoryEntries& settings);

// Null when the history is off. |fallbackPort| is asked once, at the first
// upload: the port the receiver listens on when it had to fall back from
// the configured one (the store is then history_p<port>.sqlite), else
// nothing. |ecowitt| names the station of an upload in Ecowitt form.
std::unique_ptr<UploadSink> MakeHistoryRecorder(const processing::HistoryEntries& settings,
                                                const processing::EcowittEntries& ecowitt,
                                                std::function<std::optional<int>()> fallbackPort);

class HistoryRecorder : public UploadSink {
public:
  // |path| is asked for at the first upload, on the caller's thread.
  HistoryRecorder(std::function<std::string()> path, int keepDays, std::wstring ecowittStationId = {});
  // Writes what is still waiting, then ends the thread.
  ~HistoryRecorder() override;

  void Submit(const Upload& upload) override;

  // Tests: try to write the waiting rows now, or run the upkeep to its end,
  // and return when it is done.
  void CommitNow();
  void UpkeepNow();
  std::size_t Waiting() const;

  static constexpr std::chrono::milliseconds CommitDelay{250};
  static constexpr std::chrono::milliseconds RetryDelay{10000};
  static constexpr std::chrono::milliseconds UpkeepDelay{300000};
  static constexpr std::size_t BatchRows = 64;
  static constexpr int BusyTimeoutMs = 2000;
  static constexpr std::size_t UpkeepStepRows = 2000;
  static constexpr std::size_t MaxWaiting = 20000;

private:
  using Clock = std::chrono::steady_clock;
  void Run();
  // On the thread, without the lock held.
  bool Write(const std::vector<processing::HistoryRow>& rows, const std::vector<processing::LeftOutReading>& leftOut);
  bool UpkeepStep(bool& more);
  bool EnsureOpen();
  void Failed(const std::string& reason, bool damaged);
  void Succeeded();

  std::function<std::string()> pathSource_;
  int keepDays_;
  std::wstring ecowittStationId_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<processing::HistoryRow> queue_;
  // The values the checks left out of the uploads in queue_, written in
  // the same transaction as their rows.
  std::deque<processing::LeftOutReading> leftOutQueue_;
  std::string path_;
  Clock::time_point firstWaiting_{};
  std::optional<Clock::time_point> retryAt_;
  std::optional<Clock::time_point> upkeepAt_;
  std::uint64_t commitRequests_ = 0, commitsDone_ = 0;
  std::uint64_t upkeepRequests_ = 0, upkeepsDone_ = 0;
  bool stop_ = false;

  // Set once by the thread when the store is a newer version's.
  std::atomic<bool> off_{false};

  // The thread's own.
  std::unique_ptr<HistoryStore> store_;
  bool failing_ = false;

  std::thread thread_;
};

} // namespace outbound
