#include "app/ReadingChecks.h"

#include <exception>
#include <utility>

#include "platform/Console.h"
#include "processing/HistoryRow.h"
#include "processing/TextCodec.h"
#include "res/Strings.h"

namespace {

processing::QualityRules ReadRules(const processing::QualityEntries& entries) {
  std::vector<std::string> lines;
  processing::QualityRules rules =
      processing::ReadQualityRules(processing::QualityTable(), entries.calibrate, entries.quality, lines);
  for (const std::string& line : lines)
    platform::PrintError(processing::Utf8ToWide(line));
  return rules;
}

} // namespace

ReadingChecks::ReadingChecks(const processing::QualityEntries& entries, const processing::EcowittEntries& ecowitt)
    : quality_(ReadRules(entries)), notices_(processing::QualityTable(), quality_.Rules()),
      ecowittStationId_(ecowitt.stationId), applyToFiles_(entries.applyToFiles) {}

void ReadingChecks::Apply(processing::RawReadings& readings, std::int64_t receivedAt) {
  leftOut_.clear();
  // Spikes are told apart by station, under the name the history keeps.
  quality_.Apply(readings, receivedAt, processing::HistoryStationId(readings, ecowittStationId_), leftOut_);
  for (const processing::LeftOutReading& entry : leftOut_)
    if (const std::optional<std::string> line = notices_.Note(entry))
      platform::PrintError(processing::Utf8ToWide(*line));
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
  // The query stays as the station sent it: [Forward] passes it on byte
  // for byte, to those who want the station's own upload relayed.
  for (const std::unique_ptr<outbound::UploadSink>& sink : sinks_) {
    // One integration's fault must not keep the upload from the others.
    try {
      sink->Submit(checked);
    } catch (const std::exception& e) {
      platform::PrintError(res::SinkFailedLine + processing::WidenLatin1(e.what()));
    }
  }
}
