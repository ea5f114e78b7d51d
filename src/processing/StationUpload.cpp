#include "processing/StationUpload.h"

#include <algorithm>
#include <vector>

#include "processing/AsciiCase.h"
#include "processing/EcowittForm.h"
#include "processing/SecretMask.h"

namespace processing {

namespace {

// A credential this long is masked wherever its text stands, not only as the
// value of its pair: a gateway's PASSKEY (32 hex digits, or a MAC address)
// should not show anywhere. A shorter one could be any reading's digits.
constexpr std::size_t MaskedEverywhereFrom = 8;

std::wstring_view TrimHeaderSpace(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r'))
    text.remove_suffix(1);
  return text;
}

// The first Content-Length header decides, as for the request gathering:
// nothing when it is not a plain number.
std::optional<std::size_t> ContentLength(std::wstring_view head) {
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t eol = head.find(L'\n', pos);
    if (eol == std::wstring_view::npos)
      eol = head.size();
    const std::wstring_view line = head.substr(pos, eol - pos);
    pos = eol + 1;
    const std::size_t colon = line.find(L':');
    if (colon == std::wstring_view::npos ||
        !EqualsIgnoringAsciiCase(TrimHeaderSpace(line.substr(0, colon)), std::wstring_view(L"Content-Length")))
      continue;
    const std::wstring_view digits = TrimHeaderSpace(line.substr(colon + 1));
    if (digits.empty())
      return std::nullopt;
    // Capped far above any request the link gathers, so it cannot overflow.
    constexpr std::size_t Cap = std::size_t{1} << 30;
    std::size_t length = 0;
    for (const wchar_t c : digits) {
      if (c < L'0' || c > L'9')
        return std::nullopt;
      length = std::min(length * 10 + static_cast<std::size_t>(c - L'0'), Cap);
    }
    return length;
  }
  return std::nullopt;
}

// Pairs (a form body or a query) with the value of every credential pair
// replaced, a pair being what the parser takes for one (its value runs to
// the next '&', line ends included); then the text masking on top, for a
// credential that stands inside another pair's value.
std::wstring MaskBodyPairs(std::wstring_view body) {
  std::wstring masked;
  masked.reserve(body.size());
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t end = body.find(L'&', pos);
    if (end == std::wstring_view::npos)
      end = body.size();
    const std::wstring_view token = body.substr(pos, end - pos);
    const std::size_t equals = token.find(L'=');
    if (equals != std::wstring_view::npos && IsSecretName(token.substr(0, equals)))
      masked.append(token.substr(0, equals + 1)).append(SecretPlaceholder);
    else
      masked.append(token);
    if (end < body.size())
      masked.push_back(L'&');
    pos = end + 1;
  }
  return MaskSecrets(masked);
}

// Every occurrence of |secret| in |text| replaced by the placeholder; true
// when there was one. A replacement can only make a new occurrence that
// overlaps it, so the search goes on just before it; each replacement
// shortens the text, so it ends.
bool MaskOne(std::wstring& text, std::wstring_view secret) {
  bool masked = false;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(secret, from);
    if (at == std::wstring::npos)
      return masked;
    text.replace(at, secret.size(), SecretPlaceholder);
    masked = true;
    from = at >= secret.size() ? at - secret.size() + 1 : 0;
  }
}

// The same for several: masking one may make another of them appear (one
// with a '*' of its own), so until none is left.
void MaskEverywhere(std::wstring& text, const std::vector<std::wstring>& secrets) {
  bool again = !secrets.empty();
  while (again) {
    again = false;
    for (const std::wstring& secret : secrets)
      again = MaskOne(text, secret) || again;
  }
}

// The values of the credential pairs among |lines| ("name = value"), long
// enough to be masked wherever they stand.
std::vector<std::wstring> LongSecretValues(const std::vector<std::wstring>& lines) {
  std::vector<std::wstring> values;
  for (const std::wstring& line : lines) {
    const std::wstring_view text = line;
    const std::size_t eq = text.find(L'=');
    if (eq == std::wstring_view::npos || eq == 0 || !IsSecretName(text.substr(0, eq - 1)))
      continue;
    const std::wstring_view value = text.substr(std::min(eq + 2, text.size()));
    if (value.size() >= MaskedEverywhereFrom)
      values.emplace_back(value);
  }
  return values;
}

} // namespace

RequestParts SplitRequest(std::wstring_view text) {
  RequestParts parts;
  parts.post = text.starts_with(L"POST ");
  const std::size_t crlf = text.find(L"\r\n\r\n");
  const std::size_t lf = text.find(L"\n\n");
  std::size_t headEnd = std::wstring_view::npos;
  if (crlf != std::wstring_view::npos)
    headEnd = crlf + 4;
  if (lf != std::wstring_view::npos && lf + 2 < headEnd)
    headEnd = lf + 2;
  if (headEnd == std::wstring_view::npos) {
    parts.head = text;
    return parts;
  }
  parts.head = text.substr(0, headEnd);
  parts.body = text.substr(headEnd);
  parts.declaredLength = ContentLength(parts.head);
  return parts;
}

StationUpload ReadStationUpload(std::wstring_view uploadText, std::size_t requestBytes) {
  StationUpload upload;

  // A POST with a body in Ecowitt form: the body's pairs. Anything else, as
  // the query parser has always read it.
  // Only a POST is split: a GET, every Weather Underground upload, goes
  // straight on.
  const RequestParts parts = uploadText.starts_with(L"POST ") ? SplitRequest(uploadText) : RequestParts{};
  std::wstring_view body;
  bool fromBody = false;
  if (parts.post && parts.declaredLength && *parts.declaredLength > 0) {
    body = parts.body.substr(0, std::min(*parts.declaredLength, parts.body.size()));
    ParsedUpload bodyPairs = ParsePairs(body);
    if (IsEcowittForm(bodyPairs.readings)) {
      upload.parsed = std::move(bodyPairs);
      fromBody = true;
    }
  }
  if (!fromBody)
    upload.parsed = ParseUpload(uploadText);
  upload.ecowittForm = fromBody || IsEcowittForm(upload.parsed.readings);

  if (!upload.ecowittForm) {
    upload.shownText = MaskSecrets(uploadText);
    for (std::wstring& line : upload.parsed.listLines)
      MaskListLineInPlace(line);
    return upload;
  }

  if (fromBody && body.size() < *parts.declaredLength) {
    const std::size_t declared = *parts.declaredLength;
    if (requestBytes > uploadText.size())
      upload.refusal = L"Vantrel: an Ecowitt upload refused: its body holds a zero byte; nothing written from it";
    else if (parts.head.size() + declared > MaxStationRequestBytes)
      upload.refusal = L"Vantrel: an Ecowitt upload refused: its Content-Length of " + std::to_wstring(declared) +
                       L" bytes is over the " + std::to_wstring(MaxStationRequestBytes) +
                       L" bytes a request may have; nothing written from it";
    else
      upload.refusal = L"Vantrel: an Ecowitt upload refused: it was cut short, with " +
                       std::to_wstring(body.size()) + L" of the " + std::to_wstring(declared) +
                       L" bytes its Content-Length declares; nothing written from it";
  }

  const std::vector<std::wstring> longSecrets = LongSecretValues(upload.parsed.listLines);
  if (fromBody) {
    // Anything after the declared length (the link hands over none) is
    // masked as more of the body.
    upload.shownText = MaskSecrets(parts.head);
    upload.shownText.append(MaskBodyPairs(parts.body));
  } else {
    // The query's values too run to the next '&' for the parser, line ends
    // and all; so are they masked.
    // A value in the path before it stops at the '?' that starts the query.
    const std::wstring_view query = ExtractQuery(uploadText);
    const std::size_t start =
        query.empty() ? uploadText.size() : static_cast<std::size_t>(query.data() - uploadText.data());
    if (start > 0 && start < uploadText.size() && uploadText[start - 1] == L'?')
      upload.shownText = MaskSecrets(uploadText.substr(0, start - 1)) + L'?';
    else
      upload.shownText = MaskSecrets(uploadText.substr(0, start));
    upload.shownText.append(MaskBodyPairs(query)).append(MaskSecrets(uploadText.substr(start + query.size())));
  }
  MaskEverywhere(upload.shownText, longSecrets);
  for (std::wstring& line : upload.parsed.listLines) {
    MaskListLineInPlace(line);
    MaskEverywhere(line, longSecrets);
  }

  AddWeatherUndergroundNames(upload.parsed.readings);
  return upload;
}

} // namespace processing
