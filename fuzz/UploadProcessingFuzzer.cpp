// The whole processing of one upload text, as the program runs it: the
// masked raw text for the list and the log, the parsed pairs and their list
// lines, the output record, the CSV line, the JSON document and the texts
// of the readings panel. Beyond crashes and undefined behaviour it checks
// what must hold for any text a station may send:
// - the JSON document is one line of the fixed layout whose strings are
//   valid JSON escapes and decode to the record's names and values;
// - no credential's value survives masking: not in the raw text the list
//   and the log show, not in the list lines; and masking is the same under
//   a UTF-8 locale as under "C";
// - numbers read and written as the C library does in the "C" locale, and
//   the record, the JSON document and the panel texts the same under a
//   German locale (a comma for the decimal point) as under "C".

#include <array>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h> // newlocale, uselocale: POSIX, a locale per thread

#include "processing/Numbers.h"
#include "processing/OutputDocuments.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "processing/ReadingsFormat.h"
#include "processing/SecretMask.h"
#include "processing/UploadTime.h"

namespace {

// 17 May 2024 12:03:09 UTC.
constexpr std::int64_t UploadTime = 1715947389;

// A UTF-8 locale, German where installed, for this thread to switch to and
// back (uselocale is far cheaper than setlocale per input), or none.
locale_t Utf8Locale = nullptr;

using PanelTexts = std::array<std::wstring, processing::ReadingCount>;

// What the station's PC shows and writes for the upload, but the masked text.
struct Outputs {
  std::wstring json;
  std::wstring csv;
  PanelTexts raw;
  PanelTexts metric;

  bool operator==(const Outputs&) const = default;
};

Outputs Produce(const processing::RawReadings& readings, const processing::OutputRecord& record) {
  Outputs out;
  out.json = processing::BuildJsonDocument(record);
  out.csv = processing::BuildCsvRecord(readings, UploadTime);
  processing::FormatReadings(readings, 0, out.raw);
  processing::FormatReadings(readings, 1, out.metric);
  return out;
}

[[noreturn]] void Fail(const char* what, std::wstring_view text) {
  std::fprintf(stderr, "upload processing property failed: %s\n  in: ", what);
  for (const wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F)
      std::fputc(static_cast<int>(c), stderr);
    else
      std::fprintf(stderr, "\\x{%lx}", static_cast<unsigned long>(c));
  }
  std::fputc('\n', stderr);
  std::abort();
}

// Reads one JSON string body up to its closing quote, decoding the escapes
// JSON allows. False at a control character, a lone backslash, an unknown
// escape or a missing closing quote.
bool ReadJsonString(std::wstring_view document, std::size_t& at, std::wstring& decoded) {
  decoded.clear();
  while (at < document.size()) {
    const wchar_t c = document[at++];
    if (c == L'"')
      return true;
    if (static_cast<std::uint32_t>(c) < 0x20)
      return false;
    if (c != L'\\') {
      decoded.push_back(c);
      continue;
    }
    if (at >= document.size())
      return false;
    const wchar_t e = document[at++];
    switch (e) {
    case L'"': decoded.push_back(L'"'); break;
    case L'\\': decoded.push_back(L'\\'); break;
    case L'/': decoded.push_back(L'/'); break;
    case L'b': decoded.push_back(L'\b'); break;
    case L'f': decoded.push_back(L'\f'); break;
    case L'n': decoded.push_back(L'\n'); break;
    case L'r': decoded.push_back(L'\r'); break;
    case L't': decoded.push_back(L'\t'); break;
    case L'u': {
      if (document.size() - at < 4)
        return false;
      std::uint32_t code = 0;
      for (int i = 0; i < 4; ++i) {
        const wchar_t h = document[at++];
        code <<= 4;
        if (h >= L'0' && h <= L'9')
          code |= static_cast<std::uint32_t>(h - L'0');
        else if (h >= L'a' && h <= L'f')
          code |= static_cast<std::uint32_t>(h - L'a' + 10);
        else if (h >= L'A' && h <= L'F')
          code |= static_cast<std::uint32_t>(h - L'A' + 10);
        else
          return false;
      }
      decoded.push_back(static_cast<wchar_t>(code));
      break;
    }
    default:
      return false;
    }
  }
  return false;
}

bool Expect(std::wstring_view document, std::size_t& at, std::wstring_view piece) {
  if (document.substr(at, piece.size()) != piece)
    return false;
  at += piece.size();
  return true;
}

// The document is "{ ", then  "name" : "value",  per member, then " }".
void CheckJson(const std::wstring& document, const processing::OutputRecord& record, std::wstring_view text) {
  std::size_t at = 0;
  if (!Expect(document, at, L"{ "))
    Fail("JSON document does not open with \"{ \"", text);
  std::wstring name;
  std::wstring value;
  for (const auto& member : record) {
    if (!Expect(document, at, L" \"") || !ReadJsonString(document, at, name))
      Fail("JSON member name is no valid string", text);
    if (!Expect(document, at, L" : \"") || !ReadJsonString(document, at, value))
      Fail("JSON member value is no valid string", text);
    if (!Expect(document, at, L","))
      Fail("JSON member is not followed by a comma", text);
    if (name != member.first || value != member.second)
      Fail("JSON member does not decode to the record's member", text);
  }
  if (!Expect(document, at, L" }") || at != document.size())
    Fail("JSON document does not end with \" }\" after the last member", text);
}

// The value as a reader sees it on its line: up to the first line end.
std::wstring_view OnItsLine(std::wstring_view value) {
  return value.substr(0, value.find_first_of(L"\r\n"));
}

void CheckMasking(std::wstring_view text, const processing::ParsedUpload& parsed) {
  const std::wstring masked = processing::MaskSecrets(text);
  if (processing::MaskSecrets(masked) != masked)
    Fail("masking the masked text changes it again: a credential value survived", text);
  // The pairs as the parser finds them in the masked text: every
  // credential's value is the placeholder alone.
  for (const std::wstring& line : processing::ParseUpload(masked).listLines) {
    const std::size_t eq = line.find(L'=');
    if (processing::IsSecretName(std::wstring_view(line).substr(0, eq - 1)) &&
        OnItsLine(std::wstring_view(line).substr(eq + 2)) != processing::SecretPlaceholder)
      Fail("a credential's value shows in the masked raw text", text);
  }
  for (const std::wstring& line : parsed.listLines) {
    const std::size_t eq = line.find(L'=');
    const std::wstring_view name = std::wstring_view(line).substr(0, eq - 1);
    const std::wstring shown = processing::MaskListLine(line);
    const std::wstring expected =
        processing::IsSecretName(name) ? std::wstring(name) + L" = " + processing::SecretPlaceholder : line;
    if (shown != expected)
      Fail("a list line is masked wrongly", text);
  }
  if (Utf8Locale != nullptr) {
    const locale_t previous = uselocale(Utf8Locale);
    const std::wstring underUtf8 = processing::MaskSecrets(text);
    uselocale(previous);
    if (underUtf8 != masked)
      Fail("masking differs under a UTF-8 locale", text);
  }
}

// ParseNumber is wcstod in the "C" locale, FormatOneDecimal is "%.1f".
void CheckNumbers(const std::wstring& value, std::wstring_view text) {
  const double ours = processing::ParseNumber(value);
  wchar_t* end = nullptr;
  double library = std::wcstod(value.c_str(), &end);
  if (end == value.c_str())
    library = 0.0;
  const bool same = std::isnan(library) ? std::isnan(ours) && std::signbit(ours) == std::signbit(library)
                                        : ours == library && std::signbit(ours) == std::signbit(library);
  if (!same)
    Fail("ParseNumber differs from wcstod", text);
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.1f", ours);
  if (processing::FormatOneDecimal(ours) != std::wstring(buffer, buffer + std::strlen(buffer)))
    Fail("FormatOneDecimal differs from printf", text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"de_DE.UTF-8", "C.UTF-8"}) {
    Utf8Locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (Utf8Locale != nullptr)
      break;
  }
  // Local time as on a station's PC in Central Europe.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the station link makes the upload text: the bytes up to the first
  // zero byte, one character each.
  std::wstring text;
  for (std::size_t i = 0; i < size && data[i] != 0; ++i)
    text.push_back(static_cast<wchar_t>(data[i]));

  const processing::ParsedUpload parsed = processing::ParseUpload(text);
  CheckMasking(text, parsed);

  const processing::OutputRecord record = processing::BuildOutputRecord(parsed.readings, UploadTime);
  const Outputs outputs = Produce(parsed.readings, record);
  CheckJson(outputs.json, record, text);
  const std::wstring& csv = outputs.csv;
  if (csv.compare(0, 29, L"1, 2024, 05, 17, 14, 03, 09, ") != 0 || csv.size() < 32 ||
      csv.compare(csv.size() - 3, 3, L", \n") != 0)
    Fail("CSV line does not start with the time fields or end with \", \\n\"", text);

  if (Utf8Locale != nullptr) {
    const locale_t previous = uselocale(Utf8Locale);
    const processing::OutputRecord localRecord = processing::BuildOutputRecord(parsed.readings, UploadTime);
    const Outputs local = Produce(parsed.readings, localRecord);
    uselocale(previous);
    if (!(local == outputs))
      Fail("the record, the files or the panel differ under a German locale", text);
  }

  for (const auto& reading : parsed.readings)
    CheckNumbers(reading.second, text);
  return 0;
}
