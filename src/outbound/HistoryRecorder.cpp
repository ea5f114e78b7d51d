#include "outbound/HistoryRecorder.h"

#include <utility>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Settings.h"

namespace outbound {

namespace {

constexpr const wchar_t* Section = L"History";

void Report(const std::string& line) {
  // Paths and SQLite's messages: UTF-8 or ASCII, shown as they are.
  std::wstring wide;
  for (unsigned char c : line)
    wide.push_back(static_cast<wchar_t>(c));
  platform::PrintError(wide);
}

} // namespace

HistorySettings ReadHistorySettings() {
  HistorySettings s;
  s.enabled = platform::GetProfileInt(Section, L"Enabled", 1) != 0;
  const int keep = platform::GetProfileInt(Section, L"KeepDays", 30);
  if (keep < 1 || keep > 36500) {
    if (s.enabled)
      Report("History: KeepDays " + std::to_string(keep) + " in [History] is not a number of days (1 to 36500); "
             "keeping 30");
  } else {
    s.keepDays = keep;
  }
  return s;
}

std::unique_ptr<UploadSink> MakeHistoryRecorder(std::function<std::optional<int>()> fallbackPort) {
  const HistorySettings s = ReadHistorySettings();
  if (!s.enabled)
    return nullptr;
  return std::make_unique<HistoryRecorder>(
      [fallbackPort = std::move(fallbackPort)] {
        return HistoryStorePath(fallbackPort ? fallbackPort() : std::nullopt);
      },
      s.keepDays);
}

HistoryRecorder::HistoryRecorder(std::function<std::string()> path, int keepDays)
    : pathSource_(std::move(path)), keepDays_(keepDays), commit_([this] { Commit(); }),
      upkeep_([this] { Upkeep(); }) {}

HistoryRecorder::~HistoryRecorder() {
  if (!pending_.empty())
    Commit();
}

void HistoryRecorder::Submit(const Upload& upload) {
  if (pending_.size() >= MaxWaiting)
    pending_.erase(pending_.begin()); // the oldest goes when the store has long been unwritable
  pending_.push_back(processing::MakeHistoryRow(upload.readings, upload.receivedAt));
  if (!commit_.IsActive())
    commit_.StartOnce(CommitDelayMs);
}

bool HistoryRecorder::EnsureOpen() {
  if (store_)
    return true;
  if (path_.empty())
    path_ = pathSource_();
  std::string error, notice;
  store_ = HistoryStore::Open(path_, error, &notice);
  if (!notice.empty())
    Report(notice);
  if (!store_) {
    Failed(error, false);
    return false;
  }
  return true;
}

void HistoryRecorder::Commit() {
  if (pending_.empty() || !EnsureOpen()) {
    if (!pending_.empty())
      commit_.StartOnce(RetryDelayMs);
    return;
  }
  std::string error;
  if (!store_->Add(pending_, error)) {
    Failed(error, store_->LastFailureWasDamage());
    commit_.StartOnce(RetryDelayMs);
    return;
  }
  pending_.clear();
  Succeeded();
  if (!upkeep_.IsActive())
    upkeep_.StartOnce(UpkeepDelayMs);
}

void HistoryRecorder::Upkeep() {
  if (!EnsureOpen())
    return;
  bool more = false;
  std::string error;
  if (!store_->Upkeep(platform::CurrentTime(), keepDays_, UpkeepStepRows, more, error)) {
    Failed(error, store_->LastFailureWasDamage());
    upkeep_.StartOnce(UpkeepDelayMs);
    return;
  }
  if (more)
    upkeep_.StartOnce(UpkeepStepGapMs);
}

void HistoryRecorder::Failed(const std::string& reason, bool damaged) {
  if (!failing_) {
    failing_ = true;
    Report("History: cannot write " + path_ + ": " + reason);
  }
  // A store found damaged in use is set aside at the next try, so the
  // rows go to a fresh one rather than nowhere.
  if (damaged && store_) {
    store_.reset();
    std::string error, notice;
    store_ = HistoryStore::Open(path_, error, &notice, 50, true);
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

void HistoryRecorder::CommitNow() {
  commit_.Stop();
  Commit();
}

void HistoryRecorder::UpkeepNow() {
  upkeep_.Stop();
  if (!EnsureOpen())
    return;
  bool more = true;
  std::string error;
  while (more) {
    if (!store_->Upkeep(platform::CurrentTime(), keepDays_, UpkeepStepRows, more, error)) {
      Failed(error, store_->LastFailureWasDamage());
      return;
    }
  }
}

} // namespace outbound
