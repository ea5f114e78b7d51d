#pragma once
// Texts a station sends (its ID, model and firmware) as UTF-8 for whatever
// hands them on: MQTT payloads, the history and the page.

#include <cstddef>
#include <string>
#include <string_view>

#include "processing/Dictionary.h"
#include "processing/TextCodec.h" // ToUtf8, TruncateUtf8, IsValidUtf8

namespace processing {

// The query's bytes with %XX escapes and '+' decoded. Characters above 0xFF
// cannot come from the wire; they become '?'.
std::string PercentDecode(std::wstring_view text);

// The value of |name| in |readings| decoded (PercentDecode, then ToUtf8) and
// cut to at most |maxBytes|; empty when the upload lacks it.
std::string DecodedStationText(const RawReadings& readings, const wchar_t* name, std::size_t maxBytes = 64);

} // namespace processing
