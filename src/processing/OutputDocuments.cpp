#include "processing/OutputDocuments.h"

#include <cstddef>
#include <string_view>
#include <tuple>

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

// Names and values go between double quotes; a quote, a backslash or a
// control character would end the string or the line early. Station texts
// almost never hold one, so the runs between them are copied whole.
void AppendEscaped(std::wstring& out, std::wstring_view text) {
  static constexpr wchar_t Hex[] = L"0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (!NeedsEscape(c))
      continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
    case L'"':
      out.append(L"\\\"");
      break;
    case L'\\':
      out.append(L"\\\\");
      break;
    case L'\r':
      out.append(L"\\r");
      break;
    case L'\n':
      out.append(L"\\n");
      break;
    case L'\t':
      out.append(L"\\t");
      break;
    default:
      out.append(L"\\u00");
      out.push_back(Hex[(c >> 4) & 0xF]);
      out.push_back(Hex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
}

// A CSV column's key as a view, its length counted once.
struct CsvKeys {
  std::array<std::wstring_view, std::tuple_size_v<decltype(CsvColumnKeys)>> keys;
  std::size_t totalSize = 0;
};

const CsvKeys& CsvKeyViews() {
  static const CsvKeys views = [] {
    CsvKeys made;
    for (std::size_t i = 0; i < CsvColumnKeys.size(); ++i) {
      made.keys[i] = CsvColumnKeys[i];
      made.totalSize += made.keys[i].size();
    }
    return made;
  }();
  return views;
}

} // namespace

std::wstring BuildCsvRecord(const RawReadings& readings, std::int64_t uploadTime) {
  return BuildCsvRecord(readings, LocalTime(uploadTime));
}

std::wstring BuildCsvRecord(const RawReadings& readings, const std::tm& local) {
  const CsvKeys& columns = CsvKeyViews();
  // The usual line fits at once: the keys' length covers the values that
  // replace them well enough, and one growth handles a longer one.
  std::wstring line;
  line.reserve(64 + columns.totalSize + FieldEnd.size() * columns.keys.size());
  line.append(L"1, ");
  const TimeFields time(local);
  for (const TimeFields::Field field : {TimeFields::Year, TimeFields::Month, TimeFields::Day, TimeFields::Hour,
                                        TimeFields::Minute, TimeFields::Second})
    AppendField(line, time[field]);
  for (const std::wstring_view key : columns.keys) {
    const auto found = readings.find(key);
    AppendField(line, found != readings.end() ? std::wstring_view(found->second) : key);
  }
  line.push_back(L'\n');
  return line;
}

std::wstring BuildJsonDocument(const OutputRecord& record) {
  constexpr std::wstring_view Open = L"{ ";
  constexpr std::wstring_view BeforeName = L" \"";
  constexpr std::wstring_view BetweenNameAndValue = L"\" : \"";
  constexpr std::wstring_view AfterValue = L"\",";
  constexpr std::wstring_view Close = L" }";
  // Exact without escapes, so the document is built in one allocation.
  std::size_t size = Open.size() + Close.size();
  for (const auto& [name, value] : record)
    size += BeforeName.size() + name.size() + BetweenNameAndValue.size() + value.size() + AfterValue.size();
  std::wstring document;
  document.reserve(size);
  document.append(Open);
  for (const auto& [name, value] : record) {
    document.append(BeforeName);
    AppendEscaped(document, name);
    document.append(BetweenNameAndValue);
    AppendEscaped(document, value);
    document.append(AfterValue);
  }
  document.append(Close);
  return document;
}

} // namespace processing
