#include "link/StationListener.h"

#include <utility>

#include "platform/AsyncSocket.h"
#include "platform/Console.h"
#include "platform/Privileges.h"

namespace stationlink {

class StationListener::Socket : public platform::AsyncSocket {
public:
  explicit Socket(StationListener& listener) : listener_(listener) {}
  // A listener's accept notification carries no error: a failed accept
  // shows in Accept's result.
  void OnAccept() override { listener_.Accept(); }

private:
  StationListener& listener_;
};

StationListener::StationListener() : socket_(std::make_unique<Socket>(*this)) {}

StationListener::~StationListener() = default;

ListenOutcome StationListener::Listen(int configuredPort) {
  ListenOutcome outcome;
  bool systemReason = false;
  for (int offset = 0; offset < PortsTried; ++offset) {
    const long long candidate = static_cast<long long>(configuredPort) + offset;
    if (candidate < 1 || candidate > 65535) {
      if (!systemReason)
        outcome.reason = L"port outside 1 to 65535";
      continue;
    }
    if (socket_->Create(static_cast<int>(candidate)) && socket_->Listen(1)) {
      outcome.offset = offset;
      outcome.reason.clear();
      break;
    }
    if (!systemReason) {
      outcome.reason = socket_->ErrorText();
      systemReason = !outcome.reason.empty();
    }
    socket_->Close();
  }
  // The station's port, and its fallbacks, were the one reason to hold the
  // right to listen below 1024; keeping it would lend it to anything that
  // runs in this process later.
  std::wstring failure;
  if (!platform::GiveUpPortPrivilege(&failure))
    platform::PrintError(L"Vantrel: could not give up cap_net_bind_service: " + failure);
  return outcome;
}

bool StationListener::IsListening() const { return socket_->IsOpen(); }

int StationListener::LocalPort() const { return socket_->LocalPort(); }

void StationListener::Close() { socket_->Close(); }

std::unique_ptr<StationConnection> StationListener::TakeConnection() { return std::move(arrived_); }

void StationListener::Accept() {
  auto connection = std::make_unique<StationConnection>();
  connection->AcceptFrom(*socket_);
  // The socket holds the next waiting connection back until this one has
  // been accepted, so there is only ever one here.
  arrived_ = std::move(connection);
  const std::weak_ptr<const void> alive = socket_->Watch();
  emit connectionArrived();
  if (!alive.expired())
    arrived_.reset();
}

} // namespace stationlink
