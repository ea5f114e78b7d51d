#pragma once
// [Calibrate] and [Quality] for the running receiver. Read once at start,
// each refused entry named on standard error; then every upload's pairs are
// corrected and checked before what Vantrel adds (the history, the page,
// MQTT) reads them, and a value left out gets a line at most once a reading
// an hour. With [Calibrate] ApplyToFiles=1 the window's panel and the files
// are made from the corrected pairs too; the lists always show what the
// station sent.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outbound/UploadSink.h"
#include "processing/Dictionary.h"
#include "processing/StartSettings.h"
#include "processing/UploadQuality.h"

class ReadingChecks {
public:
  // Reads the entries now, naming each refused one on standard error.
  ReadingChecks(const processing::QualityEntries& entries, const processing::EcowittEntries& ecowitt);

  bool ApplyToFiles() const { return applyToFiles_; }
  // Corrects and checks |readings| in place, as received at |receivedAt|.
  void Apply(processing::RawReadings& readings, std::int64_t receivedAt);
  // What the last Apply left out.
  const std::vector<processing::LeftOutReading>& LastLeftOut() const { return leftOut_; }

private:
  processing::UploadQuality quality_;
  processing::LeftOutNotices notices_;
  std::wstring ecowittStationId_;
  bool applyToFiles_ = false;
  std::vector<processing::LeftOutReading> leftOut_;
};

// Passes each upload on to |sinks| with its pairs corrected and checked,
// what was left out of them, and its query corrected alike. |checkedAlready|: the pairs come corrected
// (ApplyToFiles=1, the files were made from them), so only what the check
// of this upload left out is added.
class CheckedUploadSinks : public outbound::UploadSink {
public:
  CheckedUploadSinks(std::shared_ptr<ReadingChecks> checks, std::vector<std::unique_ptr<outbound::UploadSink>> sinks,
                     bool checkedAlready = false);
  void Submit(const outbound::Upload& upload) override;

private:
  std::shared_ptr<ReadingChecks> checks_;
  std::vector<std::unique_ptr<outbound::UploadSink>> sinks_;
  bool checkedAlready_ = false;
};
