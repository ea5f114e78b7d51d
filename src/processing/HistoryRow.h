#pragma once
// What one upload becomes in the history: when it arrived, which station
// sent it and its readings in metric units. Never a password or the query.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "processing/Dictionary.h"
#include "processing/MetricReadings.h"

namespace processing {

struct HistoryRow {
  std::int64_t time = 0; // receipt, seconds since 1970 UTC
  std::string station;   // UTF-8; empty when the upload named none
  MetricValues values;   // in the order of MetricReadings()
};

// |ecowittStationId|: the [Ecowitt] StationId setting (see StationIdOf).
HistoryRow MakeHistoryRow(const RawReadings& readings, std::int64_t receivedAt, std::wstring_view ecowittStationId = {});

// The upload's station (StationIdOf: its ID, or for an upload in Ecowitt
// form the setting, its model or "ecowitt") with percent escapes and '+'
// decoded, as UTF-8 (bytes that are not UTF-8 taken as Latin-1), at most 64
// bytes; empty when a Weather Underground upload sends no ID.
std::string HistoryStationId(const RawReadings& readings, std::wstring_view ecowittStationId = {});

// The store keeps every number as a whole count of hundredths of its unit:
// two or three bytes a value instead of eight, which keeps a year of
// five-minute rows small. A hundredth is finer than any station measures.
inline constexpr double HistoryScale = 100.0;
std::int64_t ToStored(double value);
inline double FromStored(std::int64_t stored) { return static_cast<double>(stored) / HistoryScale; }
// Stored means and sums come back as real numbers.
double FromStoredReal(double stored);

} // namespace processing
