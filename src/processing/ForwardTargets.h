#pragma once
// The internet services an upload is passed on to, as the [Forward] section's
// Targets entry names them: base URLs separated by blanks.

#include <string>
#include <string_view>
#include <vector>

namespace processing {

struct ForwardTarget {
  bool tls = false;      // https
  std::string host;      // name or address, IPv6 without its brackets
  int port = 0;          // 80 or 443 unless the URL gives one
  std::string path;      // as written, "/" when the URL has none
  std::string hostField; // the value of the request's Host line
  std::wstring name;     // how messages name the target
};

struct ForwardTargetList {
  std::vector<ForwardTarget> targets;
  // One line per entry that was skipped, for standard error.
  std::vector<std::wstring> problems;
};

// Accepts http:// and https:// URLs without user name, query or fragment;
// anything else is skipped with a line saying why. A target listed twice is
// used once.
ForwardTargetList ParseForwardTargets(std::wstring_view entry);

// The request for one upload: "GET <path>?<query> HTTP/1.1" and its head.
// The query goes out byte for byte as the station sent it, up to a line
// break, where the station's own request line ended: a line break inside the
// request line would end it and start a header of the station's making.
std::string BuildForwardRequest(const ForwardTarget& target, std::string_view query);

} // namespace processing
