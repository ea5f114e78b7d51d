#pragma once
// Texts a station sends (its ID, model and firmware) as UTF-8 for whatever
// hands them on: MQTT payloads, the history and the page.

#include <cstddef>
#include <string>
#include <string_view>

#include "processing/Dictionary.h"

namespace processing {

// The query's bytes with %XX escapes and '+' decoded. Characters above 0xFF
// cannot come from the wire; they become '?'.
std::string PercentDecode(std::wstring_view text);

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view s);

// A text that is valid UTF-8 as a whole is kept; any other is taken byte by
// byte as Latin-1, the way the receiver shows received text elsewhere.
std::string ToUtf8(const std::string& bytes);

// Cuts at a character boundary.
std::string TruncateUtf8(std::string s, std::size_t maxBytes);

// The value of |name| in |readings| decoded (PercentDecode, then ToUtf8) and
// cut to at most |maxBytes|; empty when the upload lacks it.
std::string DecodedStationText(const RawReadings& readings, const wchar_t* name, std::size_t maxBytes = 64);

} // namespace processing
