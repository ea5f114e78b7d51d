#include "processing/OutputDocuments.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "processing/UploadTime.h"

namespace processing {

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

bool NeedsEscape(wchar_t c) {
  return c == L'"' || c == L'\\' || static_cast<std::uint32_t>(c) < 0x20;
}

// The length of |c| between the document's quotes.
std::size_t EscapedLength(wchar_t c) {
  switch (c) {
  case L'"':
  case L'\\':
  case L'\r':
  case L'\n':
  case L'\t':
    return 2;
  default:
    return static_cast<std::uint32_t>(c) < 0x20 ? 6 : 1;
  }
}

std::size_t EscapedLength(std::wstring_view text) {
  std::size_t length = text.size();
  for (const wchar_t c : text) {
    if (NeedsEscape(c))
      length += EscapedLength(c) - 1;
  }
  return length;
}

// Names and values go between double quotes; a quote, a backslash or a
// control character would end the string or the line early. Writes |text|
// escaped at |out| and returns the end. Station texts almost never hold
// such a character, so the runs between them are copied whole.
wchar_t* WriteEscaped(wchar_t* out, std::wstring_view text) {
  static constexpr wchar_t Hex[] = L"0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (!NeedsEscape(c))
      continue;
    out = std::copy(text.begin() + static_cast<std::ptrdiff_t>(run), text.begin() + static_cast<std::ptrdiff_t>(i), out);
    run = i + 1;
    *out++ = L'\\';
    switch (c) {
    case L'"':
      *out++ = L'"';
      break;
    case L'\\':
      *out++ = L'\\';
      break;
    case L'\r':
      *out++ = L'r';
      break;
    case L'\n':
      *out++ = L'n';
      break;
    case L'\t':
      *out++ = L't';
      break;
    default:
      *out++ = L'u';
      *out++ = L'0';
      *out++ = L'0';
      *out++ = Hex[(c >> 4) & 0xF];
      *out++ = Hex[c & 0xF];
    }
  }
  return std::copy(text.begin() + static_cast<std::ptrdiff_t>(run), text.end(), out);
}

wchar_t* Write(wchar_t* out, std::wstring_view text) { return std::copy(text.begin(), text.end(), out); }

constexpr std::size_t CsvColumnCount = std::tuple_size_v<std::remove_cvref_t<decltype(CsvColumnKeys)>>;

// The columns' keys as views, their length counted once, and looked up
// together.
struct CsvColumns {
  std::array<std::wstring_view, CsvColumnCount> keys;
  std::size_t totalSize = 0;
  ReadingNames names;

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
  columns.names.FindAll(readings, values);
  // The usual line fits at once: the keys' length covers the values that
  // replace them well enough, and one growth handles a longer one.
  std::wstring line;
  line.reserve(64 + columns.totalSize + FieldEnd.size() * columns.keys.size());
  line.append(L"1, ");
  const TimeFields time(local);
  for (const TimeFields::Field field : {TimeFields::Year, TimeFields::Month, TimeFields::Day, TimeFields::Hour,
                                        TimeFields::Minute, TimeFields::Second})
    AppendField(line, time[field]);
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
    size += fixed + EscapedLength(name) + EscapedLength(value);
    unescaped += fixed + name.size() + value.size();
  }
  const bool escapes = size != unescaped;
  std::wstring document(size, L'\0');
  wchar_t* out = Write(document.data(), Open);
  for (const auto& [name, value] : record) {
    out = Write(out, BeforeName);
    out = escapes ? WriteEscaped(out, name) : Write(out, name);
    out = Write(out, BetweenNameAndValue);
    out = escapes ? WriteEscaped(out, value) : Write(out, value);
    out = Write(out, AfterValue);
  }
  Write(out, Close);
  return document;
}

} // namespace processing
