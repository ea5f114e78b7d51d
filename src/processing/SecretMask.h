#pragma once
// Hiding the station's credentials wherever the upload is shown or logged.
//
// Stations send their service password as PASSWORD (Weather Underground) or
// PASSKEY (other services). The dictionaries keep the real value; only the
// list boxes and the log see "****" in its place.

#include <string>
#include <string_view>

namespace processing {

inline constexpr const wchar_t* SecretPlaceholder = L"****";

// True for a parameter name that carries a credential (any letter case).
bool IsSecretName(std::wstring_view name);

// The upload text with the value of every secret parameter replaced by
// "****", wherever a "name=value" pair of it stands. Nothing else changes.
std::wstring MaskSecrets(std::wstring_view uploadText);

// A "name = value" list line with the value replaced when the name is secret.
std::wstring MaskListLine(std::wstring_view line);
// The same on |line| itself, for a line that is not needed unmasked.
void MaskListLineInPlace(std::wstring& line);

} // namespace processing
