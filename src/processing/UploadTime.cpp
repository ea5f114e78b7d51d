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
  wchar_t buffer[128];
  const std::size_t length = std::wcsftime(buffer, sizeof buffer / sizeof buffer[0], format, &local);
  return std::wstring(buffer, length);
}

} // namespace processing
