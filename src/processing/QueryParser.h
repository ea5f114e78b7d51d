#pragma once
// Taking the observations out of an upload text.
//
// The query is the text after the first '?' (or from the start when there
// is none) up to the first ' ' after that; without such a space it is
// empty. It splits at '&' into non-empty tokens, each token at its first
// '=' into name and value (no '=': empty name, whole token as value).
// Nothing is decoded or trimmed. A value of exactly "-9999" is the
// station's "no reading" marker: that pair is dropped.

#include <string>
#include <string_view>
#include <vector>

#include "processing/Dictionary.h"

namespace processing {

std::wstring_view ExtractQuery(std::wstring_view uploadText);

struct ParsedUpload {
  RawReadings readings;
  // "name = value" for every stored pair, in query order (a name sent twice
  // gives two lines, as the list shows both).
  std::vector<std::wstring> listLines;
};

ParsedUpload ParseUpload(std::wstring_view uploadText);
// The same split of pairs from |pairs| itself (a query, or a form body).
ParsedUpload ParsePairs(std::wstring_view pairs);

} // namespace processing
