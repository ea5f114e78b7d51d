#pragma once
// Local time texts of one upload, all from one clock reading.

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

namespace processing {

// Raised when a clock value cannot be converted to local time. Carries the
// invalid-argument code of the platform this program came from, as that
// platform's signed 32-bit result code (0x80070057) reads on every platform.
class TimeConversionError : public std::runtime_error {
public:
  static constexpr long InvalidArgument = static_cast<std::int32_t>(0x80070057u);
  TimeConversionError();
  long Code() const { return InvalidArgument; }
};

// Converts |uploadTime| (seconds since 1970 UTC) to local time; the TZ
// environment variable applies. Throws TimeConversionError when the
// conversion fails.
std::tm LocalTime(std::int64_t uploadTime);

// Formats |local| with wcsftime |format| into at most 127 characters; an
// empty result is an empty text.
std::wstring FormatTime(const std::tm& local, const wchar_t* format);

} // namespace processing
