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
// Each input is also sent as the body of an Ecowitt gateway's POST (behind
// "PASSKEY=", so that it is in that form unless it names an ID), now and
// then cut short of its Content-Length, and gathered from pieces of the
// input's choosing as the station link gathers it:
// - the pieces give the requests, and the uploads, that the whole gives;
// - an upload not in Ecowitt form is read exactly as the query parser reads
//   it; one in that form holds every pair it sent and, beyond them, only
//   the Weather Underground names, dew point and wind chill;
// - no PASSKEY value survives masking anywhere: every credential pair shows
//   the placeholder in the shown text and in the list, and a value long
//   enough to be masked everywhere is nowhere in either;
// - a body cut short is refused, a whole request never.

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <locale.h> // newlocale, uselocale: POSIX, a locale per thread

#include "PropertyFailure.h"
#include "processing/AsciiCase.h"
#include "processing/EcowittForm.h"
#include "processing/Numbers.h"
#include "processing/OutputDocuments.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "processing/ReadingsFormat.h"
#include "processing/RequestGatherer.h"
#include "processing/SecretMask.h"
#include "processing/StationUpload.h"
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

[[noreturn]] void Fail(const char* what, std::wstring_view text) { FailOnText("upload processing", what, text); }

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
        const int h = processing::HexDigitValue(document[at++]);
        if (h < 0)
          return false;
        code = code << 4 | static_cast<std::uint32_t>(h);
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

// The names an upload in Ecowitt form may hold beyond those it sent.
bool IsAddedName(std::wstring_view name) {
  static constexpr std::wstring_view added[] = {L"indoortempf", L"indoorhumidity", L"baromin",     L"absbaromin",
                                                L"rainin",      L"UV",             L"softwaretype", L"dailyrainin",
                                                L"weeklyrainin", L"monthlyrainin", L"yearlyrainin", L"dewptf",
                                                L"windchillf"};
  for (const std::wstring_view a : added)
    if (a == name)
      return true;
  return false;
}

// "name = value" split at the line's " = ".
std::pair<std::wstring_view, std::wstring_view> LineParts(std::wstring_view line) {
  const std::size_t eq = line.find(L'=');
  return {line.substr(0, eq - 1), line.substr(eq + 2)};
}

void CheckRefusal(std::wstring_view text, const processing::StationUpload& upload, bool fromBody,
                  std::wstring_view declaredBody, const processing::RequestParts& parts) {
  const bool cutShort = fromBody && declaredBody.size() < *parts.declaredLength;
  if (cutShort == upload.refusal.empty())
    Fail(cutShort ? "a body cut short of its Content-Length is not refused" : "a whole request is refused", text);
}

void CheckStationUpload(std::wstring_view text, const processing::StationUpload& upload) {
  const processing::RequestParts parts = processing::SplitRequest(text);
  const std::wstring_view declaredBody =
      parts.declaredLength ? parts.body.substr(0, std::min(*parts.declaredLength, parts.body.size()))
                           : std::wstring_view();
  const bool fromBody = parts.post && parts.declaredLength && *parts.declaredLength > 0 &&
                        processing::IsEcowittForm(processing::ParsePairs(declaredBody).readings);
  const processing::ParsedUpload sent = fromBody ? processing::ParsePairs(declaredBody) : processing::ParseUpload(text);

  if (!upload.ecowittForm) {
    if (upload.shownText != processing::MaskSecrets(text))
      Fail("an upload not in Ecowitt form is shown otherwise than it always was", text);
    if (upload.parsed.readings != sent.readings)
      Fail("an upload not in Ecowitt form is read otherwise than it always was", text);
    if (upload.parsed.listLines.size() != sent.listLines.size())
      Fail("an upload not in Ecowitt form lists otherwise than it always did", text);
    for (std::size_t i = 0; i < sent.listLines.size(); ++i)
      if (upload.parsed.listLines[i] != processing::MaskListLine(sent.listLines[i]))
        Fail("an upload not in Ecowitt form lists otherwise than it always did", text);
    if (!upload.refusal.empty())
      Fail("an upload not in Ecowitt form is refused", text);
    return;
  }

  if (!processing::IsEcowittForm(sent.readings))
    Fail("an upload taken for the Ecowitt form carries no PASSKEY, or an ID", text);
  for (const auto& [name, value] : sent.readings) {
    const auto found = upload.parsed.readings.find(name);
    if (found == upload.parsed.readings.end() || found->second != value)
      Fail("a pair the station sent is missing from the readings", text);
  }
  for (const auto& reading : upload.parsed.readings)
    if (sent.readings.count(reading.first) == 0 && !IsAddedName(reading.first))
      Fail("the readings hold a name the station did not send and no alias gives", text);
  if (upload.parsed.listLines.size() != sent.listLines.size())
    Fail("the list shows other lines than the pairs the station sent", text);

  // Every credential the station sent, wherever it could show.
  std::vector<std::wstring_view> longSecrets;
  for (std::size_t i = 0; i < sent.listLines.size(); ++i) {
    const auto [name, value] = LineParts(sent.listLines[i]);
    if (!processing::IsSecretName(name))
      continue;
    if (value.size() >= 8)
      longSecrets.push_back(value);
    if (LineParts(upload.parsed.listLines[i]).second != processing::SecretPlaceholder)
      Fail("a credential's value shows in the list", text);
  }
  for (const std::wstring_view secret : longSecrets) {
    if (upload.shownText.find(secret) != std::wstring::npos)
      Fail("a PASSKEY value survives in the shown text", text);
    for (const std::wstring& line : upload.parsed.listLines)
      if (line.find(secret) != std::wstring::npos)
        Fail("a PASSKEY value survives in a list line", text);
  }
  // The pairs of the shown text: every credential is the placeholder. A
  // long value masked wherever it stands may take a '?' or the head's end
  // with it, and then the shown text no longer splits as the request did;
  // the check above covers such a value.
  for (const std::wstring_view secret : longSecrets)
    if (secret.find_first_of(L"?\r\n") != std::wstring_view::npos)
      return CheckRefusal(text, upload, fromBody, declaredBody, parts);
  const processing::RequestParts shown = processing::SplitRequest(upload.shownText);
  const processing::ParsedUpload shownPairs =
      fromBody ? processing::ParsePairs(shown.body) : processing::ParseUpload(upload.shownText);
  for (const std::wstring& line : shownPairs.listLines) {
    const auto [name, value] = LineParts(line);
    if (processing::IsSecretName(name) && (fromBody ? value : OnItsLine(value)) != processing::SecretPlaceholder)
      Fail("a credential's value shows in the shown text", text);
  }
  CheckRefusal(text, upload, fromBody, declaredBody, parts);
}

// The requests the station link makes of |bytes|, fed in pieces of
// |pieceSizes| (the rest in one), then taken whole once the station is quiet.
std::vector<std::string> Gather(std::string_view bytes, const std::vector<std::size_t>& pieceSizes) {
  processing::RequestGatherer gatherer;
  std::vector<std::string> requests;
  const auto takeComplete = [&] {
    while (std::optional<std::string> request = gatherer.TakeRequest())
      requests.push_back(std::move(*request));
  };
  for (const std::size_t pieceSize : pieceSizes) {
    const std::string_view piece = bytes.substr(0, pieceSize);
    bytes.remove_prefix(piece.size());
    gatherer.Append(piece);
    takeComplete();
  }
  gatherer.Append(bytes);
  takeComplete();
  while (gatherer.HasPending())
    requests.push_back(gatherer.TakeRest());
  return requests;
}

std::wstring Widened(std::string_view bytes) {
  std::wstring text;
  for (const char c : bytes)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

bool SameUpload(const processing::StationUpload& a, const processing::StationUpload& b) {
  return a.shownText == b.shownText && a.parsed.listLines == b.parsed.listLines &&
         a.parsed.readings == b.parsed.readings && a.ecowittForm == b.ecowittForm && a.refusal == b.refusal;
}

// One upload as the program handles it: read, checked, and unless refused
// made into the record, the files and the panel texts.
void ProcessAndCheck(const std::wstring& text, std::size_t requestBytes) {
  const processing::StationUpload upload = processing::ReadStationUpload(text, requestBytes);
  if (requestBytes == text.size())
    CheckStationUpload(text, upload);
  if (!upload.refusal.empty())
    return;
  const processing::RawReadings& readings = upload.parsed.readings;
  const processing::OutputRecord record = processing::BuildOutputRecord(readings, UploadTime);
  const Outputs outputs = Produce(readings, record);
  CheckJson(outputs.json, record, text);
  const std::wstring& csv = outputs.csv;
  if (csv.compare(0, 29, L"1, 2024, 05, 17, 14, 03, 09, ") != 0 || csv.size() < 32 ||
      csv.compare(csv.size() - 3, 3, L", \n") != 0)
    Fail("CSV line does not start with the time fields or end with \", \\n\"", text);

  if (Utf8Locale != nullptr) {
    const locale_t previous = uselocale(Utf8Locale);
    const processing::OutputRecord localRecord = processing::BuildOutputRecord(readings, UploadTime);
    const Outputs local = Produce(readings, localRecord);
    uselocale(previous);
    if (!(local == outputs))
      Fail("the record, the files or the panel differ under a German locale", text);
  }

  for (const auto& reading : readings)
    CheckNumbers(reading.second, text);
}

// |body| sent as a gateway sends its upload, now and then cut short, in
// pieces the input chooses.
void CheckAsPost(const std::uint8_t* data, std::size_t size, const std::wstring& body) {
  std::string bytes = "POST /data/report/ HTTP/1.1\r\nHOST: 192.168.1.20\r\nConnection: Close\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length:";
  bytes += std::to_string(body.size() + 8) + " \r\n\r\nPASSKEY=";
  for (const wchar_t c : body)
    bytes.push_back(static_cast<char>(c));
  // A quarter of the inputs arrive cut short, as when the gateway stops.
  if (data[size - 1] % 4 == 0)
    bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), 1 + data[0] % 16));
  std::vector<std::size_t> pieceSizes;
  for (std::size_t i = 0; i + 1 < size && pieceSizes.size() < 8; i += 2)
    pieceSizes.push_back(static_cast<std::size_t>(data[i]) * 4 + data[i + 1] % 4);

  const std::vector<std::string> whole = Gather(bytes, {});
  const std::vector<std::string> pieces = Gather(bytes, pieceSizes);
  if (pieces != whole)
    Fail("a POST gathered from pieces differs from the one gathered whole", Widened(bytes));
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const std::wstring fromWhole = Widened(processing::UpToFirstZero(whole[i]));
    const std::wstring fromPieces = Widened(processing::UpToFirstZero(pieces[i]));
    if (!SameUpload(processing::ReadStationUpload(fromWhole, whole[i].size()),
                    processing::ReadStationUpload(fromPieces, pieces[i].size())))
      Fail("a POST read from pieces differs from the one read whole", fromWhole);
    ProcessAndCheck(fromWhole, whole[i].size());
  }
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
  ProcessAndCheck(text, text.size());
  if (size > 0)
    CheckAsPost(data, size, text);
  return 0;
}
