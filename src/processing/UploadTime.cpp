#include "processing/UploadTime.h"

#include <ctime>
#include <cwchar>
#include <iterator>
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

TimeFields::TimeFields(const std::tm& local) {
  static constexpr const wchar_t* Formats[Count] = {L"%Y", L"%m", L"%d", L"%H", L"%M", L"%S"};
  // No numeric conversion gives a '|': it can only be one of ours.
  constexpr wchar_t Separator = L'|';
  const std::size_t length = std::wcsftime(text_, std::size(text_), L"%Y|%m|%d|%H|%M|%S", &local);
  if (length != 0 && length < std::size(text_)) {
    const std::wstring_view all(text_, length);
    std::size_t start = 0;
    std::size_t field = 0;
    for (; field < Count; ++field) {
      const std::size_t end = field + 1 < Count ? all.find(Separator, start) : all.size();
      if (end == std::wstring_view::npos)
        break;
      fields_[field] = all.substr(start, end - start);
      start = end + 1;
    }
    if (field == Count)
      return;
  }
  // Each on its own, as FormatTime would.
  for (std::size_t field = 0; field < Count; ++field) {
    fallback_[field] = FormatTime(local, Formats[field]);
    fields_[field] = fallback_[field];
  }
}

} // namespace processing
