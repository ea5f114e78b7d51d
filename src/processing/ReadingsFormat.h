#pragma once
// The texts of the readings panel, from one upload's raw readings: plain
// text work, kept with the rest of the processing so it is tested without a
// window system.

#include <array>
#include <string>

#include "processing/Dictionary.h"

namespace processing {

constexpr int ReadingCount = 16;
// The "Low Battery" row (edit 1021): no parameter feeds it.
constexpr int UnassignedReading = 8;

// Fills the fifteen assigned texts of |texts| (indices as the panel's
// edits 1012-1015, 1017-1028). unitMode 0 shows the station's own units,
// any other value metric. |texts[UnassignedReading]| is left untouched.
void FormatReadings(const RawReadings& readings, int unitMode,
                    std::array<std::wstring, ReadingCount>& texts);

} // namespace processing
