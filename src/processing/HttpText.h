#pragma once
// The head of an HTTP message, read alike for the request a station sends
// and the answers of the services we forward to: where it ends, its first
// line, and its header fields.

#include <cstddef>
#include <optional>
#include <string>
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

// Where a head that starts |text| ends.
struct HttpHeadEnd {
  std::size_t lines; // the head's lines, without the empty line that ends it
  std::size_t size;  // with it: where what follows the head starts
};

// The head ends with an empty line. Peers end lines with CR LF, but a bare
// LF is taken as well: whichever of CR LF CR LF and LF LF comes first ends
// it. Nothing while the head has not ended yet.
constexpr std::optional<HttpHeadEnd> FindHttpHeadEnd(std::string_view text) {
  const std::size_t crlf = text.find("\r\n\r\n");
  const std::size_t lf = text.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos)
    return std::nullopt;
  // The two cannot start at the same place, nor overlap so that the later
  // one ends first.
  if (lf < crlf)
    return HttpHeadEnd{lf, lf + 2};
  return HttpHeadEnd{crlf, crlf + 4};
}

// The first line of |lines| (the request or status line), trimmed.
constexpr std::string_view HttpStartLine(std::string_view lines) {
  return TrimHttpSpace(lines.substr(0, lines.find('\n')));
}

// What follows the first line of |lines|: the header field lines.
constexpr std::string_view HttpFieldLines(std::string_view lines) {
  const std::size_t end = lines.find('\n');
  return end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
}

// Calls |visit|(name, value) for each line of |lines| that holds a colon, in
// order: the name before the first colon, the value after it, both trimmed
// (TrimHttpSpace). A line without a colon is skipped. The walk ends when
// |visit| returns false.
template <typename Visit>
constexpr void ForEachHttpField(std::string_view lines, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < lines.size()) {
    std::size_t eol = lines.find('\n', pos);
    if (eol == std::string_view::npos)
      eol = lines.size();
    const std::string_view line = lines.substr(pos, eol - pos);
    pos = eol + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    if (!visit(TrimHttpSpace(line.substr(0, colon)), TrimHttpSpace(line.substr(colon + 1))))
      return;
  }
}

// Text from the network for a message: each byte as Latin-1, controls as
// '?', cut after |limit| bytes with "..." to say so.
inline std::wstring PrintableHttpText(std::string_view bytes, std::size_t limit) {
  std::wstring text;
  for (const char c : bytes.substr(0, limit)) {
    const auto u = static_cast<unsigned char>(c);
    text.push_back(u < 0x20 || u == 0x7f ? L'?' : static_cast<wchar_t>(u));
  }
  if (bytes.size() > limit)
    text.append(L"...");
  return text;
}

} // namespace processing
