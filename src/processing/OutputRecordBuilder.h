#pragma once
// Building the JSON document's members from one upload's readings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "processing/Dictionary.h"

namespace processing {

// The 36 parallel rows: parameter SourceKeys[i] feeds member OutputKeys[i].
// Both have KeyRowCount entries, checked where they are defined.
constexpr std::size_t KeyRowCount = 36;
extern const std::array<const wchar_t*, KeyRowCount> SourceKeys;
extern const std::array<const wchar_t*, KeyRowCount> OutputKeys;

// Mapped members, "power", the time members "updated", "month", "year",
// "day" from |uploadTime|, then "realfeel", "heatindex" and "indoorfeel".
// Throws TimeConversionError (before any time member is made) when
// |uploadTime| cannot be converted to local time.
OutputRecord BuildOutputRecord(const RawReadings& readings, std::int64_t uploadTime);
// The same from the upload time already converted to local time, for a
// caller that needs it for more than one text: the zone is read once.
OutputRecord BuildOutputRecord(const RawReadings& readings, const std::tm& local);
// The same into |record|, which is emptied first; its storage is used again,
// so a record kept from one upload to the next is refilled without
// allocating.
void BuildOutputRecord(const RawReadings& readings, const std::tm& local, OutputRecord& record);

// The comfort formulas, exactly in the order the weather program expects.
// SimpleHeatIndex gives "realfeel" and "indoorfeel"; HeatIndex gives
// "heatindex": the simple value, or in the heat (the mean of the simple value
// and the temperature at 80 or above) the Rothfusz regression with its two
// corrections for dry and for very humid air.
double SimpleHeatIndex(double temperatureF, double humidity);
double RothfuszHeatIndex(double temperatureF, double humidity);
double HeatIndex(double temperatureF, double humidity);

} // namespace processing
