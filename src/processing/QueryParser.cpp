#include "processing/QueryParser.h"

#include <algorithm>

namespace processing {

namespace {

constexpr std::wstring_view NoReadingMarker = L"-9999";

} // namespace

std::wstring_view ExtractQuery(std::wstring_view uploadText) {
  const std::size_t question = uploadText.find(L'?');
  const std::size_t start = question == std::wstring_view::npos ? 0 : question + 1;
  // Only the space character ends the query: a tab, CR or LF does not, so a
  // request line without its protocol version runs on into the header lines.
  const std::size_t space = uploadText.find(L' ', start);
  if (space == std::wstring_view::npos)
    return {};
  return uploadText.substr(start, space - start);
}

ParsedUpload ParseUpload(std::wstring_view uploadText) { return ParsePairs(ExtractQuery(uploadText)); }

ParsedUpload ParsePairs(std::wstring_view query) {
  ParsedUpload parsed;
  // One line per token at most: room for them all at once, up to the size
  // of a common station's query. A longer one is mostly "-9999" pairs that
  // are dropped, and a larger block than this would come from the slower
  // part of the allocator on every upload.
  constexpr std::size_t UsualLines = 32;
  parsed.listLines.reserve(
      std::min(static_cast<std::size_t>(std::count(query.begin(), query.end(), L'&')) + 1, UsualLines));

  std::size_t position = 0;
  while (true) {
    position = query.find_first_not_of(L'&', position);
    if (position == std::wstring_view::npos)
      break;
    std::size_t end = query.find(L'&', position);
    if (end == std::wstring_view::npos)
      end = query.size();
    const std::wstring_view token = query.substr(position, end - position);
    position = end;

    std::wstring_view name;
    std::wstring_view value = token;
    if (const std::size_t equals = token.find(L'='); equals != std::wstring_view::npos) {
      name = token.substr(0, equals);
      value = token.substr(equals + 1);
    }
    if (value == NoReadingMarker)
      continue;

    std::wstring line;
    line.reserve(name.size() + 3 + value.size());
    line.append(name).append(L" = ").append(value);
    parsed.listLines.push_back(std::move(line));
    // The key and the value are made once, in the map's own node.
    if (const auto at = parsed.readings.lower_bound(name); at != parsed.readings.end() && at->first == name)
      at->second.assign(value);
    else
      parsed.readings.emplace_hint(at, name, value);
  }
  return parsed;
}

} // namespace processing
