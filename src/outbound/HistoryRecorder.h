#pragma once
// Every upload, once the station has its reply, as a row of the history
// store. On by default ([History] Enabled=1); with Enabled=0 no store is
// opened and nothing of this exists.
//
// Rows are gathered and written in one transaction a quarter of a second
// after the first of them, so that a burst of uploads costs one commit and
// an idle receiver no wake-up at all. Every five minutes while uploads come,
// the upkeep folds new rows and drops those past [History] KeepDays= (30),
// in steps of a few thousand rows with the event loop turning between
// them. A store that cannot be written (full disk, read-only or missing
// folder, locked by another program) costs the station nothing: the rows
// wait in memory (up to a day's worth) and are tried again every ten
// seconds; standard error gets one line when writing stops and one when it
// works again.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outbound/HistoryStore.h"
#include "outbound/UploadSink.h"
#include "platform/Timer.h"
#include "processing/HistoryRow.h"

namespace outbound {

struct HistorySettings {
  bool enabled = true;
  int keepDays = 30;
};

// Section [History]: Enabled (1) and KeepDays (30, at least 1; a value that
// cannot be used is reported once and the default taken).
HistorySettings ReadHistorySettings();

// Null when the history is off. |fallbackPort| is asked once, at the first
// upload: the port the receiver listens on when it had to fall back from
// the configured one (the store is then history_p<port>.sqlite), else
// nothing.
std::unique_ptr<UploadSink> MakeHistoryRecorder(std::function<std::optional<int>()> fallbackPort);

class HistoryRecorder : public UploadSink {
public:
  // |path| is asked for at the first upload.
  HistoryRecorder(std::function<std::string()> path, int keepDays);
  // Writes what is still waiting.
  ~HistoryRecorder() override;

  void Submit(const Upload& upload) override;

  // Tests: write the waiting rows now, run the upkeep to its end.
  void CommitNow();
  void UpkeepNow();
  std::size_t Waiting() const { return pending_.size(); }

  static constexpr int CommitDelayMs = 250;
  static constexpr int RetryDelayMs = 10000;
  static constexpr int UpkeepDelayMs = 300000;
  static constexpr int UpkeepStepGapMs = 20;
  static constexpr std::size_t UpkeepStepRows = 2000;
  static constexpr std::size_t MaxWaiting = 20000;

private:
  bool EnsureOpen();
  void Commit();
  void Upkeep();
  void Failed(const std::string& reason, bool damaged);
  void Succeeded();

  std::function<std::string()> pathSource_;
  std::string path_;
  int keepDays_;
  std::unique_ptr<HistoryStore> store_;
  std::vector<processing::HistoryRow> pending_;
  bool failing_ = false;
  platform::Timer commit_;
  platform::Timer upkeep_;
};

} // namespace outbound
