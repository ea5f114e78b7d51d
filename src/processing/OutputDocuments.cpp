/*
 * Turns one upload into two texts, a CSV line from the raw readings and a one-line document of
 * name and value pairs from the output record. The CSV side looks up its column keys together
 * through a table built once. The document side measures its text first and then fills it through
 * an advancing pointer, so both passes must agree on every length.
 */
#include "processing/OutputDocuments.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "processing/JsonText.h"
#include "processing/UploadTime.h"

namespace processing {

// The order here is the column order: index 3 is column 11, after the seven leading fields. A
// short list would still compile and leave null pointers at the end.
const std::array<const wchar_t*, 34> CsvColumnKeys = {
    L"windspeedmph", L"windgustmph", L"winddir", L"11",     L"humidity", L"13", L"tempf",
    L"baromin",      L"16",          L"17",      L"rainin", L"19",       L"20", L"21",
    L"22",           L"23",          L"24",      L"25",     L"26",       L"27", L"28",
    L"windchillf",   L"30",          L"31",      L"32",     L"33",       L"34", L"35",
    L"36",           L"37",          L"38",      L"39",     L"40",       L"41",
};

namespace {

constexpr std::wstring_view FieldEnd = L", ";

void AppendField(std::wstring& line, std::wstring_view field) {
  line.append(field).append(FieldEnd);
}

// Returns the position after the copied text, for the next write. It checks no bounds and adds no
// terminator, so the caller must have made room.
wchar_t* Write(wchar_t* out, std::wstring_view text) { return std::copy(text.begin(), text.end(), out); }

constexpr std::size_t CsvColumnCount = std::tuple_size_v<std::remove_cvref_t<decltype(CsvColumnKeys)>>;

// The columns' keys as views, their length counted once, and looked up
// together.
struct CsvColumns {
  std::array<std::wstring_view, CsvColumnCount> keys;
  std::size_t totalSize = 0;
  ReadingNames names;

  // Members are initialised in the order they are declared, so |keys| must stay declared ahead of
  // the two that read it.
  CsvColumns() : keys(NameViews(CsvColumnKeys)), totalSize(TotalSize(keys)), names(keys) {}
  static std::size_t TotalSize(const std::array<std::wstring_view, CsvColumnCount>& views) {
    std::size_t size = 0;
    for (const std::wstring_view key : views)
      size += key.size();
    return size;
  }
};

} // namespace

std::wstring BuildCsvRecord(const RawReadings& readings, std::int64_t uploadTime) {
  return BuildCsvRecord(readings, LocalTime(uploadTime));
}

std::wstring BuildCsvRecord(const RawReadings& readings, const std::tm& local) {
  static const CsvColumns columns;
  std::array<const std::wstring*, CsvColumnCount> values;
  // The array starts uninitialised: the loop below relies on every slot being set here, with null
  // for a missing reading.
  columns.names.FindAll(readings, values);
  // The usual line fits at once: the keys' length covers the values that
  // replace them well enough, and one growth handles a longer one.
  std::wstring line;
  // The 64 leaves room for the leading "1, ", the six time fields and the line end.
  line.reserve(64 + columns.totalSize + FieldEnd.size() * columns.keys.size());
  line.append(L"1, ");
  const TimeFields time(local);
  for (const TimeFields::Field field : {TimeFields::Year, TimeFields::Month, TimeFields::Day, TimeFields::Hour,
                                        TimeFields::Minute, TimeFields::Second})
    AppendField(line, time[field]);
  // A column without a reading gets its own key as text, so later columns keep their places.
  for (std::size_t i = 0; i < CsvColumnCount; ++i)
    AppendField(line, values[i] != nullptr ? std::wstring_view(*values[i]) : columns.keys[i]);
  line.push_back(L'\n');
  return line;
}

std::wstring BuildJsonDocument(const OutputRecord& record) {
  constexpr std::wstring_view Open = L"{ ";
  constexpr std::wstring_view BeforeName = L" \"";
  constexpr std::wstring_view BetweenNameAndValue = L"\" : \"";
  constexpr std::wstring_view AfterValue = L"\",";
  constexpr std::wstring_view Close = L" }";
  // Measured first, escapes included, so the document is sized once and
  // written straight into place. Usually nothing needs an escape, and then
  // every text is copied as it is.
  std::size_t size = Open.size() + Close.size();
  std::size_t unescaped = size;
  for (const auto& [name, value] : record) {
    const std::size_t fixed = BeforeName.size() + BetweenNameAndValue.size() + AfterValue.size();
    // A lone member UV with value 5 comes to 16: 4 for the braces, 9 fixed, 2 for the name and 1
    // for the value.
    size += fixed + JsonEscapedLength(std::wstring_view(name)) + JsonEscapedLength(std::wstring_view(value));
    unescaped += fixed + name.size() + value.size();
  }
  // Escaping only ever lengthens a text, so equal totals mean that no name or value needs it.
  const bool escapes = size != unescaped;
  // The size must be exact: the writes below are unchecked, so too small a size would overrun the
  // string and too large a one would leave null characters at its end.
  std::wstring document(size, L'\0');
  wchar_t* out = Write(document.data(), Open);
  for (const auto& [name, value] : record) {
    out = Write(out, BeforeName);
    out = escapes ? WriteJsonEscaped(out, std::wstring_view(name)) : Write(out, name);
    out = Write(out, BetweenNameAndValue);
    out = escapes ? WriteJsonEscaped(out, std::wstring_view(value)) : Write(out, value);
    out = Write(out, AfterValue);
  }
  Write(out, Close);
  return document;
}

} // namespace processing
