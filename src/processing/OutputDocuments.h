#pragma once
// The two texts written per upload.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "processing/Dictionary.h"

namespace processing {

// Columns 8 to 41 of the CSV record: a parameter name, or the column's own
// number, looked up alike.
extern const std::array<const wchar_t*, 34> CsvColumnKeys;

// "1, ", local date and time of |uploadTime| (year, month, day, hour,
// minute, second), then one field per CsvColumnKeys entry; every field is
// followed by ", " and the line ends with "\n". Values are not escaped.
// Throws TimeConversionError.
std::wstring BuildCsvRecord(const RawReadings& readings, std::int64_t uploadTime);
// The same from the upload time already converted to local time.
std::wstring BuildCsvRecord(const RawReadings& readings, const std::tm& local);

// "{ ", then  "name" : "value",  for every member in record order, then
// " }". No line end. '"', '\\' and control characters below 0x20 inside a
// name or value are escaped as JSON requires, so no value can break the
// one-line document; ordinary station values come out unchanged.
std::wstring BuildJsonDocument(const OutputRecord& record);

} // namespace processing
