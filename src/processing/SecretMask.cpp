#include "processing/SecretMask.h"

#include <algorithm>
#include <array>
#include <cwctype>

#include "processing/QueryParser.h"

namespace processing {

bool IsSecretName(std::wstring_view name) {
  static constexpr std::array<std::wstring_view, 2> secrets = {L"PASSWORD", L"PASSKEY"};
  return std::any_of(secrets.begin(), secrets.end(), [name](std::wstring_view secret) {
    return name.size() == secret.size() &&
           std::equal(name.begin(), name.end(), secret.begin(), [](wchar_t a, wchar_t b) {
             return std::towupper(static_cast<wint_t>(a)) == static_cast<wint_t>(b);
           });
  });
}

std::wstring MaskSecrets(std::wstring_view uploadText) {
  const std::wstring_view query = ExtractQuery(uploadText);
  if (query.empty())
    return std::wstring(uploadText);
  const std::size_t queryStart = static_cast<std::size_t>(query.data() - uploadText.data());

  std::wstring masked(uploadText.substr(0, queryStart));
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t amp = query.find(L'&', pos);
    if (amp == std::wstring_view::npos)
      amp = query.size();
    const std::wstring_view token = query.substr(pos, amp - pos);
    const std::size_t eq = token.find(L'=');
    if (eq != std::wstring_view::npos && IsSecretName(token.substr(0, eq))) {
      masked.append(token.substr(0, eq + 1));
      masked.append(SecretPlaceholder);
    } else {
      masked.append(token);
    }
    if (amp < query.size())
      masked.push_back(L'&');
    pos = amp + 1;
  }
  masked.append(uploadText.substr(queryStart + query.size()));
  return masked;
}

std::wstring MaskListLine(std::wstring_view line) {
  // A name never holds '=', so the line's first '=' is the one of " = ".
  const std::size_t eq = line.find(L'=');
  if (eq == std::wstring_view::npos || eq == 0 || line.substr(eq - 1, 3) != L" = " ||
      !IsSecretName(line.substr(0, eq - 1)))
    return std::wstring(line);
  return std::wstring(line.substr(0, eq + 2)) + SecretPlaceholder;
}

} // namespace processing
