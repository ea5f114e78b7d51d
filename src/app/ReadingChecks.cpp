#include "app/ReadingChecks.h"

#include <QString>

#include <exception>
#include <utility>

#include "platform/Console.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "processing/HistoryRow.h"
#include "res/Strings.h"

namespace {

std::string Utf8(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }
std::wstring Wide(const std::string& utf8) { return QString::fromStdString(utf8).toStdWString(); }

std::vector<processing::SettingEntry> Section(const wchar_t* name) {
  std::vector<processing::SettingEntry> entries;
  for (const auto& [key, value] : platform::GetProfileSection(name))
    entries.push_back({Utf8(key), Utf8(value)});
  return entries;
}

processing::QualityRules ReadRules() {
  std::vector<std::string> lines;
  processing::QualityRules rules =
      processing::ReadQualityRules(processing::QualityTable(), Section(L"Calibrate"), Section(L"Quality"), lines);
  for (const std::string& line : lines)
    platform::PrintError(Wide(line));
  return rules;
}

} // namespace

ReadingChecks::ReadingChecks()
    : quality_(ReadRules()), notices_(processing::QualityTable(), quality_.Rules()),
      ecowittStationId_(platform::GetProfileString(L"Ecowitt", L"StationId", L"")) {}

void ReadingChecks::Apply(processing::RawReadings& readings, std::int64_t receivedAt) {
  leftOut_.clear();
  // Spikes are told apart by station, under the name the history keeps.
  quality_.Apply(readings, receivedAt, processing::HistoryStationId(readings, ecowittStationId_), leftOut_);
  for (const processing::LeftOutReading& entry : leftOut_)
    if (const std::optional<std::string> line = notices_.Note(entry))
      platform::PrintError(Wide(*line));
}

CheckedUploadSinks::CheckedUploadSinks(std::shared_ptr<ReadingChecks> checks,
                                       std::vector<std::unique_ptr<outbound::UploadSink>> sinks, bool checkedAlready)
    : checks_(std::move(checks)), sinks_(std::move(sinks)), checkedAlready_(checkedAlready) {}

void CheckedUploadSinks::Submit(const outbound::Upload& upload) {
  if (sinks_.empty())
    return;
  outbound::Upload checked = upload;
  // The receiver submits each upload right after its processing, so the
  // last check is this upload's.
  if (!checkedAlready_)
    checks_->Apply(checked.readings, checked.receivedAt);
  checked.leftOut = checks_->LastLeftOut();
  // The services get the station's query with the same corrections.
  if (!checked.query.empty())
    checked.query = processing::CorrectedQuery(upload.query, checked.readings);
  for (const std::unique_ptr<outbound::UploadSink>& sink : sinks_) {
    // One integration's fault must not keep the upload from the others.
    try {
      sink->Submit(checked);
    } catch (const std::exception& e) {
      platform::PrintError(res::SinkFailedLine + platform::WidenLatin1(e.what()));
    }
  }
}
