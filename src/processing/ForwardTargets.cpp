#include "processing/ForwardTargets.h"

#include <algorithm>

#include "processing/AsciiCase.h"

namespace processing {

namespace {

std::wstring Widen(std::string_view text) { return std::wstring(text.begin(), text.end()); }

bool IsHostChar(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
}

// Parses one URL into |target|; returns the reason when it is not usable.
std::wstring ParseOne(const std::string& url, ForwardTarget& target) {
  const std::string lower = AsciiLowered(url);
  std::size_t rest = 0;
  if (lower.rfind("https://", 0) == 0) {
    target.tls = true;
    rest = 8;
  } else if (lower.rfind("http://", 0) == 0) {
    target.tls = false;
    rest = 7;
  } else {
    return L"not an http or https URL";
  }
  const std::size_t authorityEnd = url.find_first_of("/?#", rest);
  const std::string authority = url.substr(rest, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - rest);
  std::string path = authorityEnd == std::string::npos ? std::string("/") : url.substr(authorityEnd);
  if (path.find_first_of("?#") != std::string::npos)
    return L"the address has a query or fragment of its own";
  if (path.empty() || path[0] != '/')
    path = std::string(1, '/').append(path);
  if (authority.find('@') != std::string::npos)
    return L"a user name in the address is not supported";

  std::string host;
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos)
      return L"unclosed '[' in the address";
    host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':')
        return L"unexpected text after the address";
      portText = after.substr(1);
    }
    const bool ipv6 = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
    });
    if (!ipv6)
      return L"not an IPv6 address in brackets";
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos)
      portText = authority.substr(colon + 1);
    if (!std::all_of(host.begin(), host.end(), IsHostChar))
      return L"the host name holds characters a host name cannot hold";
  }
  if (host.empty())
    return L"no host";

  int port = target.tls ? 443 : 80;
  if (!portText.empty() || authority.back() == ':') {
    if (portText.empty() || portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return L"the port is not a number";
    port = std::stoi(portText);
    if (port < 1 || port > 65535)
      return L"the port is not between 1 and 65535";
  }
  // The path goes into the request line as written, so it must not end it.
  if (!std::all_of(path.begin(), path.end(), [](char c) { return c > ' ' && c < 0x7f; }))
    return L"the path holds blanks, control or non-ASCII characters";

  target.host = AsciiLowered(host);
  target.port = port;
  target.path = path;
  const bool bracketed = target.host.find(':') != std::string::npos;
  target.hostField = bracketed ? std::string(1, '[').append(target.host).append(1, ']') : target.host;
  const bool defaultPort = port == (target.tls ? 443 : 80);
  if (!defaultPort)
    target.hostField.append(1, ':').append(std::to_string(port));
  target.name = Widen((target.tls ? "https://" : "http://") + target.hostField + path);
  return std::wstring();
}

} // namespace

ForwardTargetList ParseForwardTargets(std::wstring_view entry) {
  ForwardTargetList list;
  std::size_t pos = 0;
  while (pos < entry.size()) {
    const std::size_t start = entry.find_first_not_of(L" \t\r\n", pos);
    if (start == std::wstring_view::npos)
      break;
    std::size_t end = entry.find_first_of(L" \t\r\n", start);
    if (end == std::wstring_view::npos)
      end = entry.size();
    const std::wstring_view word = entry.substr(start, end - start);
    pos = end;

    std::wstring reason;
    ForwardTarget target;
    if (std::any_of(word.begin(), word.end(), [](wchar_t c) { return c < 0x21 || c > 0x7e; })) {
      reason = L"not an http or https URL (only ASCII addresses are taken)";
    } else {
      reason = ParseOne(std::string(word.begin(), word.end()), target);
    }
    if (reason.empty()) {
      const bool twice = std::any_of(list.targets.begin(), list.targets.end(),
                                     [&](const ForwardTarget& t) { return t.name == target.name; });
      if (twice)
        reason = L"listed twice; forwarded once";
    }
    if (!reason.empty()) {
      list.problems.push_back(L"Forward: skipping target \"" + std::wstring(word) + L"\": " + reason);
      continue;
    }
    list.targets.push_back(std::move(target));
  }
  return list;
}

std::string BuildForwardRequest(const ForwardTarget& target, std::string_view query) {
  const std::size_t lineEnd = query.find_first_of("\r\n");
  if (lineEnd != std::string_view::npos)
    query = query.substr(0, lineEnd);
  std::string request;
  request.reserve(target.path.size() + query.size() + target.hostField.size() + 96);
  request.append("GET ").append(target.path).append("?").append(query).append(" HTTP/1.1\r\n");
  request.append("Host: ").append(target.hostField).append("\r\n");
  request.append("User-Agent: Vantrel\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  return request;
}

} // namespace processing
