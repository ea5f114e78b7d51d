#include "processing/UploadTime.h"

#include <ctime>
#include <cwchar>
#include <limits>

namespace processing {

TimeConversionError::TimeConversionError()
    : std::runtime_error("the clock value cannot be converted to local time") {}

std::tm LocalTime(std::int64_t uploadTime) {
  if constexpr (sizeof(std::time_t) < sizeof(std::int64_t)) {
    if (uploadTime < std::numeric_limits<std::time_t>::min() ||
        uploadTime > std::numeric_limits<std::time_t>::max())
      throw TimeConversionError();
  }
  const std::time_t clock = static_cast<std::time_t>(uploadTime);
  // std::localtime reads the time zone (TZ) afresh on every call. Its
  // static result is copied at once; the program is single-threaded.
  const std::tm* local = std::localtime(&clock);
  if (local == nullptr)
    throw TimeConversionError();
  return *local;
}

std::wstring FormatTime(const std::tm& local, const wchar_t* format) {
  constexpr std::size_t Capacity = 128;
  wchar_t buffer[Capacity];
  const std::size_t length = std::wcsftime(buffer, Capacity, format, &local);
  // The C standard gives 0 for a text that does not fit, but Windows' C
  // runtime returns the buffer size then: a length that leaves no room for
  // the terminator is a failure too, not 128 characters of text.
  if (length == 0 || length >= Capacity)
    return std::wstring();
  return std::wstring(buffer, length);
}

} // namespace processing
