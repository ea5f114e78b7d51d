#include "link/RequestGatherer.h"

#include <algorithm>

#include "processing/AsciiCase.h"
#include "processing/HttpText.h"

namespace stationlink {
namespace {

// Position just after the empty line that ends the head, or npos.
std::size_t HeadEnd(std::string_view text) {
  const std::size_t crlf = text.find("\r\n\r\n");
  const std::size_t lf = text.find("\n\n");
  std::size_t end = std::string_view::npos;
  if (crlf != std::string_view::npos)
    end = crlf + 4;
  if (lf != std::string_view::npos && lf + 2 < end)
    end = lf + 2;
  return end;
}

// The declared body length, capped so that the sum with the head cannot
// overflow; 0 when there is no (readable) Content-Length header.
std::size_t DeclaredBodyLength(std::string_view head) {
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t eol = head.find('\n', pos);
    if (eol == std::string_view::npos)
      eol = head.size();
    const std::string_view line = head.substr(pos, eol - pos);
    pos = eol + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !processing::EqualsIgnoringAsciiCase(processing::TrimHttpSpace(line.substr(0, colon)), std::string_view("Content-Length")))
      continue;
    std::size_t length = 0;
    for (char c : processing::TrimHttpSpace(line.substr(colon + 1))) {
      if (c < '0' || c > '9')
        return 0;
      length = std::min<std::size_t>(length * 10 + static_cast<std::size_t>(c - '0'),
                                     RequestGatherer::MaxRequestBytes);
    }
    return length;
  }
  return 0;
}

} // namespace

void RequestGatherer::Append(std::string_view bytes) { pending_.append(bytes); }

std::size_t RequestGatherer::CompleteLength() const {
  const std::size_t headEnd = HeadEnd(pending_);
  if (headEnd == std::string_view::npos)
    return 0;
  const std::size_t total = headEnd + DeclaredBodyLength(std::string_view(pending_).substr(0, headEnd));
  return pending_.size() >= total ? total : 0;
}

std::optional<std::string> RequestGatherer::TakeRequest() {
  std::size_t length = CompleteLength();
  if (length == 0 || length > MaxRequestBytes) {
    if (pending_.size() < MaxRequestBytes)
      return std::nullopt;
    length = MaxRequestBytes;
  }
  std::string request = pending_.substr(0, length);
  pending_.erase(0, length);
  return request;
}

std::string RequestGatherer::TakeRest() {
  const std::size_t length = std::min(pending_.size(), MaxRequestBytes);
  std::string rest = pending_.substr(0, length);
  pending_.erase(0, length);
  return rest;
}

std::string_view UpToFirstZero(std::string_view bytes) {
  return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

} // namespace stationlink
