#include "processing/HttpRequestHead.h"

#include <optional>

#include "processing/AsciiCase.h"
#include "processing/HttpText.h"

namespace processing {

namespace {

// |value| holds |token| (lower case) as one of its comma-separated items,
// in any letter case.
bool HasToken(std::string_view value, std::string_view token) {
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos)
      comma = value.size();
    if (EqualsIgnoringAsciiCase(TrimHttpSpace(value.substr(start, comma - start)), token))
      return true;
    start = comma + 1;
  }
  return false;
}

// The line of |text| from |pos| up to its LF (or the end), without one CR
// before the LF; |pos| moves past the LF.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos)
    end = text.size();
  std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

HttpRequestTaken Refused(int status) {
  HttpRequestTaken taken;
  taken.outcome = HttpRequestTaken::Outcome::Refused;
  taken.status = status;
  return taken;
}

// A CR that ends no line, or a NUL: HTTP allows neither in a head, and a
// value holding one could end a line wherever it is written out again.
bool HoldsStrayControl(std::string_view lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\0')
      return true;
    // The last line may end with the CR of a CR LF LF ending.
    if (lines[i] == '\r' && i + 1 < lines.size() && lines[i + 1] != '\n')
      return true;
  }
  return false;
}

// The head's lines, without the empty line that ends it.
HttpRequestTaken ReadHead(std::string_view lines) {
  if (HoldsStrayControl(lines))
    return Refused(400);
  std::size_t pos = 0;
  // "METHOD SP target SP version", exactly: a blank more or less is no
  // request line a client writes.
  const std::string_view requestLine = NextLine(lines, pos);
  const std::size_t sp1 = requestLine.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? std::string_view::npos : requestLine.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
      requestLine.find(' ', sp2 + 1) != std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1)
    return Refused(400);
  const std::string_view version = requestLine.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0")
    return Refused(version.substr(0, 5) == "HTTP/" ? 505 : 400);

  HttpRequestTaken taken;
  taken.outcome = HttpRequestTaken::Outcome::Request;
  HttpRequest& r = taken.request;
  r.method = requestLine.substr(0, sp1);
  r.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
  if (r.path.empty() || r.path[0] != '/')
    return Refused(400);

  bool keepAlive = version == "HTTP/1.1";
  while (pos < lines.size()) {
    const std::string_view line = NextLine(lines, pos);
    if (line.empty())
      continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return Refused(400);
    std::string name = AsciiLowered(line.substr(0, colon));
    const std::string_view value = TrimHttpSpace(line.substr(colon + 1));
    if (name == "connection") {
      if (HasToken(value, "close"))
        keepAlive = false;
      else if (HasToken(value, "keep-alive"))
        keepAlive = true;
    } else if (name == "transfer-encoding" || (name == "content-length" && value != "0")) {
      taken.closeAfter = true;
    }
    r.headers.emplace_back(std::move(name), std::string(value));
  }
  taken.closeAfter = taken.closeAfter || !keepAlive;
  return taken;
}

} // namespace

HttpRequestTaken TakeHttpRequest(std::string& buffer, std::size_t maxHeadBytes) {
  std::size_t blank = 0;
  while (blank < buffer.size() && (buffer[blank] == '\r' || buffer[blank] == '\n'))
    ++blank;
  buffer.erase(0, blank);
  const std::optional<HttpHeadEnd> end = FindHttpHeadEnd(buffer);
  if (!end || end->size > maxHeadBytes) {
    if (buffer.size() > maxHeadBytes || end)
      return Refused(431);
    return HttpRequestTaken{};
  }
  HttpRequestTaken taken = ReadHead(std::string_view(buffer).substr(0, end->lines));
  buffer.erase(0, end->size);
  return taken;
}

const char* HttpReason(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 304:
    return "Not Modified";
  case 400:
    return "Bad Request";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 503:
    return "Service Unavailable";
  case 505:
    return "HTTP Version Not Supported";
  default:
    return "Unknown";
  }
}

} // namespace processing
