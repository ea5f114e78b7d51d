#include "link/StationListener.h"

#include "link/MyEchoSocket.h"

namespace stationlink {

ListenOutcome ListenOnFirstFreePort(MyEchoSocket& listener, int configuredPort) {
  ListenOutcome outcome;
  bool systemReason = false;
  for (int offset = 0; offset < PortsTried; ++offset) {
    const long long candidate = static_cast<long long>(configuredPort) + offset;
    if (candidate < 1 || candidate > 65535) {
      if (!systemReason)
        outcome.reason = L"port outside 1 to 65535";
      continue;
    }
    if (listener.Create(static_cast<int>(candidate)) && listener.Listen(1)) {
      outcome.offset = offset;
      outcome.reason.clear();
      return outcome;
    }
    if (!systemReason) {
      outcome.reason = listener.ErrorText();
      systemReason = !outcome.reason.empty();
    }
    listener.Close();
  }
  return outcome;
}

} // namespace stationlink
