#pragma once
// The names the history, the API and the exports have used for the table of
// readings (Readings.h), kept so their code reads as before: one upload's
// readings in metric units, by name, from the one table.

#include <optional>
#include <string_view>

#include "processing/Readings.h"

namespace processing {

using MetricReading = Reading;
inline constexpr std::size_t MetricReadingCount = ReadingTableSize;
inline std::span<const Reading> MetricReadings() { return Readings(); }

// The index of |name| in MetricReadings(), or MetricReadingCount.
inline std::size_t MetricReadingIndex(std::string_view name) { return ReadingIndex(name); }

inline std::optional<double> MetricReadingValue(const MetricReading& reading, const RawReadings& readings) {
  return ReadingValue(reading, readings);
}
// The same by name; nothing for a name that is not a reading.
inline std::optional<double> MetricReadingValue(std::string_view name, const RawReadings& readings) {
  const Reading* reading = FindReading(name);
  return reading ? ReadingValue(*reading, readings) : std::nullopt;
}

// All of them at once, in the order of MetricReadings().
using MetricValues = ReadingValues;
inline MetricValues MetricReadingValues(const RawReadings& readings) { return AllReadingValues(readings); }

} // namespace processing
