#pragma once
// Local time texts of one upload, all from one clock reading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The six numeric fields of |local|, each exactly as FormatTime gives it for
// its own conversion (%Y, %m, %d, %H, %M, %S), from a single wcsftime call:
// an upload needs all of them, and every call goes through the C library's
// locale machinery again. The views point into this object.
class TimeFields {
public:
  enum Field { Year, Month, Day, Hour, Minute, Second, Count };

  explicit TimeFields(const std::tm& local);
  TimeFields(const TimeFields&) = delete;
  TimeFields& operator=(const TimeFields&) = delete;

  std::wstring_view operator[](Field field) const { return fields_[field]; }

private:
  wchar_t text_[128];
  std::array<std::wstring, Count> fallback_; // only when the single call fails
  std::array<std::wstring_view, Count> fields_;
};

} // namespace processing
