#include "processing/RequestGatherer.h"

#include <algorithm>

#include "processing/AsciiCase.h"
#include "processing/HttpText.h"

namespace processing {
namespace {

// The declared body length, capped so that the sum with the head cannot
// overflow; 0 when there is no (readable) Content-Length header. The first
// such field counts. Every line of the head is looked at, the request line
// too: that is what has always made a request here, and a request line
// never has the form of a Content-Length field.
std::size_t DeclaredBodyLength(std::string_view head) {
  std::size_t length = 0;
  ForEachHttpField(head, [&length](std::string_view name, std::string_view value) {
    if (!EqualsIgnoringAsciiCase(name, std::string_view("Content-Length")))
      return true;
    for (const char c : value) {
      if (c < '0' || c > '9') {
        length = 0;
        break;
      }
      length = std::min<std::size_t>(length * 10 + static_cast<std::size_t>(c - '0'),
                                     RequestGatherer::MaxRequestBytes);
    }
    return false;
  });
  return length;
}

} // namespace

void RequestGatherer::Append(std::string_view bytes) { pending_.append(bytes); }

std::size_t RequestGatherer::CompleteLength() const {
  const std::optional<HttpHeadEnd> head = FindHttpHeadEnd(pending_);
  if (!head)
    return 0;
  const std::size_t total = head->size + DeclaredBodyLength(std::string_view(pending_).substr(0, head->lines));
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

} // namespace processing
