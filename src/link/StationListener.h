#pragma once
// The listening socket's port fallback: the configured port or, when that
// cannot be listened on, the first of the next nine that can.

#include <string>

class MyEchoSocket;

namespace stationlink {

constexpr int PortsTried = 10;

struct ListenOutcome {
  // How far above the configured port the socket listens; PortsTried when
  // none of the ports could be listened on.
  int offset = PortsTried;
  // When nothing listens: the first reason the system gave, else why the
  // ports were refused; empty when no reason is known.
  std::wstring reason;
};

// Makes |listener| listen (backlog 1) on |configuredPort| + 0 to 9. The sums
// are formed in 64 bits, so a port near INT_MAX does not wrap, and a port
// outside 1 to 65535 is never tried. Afterwards, listening or not, the
// process gives up cap_net_bind_service for good.
ListenOutcome ListenOnFirstFreePort(MyEchoSocket& listener, int configuredPort);

} // namespace stationlink
