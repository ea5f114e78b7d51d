#pragma once
// Corrected and checked readings: one upload's metric values are corrected
// by their [Calibrate] entries, then each is checked against its range and,
// where it is set, against a spike. A value that fails is left out (absent)
// and reported; the rest of the upload goes on.
//
// The spike rule: a value more than |step| away from the last accepted value
// of its reading is held back, unless that value is older than ten minutes,
// or the new level is confirmed, three uploads in a row or five minutes of
// uploads within |step| of one another. So a single glitch is never taken,
// a real change is taken by its third upload at the latest, and nothing is
// locked out for good: at worst the ten minutes run out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processing/QualityRules.h"

namespace processing {

enum class LeftOutReason { Range, Step };
// "range", "step": as the history and the page's API name them.
std::string_view LeftOutReasonName(LeftOutReason reason);

struct LeftOutReading {
  std::int64_t time = 0; // the upload's receipt, seconds since 1970 UTC
  std::string station;
  std::size_t reading = 0; // its index in the table
  double value = 0;        // as checked, that is corrected
  LeftOutReason reason = LeftOutReason::Range;
  bool operator==(const LeftOutReading&) const = default;
};

// How a reading Vantrel computes is made again from its corrected inputs.
// Nothing from |compute| leaves it out.
struct Derivation {
  std::size_t reading = 0;
  std::array<std::size_t, 2> inputs{};
  std::optional<double> (*compute)(double, double) = nullptr;
};

// The values Vantrel computes, in metric units from metric inputs, by the
// same formulas (in Fahrenheit and miles an hour) that give them from the
// station's own units. Nothing where the formula has no value.
std::optional<double> DewPointCelsius(double temperatureC, double humidity);
std::optional<double> WindChillCelsius(double temperatureC, double windKmh);
std::optional<double> FeelsLikeCelsius(double temperatureC, double humidity);
std::optional<double> HeatIndexCelsius(double temperatureC, double humidity);

// The spike rule's times, in seconds.
inline constexpr std::int64_t SpikeMemorySeconds = 600;  // an older accepted value no longer holds one back
inline constexpr std::int64_t SpikeConfirmSeconds = 300; // a level held this long is taken
inline constexpr int SpikeConfirmUploads = 3;             // ... or after this many uploads in a row

class QualityCheck {
public:
  // |table| must outlive the check.
  QualityCheck(std::span<const CheckedReading> table, QualityRules rules, std::vector<Derivation> derivations);

  // Corrects and checks |values| (metric, in the order of the table) in
  // place. Each value left out becomes absent and is added to |leftOut|.
  // computed[i] says Vantrel computed values[i] itself rather than the
  // station sending it (readings marked alwaysDerived count as computed
  // anyway); an empty span: none was. A computed value is made again from
  // its corrected inputs when one of them was corrected or left out, and is
  // absent when an input is.
  void Apply(std::int64_t time, std::string_view station, std::span<std::optional<double>> values,
             std::span<const bool> computed, std::vector<LeftOutReading>& leftOut);

  const QualityRules& Rules() const { return rules_; }

private:
  struct Spike {
    std::optional<double> accepted;
    std::int64_t acceptedAt = 0;
    // The held values of the level being confirmed (fewer than
    // SpikeConfirmUploads, since the last of them is taken), oldest first.
    std::array<double, SpikeConfirmUploads - 1> held{};
    int heldCount = 0;
    std::int64_t heldSince = 0;
  };
  struct StationSpikes {
    std::vector<Spike> readings;
    std::int64_t lastUse = 0;
  };
  bool TakeStep(Spike& spike, double value, std::int64_t time, double step, bool direction) const;
  std::vector<Spike>& SpikesOf(std::string_view station, std::int64_t time);

  std::span<const CheckedReading> table_;
  QualityRules rules_;
  std::vector<Derivation> derivations_;
  bool anyStep_ = false;
  std::map<std::string, StationSpikes, std::less<>> spikes_;
};

// The lines on standard error about left-out values: at most one per
// reading an hour, with the count since the previous one.
class LeftOutNotices {
public:
  static constexpr std::int64_t QuietSeconds = 3600;

  // |table| and |rules| must outlive the notices.
  LeftOutNotices(std::span<const CheckedReading> table, const QualityRules& rules);

  // Counts |entry|; the line to print, or nothing within the hour after
  // the last line for its reading.
  std::optional<std::string> Note(const LeftOutReading& entry);
  // Values left out of |reading| since start.
  std::uint64_t Count(std::size_t reading) const { return reading < counts_.size() ? counts_[reading].total : 0; }

private:
  struct Counts {
    std::uint64_t total = 0;
    std::uint64_t sinceLine = 0;
    std::optional<std::int64_t> lineAt;
  };
  std::span<const CheckedReading> table_;
  const QualityRules& rules_;
  std::vector<Counts> counts_;
};

} // namespace processing
