#pragma once
// Pieces of HTTP heads shared by the request a station sends and the answers
// of the services we forward to.

#include <string_view>

namespace processing {

// |text| without the blanks around a header's name or value, and without the
// CR of a CR LF line end.
constexpr std::string_view TrimHttpSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

} // namespace processing
