#pragma once
// Corrections of a reading, as an owner writes them under [Calibrate]: the
// value the sensor gives, x, becomes factor * x + offset, in the reading's
// metric unit. "-0.8" is an offset, "1.06*x" a factor, "1.0005*x+1.2" both.

#include <optional>
#include <string>
#include <string_view>

namespace processing {

struct Correction {
  double factor = 1.0;
  double offset = 0.0;
  bool operator==(const Correction&) const = default;
};

// How a correction applies to a reading.
enum class CorrectionKind {
  Plain,
  // A compass bearing: the result is brought back into 0..360 (exclusive).
  Direction,
  // A total that counts up from zero (rain since midnight, ...): only a
  // factor keeps its zero a zero, so an offset is refused.
  Total,
};

// Reads one correction's text. The forms taken are "c", "m*x", "x*m", "x",
// "m*x+c", "m*x-c", "x+c", "x-c" and "c+m*x", with spaces anywhere around
// the numbers. On a refusal |reason| says why ("not a number", ...) and
// nothing is returned.
std::optional<Correction> ParseCorrection(std::string_view text, std::string& reason);

// A whole, finite decimal number in the "C" locale, a leading sign and
// spaces around it allowed; "1,03" is not one. The one reader of numbers in
// these settings.
std::optional<double> SettingNumber(std::string_view text);
std::string_view TrimSetting(std::string_view text);

// |value| corrected. A direction comes out in 0..360, 360 itself as 0.
double ApplyCorrection(const Correction& correction, CorrectionKind kind, double value);

} // namespace processing
