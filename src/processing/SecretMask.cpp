#include "processing/SecretMask.h"

#include <algorithm>
#include <array>

#include "processing/AsciiCase.h"

namespace processing {

namespace {

// Parameter names are ASCII. The C library's iswalnum and towupper follow
// LC_CTYPE, which Qt sets from the user's environment, and differ between C
// runtimes, so they decide nothing here.
bool IsAsciiNameChar(wchar_t c) {
  return IsAsciiAlnum(c) || c == L'_';
}

} // namespace

bool IsSecretName(std::wstring_view name) {
  static constexpr std::array<std::wstring_view, 2> secrets = {L"PASSWORD", L"PASSKEY"};
  return std::any_of(secrets.begin(), secrets.end(),
                     [name](std::wstring_view secret) { return EqualsIgnoringAsciiCase(name, secret); });
}

std::wstring MaskSecrets(std::wstring_view uploadText) {
  // Not only inside the parsed query: some firmware sends its pairs as a
  // path without '?', and the password must not show there either. A name
  // counts when it starts the text or follows a character that cannot be
  // part of a name; its value runs to the next '&', space or line end. A
  // tab ends no value: the parser keeps it in the value, and so would the
  // rest of the password show after it.
  // A letter outside ASCII (an accented e, say) is no part of a name,
  // under every locale and C runtime alike.
  const auto endsValue = [](wchar_t c) { return c == L'&' || c == L' ' || c == L'\r' || c == L'\n'; };

  std::wstring masked;
  masked.reserve(uploadText.size());
  // Text up to |copied| is in |masked|; what lies between secret values is
  // copied in one piece when the next secret value is reached, or at the end.
  std::size_t copied = 0;
  std::size_t pos = 0;
  while (pos < uploadText.size()) {
    const std::size_t eq = uploadText.find(L'=', pos);
    if (eq == std::wstring_view::npos)
      break;
    std::size_t nameStart = eq;
    while (nameStart > pos && IsAsciiNameChar(uploadText[nameStart - 1]))
      --nameStart;
    const bool boundary = nameStart == 0 || !IsAsciiNameChar(uploadText[nameStart - 1]);
    pos = eq + 1;
    if (!boundary || !IsSecretName(uploadText.substr(nameStart, eq - nameStart)))
      continue;
    masked.append(uploadText.substr(copied, pos - copied));
    while (pos < uploadText.size() && !endsValue(uploadText[pos]))
      ++pos;
    masked.append(SecretPlaceholder);
    copied = pos;
  }
  masked.append(uploadText.substr(copied));
  return masked;
}

std::wstring MaskListLine(std::wstring_view line) {
  std::wstring masked(line);
  MaskListLineInPlace(masked);
  return masked;
}

void MaskListLineInPlace(std::wstring& line) {
  // A name never holds '=', so the line's first '=' is the one of " = ".
  const std::wstring_view text = line;
  const std::size_t eq = text.find(L'=');
  if (eq == std::wstring_view::npos || eq == 0 || text.substr(eq - 1, 3) != L" = " ||
      !IsSecretName(text.substr(0, eq - 1)))
    return;
  line.replace(eq + 2, std::wstring::npos, SecretPlaceholder);
}

} // namespace processing
