#include "link/StationListener.h"

#include "link/MyEchoSocket.h"
#include "platform/Console.h"
#include "platform/Privileges.h"

namespace stationlink {
namespace {

ListenOutcome TryPorts(MyEchoSocket& listener, int configuredPort) {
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

} // namespace

ListenOutcome ListenOnFirstFreePort(MyEchoSocket& listener, int configuredPort) {
  const ListenOutcome outcome = TryPorts(listener, configuredPort);
  // The station's port, and its fallbacks, were the one reason to hold the
  // right to listen below 1024; keeping it would lend it to anything that
  // runs in this process later.
  std::wstring failure;
  if (!platform::GiveUpPortPrivilege(&failure))
    platform::PrintError(L"Vantrel: could not give up cap_net_bind_service: " + failure);
  return outcome;
}

} // namespace stationlink
