#pragma once
// What an owner sets under [Calibrate] and [Quality], read once at start
// into one plain rule per reading ([Calibrate] ApplyToFiles is a row of the
// table of settings, read with the others).
//
//   [Calibrate]                 [Quality]
//   temperature=-0.8            temperature=-40..50   (inclusive)
//   rain_day=1.06*x             rain_rate=0..         (top open)
//   pressure=1.0005*x+1.2       uv=                   (no range at all)
//                               temperature.step=10   (spike rejection)
//
// Without an entry a reading keeps its physical range from the table of
// readings, no correction and no spike rejection.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processing/Calibration.h"

namespace processing {

// What the checks need to know of one reading, taken from its row in the
// table of readings.
struct CheckedReading {
  std::string_view name; // as the history and MQTT name it
  CorrectionKind kind = CorrectionKind::Plain;
  std::optional<double> lowest, highest; // its physical range, in its metric unit
  // Vantrel computes it from other readings when the station does not send
  // it (dew point, feels like, ...): never corrected by an entry of its own
  // then, but made again from the corrected inputs.
  bool derived = false;
  // Only ever computed, never sent: an entry of its own is refused in
  // either section.
  bool alwaysDerived = false;
  // A measured number; a flag, a count of battery bars or a time takes no
  // correction and no step.
  bool measured = true;
};

struct ReadingRule {
  std::optional<Correction> correction;
  std::optional<double> lowest, highest; // both absent: no range check
  std::optional<double> step;            // spike rejection when set
};

struct QualityRules {
  std::vector<ReadingRule> readings; // in the order of the table
};

// One entry of a section as it was written (a value the INI reader split at
// its commas put back together), UTF-8.
struct SettingEntry {
  std::string key;
  std::string value;
};

// The rules from |table| and the two sections ([Calibrate] without
// ApplyToFiles). Every entry refused (it
// cannot be read, names no reading, or offsets a total) is left out of the
// rules and gives one line in |lines|, e.g.
//   Vantrel: [Calibrate] humidity=1,03*x: not a number; ignored
QualityRules ReadQualityRules(std::span<const CheckedReading> table, std::span<const SettingEntry> calibrate,
                              std::span<const SettingEntry> quality, std::vector<std::string>& lines);

// The rules with no entry at all: the physical ranges only.
QualityRules DefaultQualityRules(std::span<const CheckedReading> table);

// "-60..60", "0..", "..1090"; an empty text for no range.
std::string RangeText(const ReadingRule& rule);

} // namespace processing
