#include "processing/OutputDocuments.h"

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

constexpr const wchar_t* FieldEnd = L", ";

void AppendField(std::wstring& line, const std::wstring& field) {
  line.append(field).append(FieldEnd);
}

// Names and values go between double quotes; a quote, a backslash or a
// control character would end the string or the line early.
void AppendEscaped(std::wstring& out, const std::wstring& text) {
  static constexpr wchar_t Hex[] = L"0123456789abcdef";
  for (const wchar_t c : text) {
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
      if (static_cast<std::uint32_t>(c) < 0x20) {
        out.append(L"\\u00");
        out.push_back(Hex[(c >> 4) & 0xF]);
        out.push_back(Hex[c & 0xF]);
      } else {
        out.push_back(c);
      }
    }
  }
}

} // namespace

std::wstring BuildCsvRecord(const RawReadings& readings, std::int64_t uploadTime) {
  return BuildCsvRecord(readings, LocalTime(uploadTime));
}

std::wstring BuildCsvRecord(const RawReadings& readings, const std::tm& local) {
  std::wstring line = L"1, ";
  for (const wchar_t* part : {L"%Y", L"%m", L"%d", L"%H", L"%M", L"%S"})
    AppendField(line, FormatTime(local, part));
  for (const wchar_t* key : CsvColumnKeys) {
    const std::wstring name = key;
    const auto found = readings.find(name);
    AppendField(line, found != readings.end() ? found->second : name);
  }
  line.push_back(L'\n');
  return line;
}

std::wstring BuildJsonDocument(const OutputRecord& record) {
  std::wstring document = L"{ ";
  for (const auto& [name, value] : record) {
    document.append(L" \"");
    AppendEscaped(document, name);
    document.append(L"\" : \"");
    AppendEscaped(document, value);
    document.append(L"\",");
  }
  document.append(L" }");
  return document;
}

} // namespace processing
