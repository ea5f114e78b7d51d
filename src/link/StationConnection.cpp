#include "link/StationConnection.h"

#include <string>
#include <string_view>

#include "link/UploadReply.h"
#include "platform/AsyncSocket.h"

namespace stationlink {
namespace {

constexpr int ReceiveBufferBytes = 1024;
// A request whose next byte takes longer than this is taken as it stands.
constexpr int IdleMilliseconds = 500;

} // namespace

class StationConnection::Socket : public platform::AsyncSocket {
public:
  explicit Socket(StationConnection& connection) : connection_(connection) {}

  // A connection's receive notification carries no error; a failed
  // connection is reported as its close.
  void OnReceive() override { connection_.Received(); }
  void OnClose(int errorCode) override { connection_.StationClosed(errorCode == 0); }

private:
  StationConnection& connection_;
};

StationConnection::StationConnection() : socket_(std::make_unique<Socket>(*this)) {
  idle_.setSingleShot(true);
  connect(&idle_, &QTimer::timeout, this, [this] { socket_->RunAsNotification([this] { Idle(); }); });
}

StationConnection::~StationConnection() = default;

bool StationConnection::IsOpen() const { return socket_->IsOpen(); }

std::wstring StationConnection::LocalAddress() const {
  std::wstring address;
  unsigned port = 0;
  socket_->GetSockName(address, port);
  return address;
}

void StationConnection::SendReply() { socket_->Send(UploadReply, static_cast<int>(UploadReplyLength)); }

void StationConnection::Close() {
  idle_.stop();
  socket_->Close();
}

void StationConnection::TakeUnfinishedRequest() {
  if (gathered_.HasPending())
    Report(true);
}

bool StationConnection::AcceptFrom(platform::AsyncSocket& listening) { return listening.Accept(*socket_); }

std::weak_ptr<const void> StationConnection::Watch() const { return socket_->Watch(); }

void StationConnection::Received() {
  char buffer[ReceiveBufferBytes];
  const int received = socket_->Receive(buffer, ReceiveBufferBytes);
  if (received < 1)
    return; // nothing waiting: no request
  gathered_.Append(std::string_view(buffer, static_cast<std::size_t>(received)));
  Report(false);
}

void StationConnection::StationClosed(bool orderly) {
  // A request the station left unfinished is all it will send. After a
  // reset nothing of it can be answered.
  const std::weak_ptr<const void> alive = Watch();
  if (orderly && gathered_.HasPending())
    Report(true);
  if (!alive.expired())
    emit finished();
}

void StationConnection::Idle() {
  // No byte for a while in the middle of a request: take what came.
  if (IsOpen() && gathered_.HasPending())
    Report(true);
}

void StationConnection::Report(bool takeRest) {
  const std::weak_ptr<const void> alive = Watch();
  idle_.stop();
  // A slot can wait in a message box, during which its owner may end this
  // connection (its refresh timer, or a new accept).
  while (!alive.expired() && IsOpen()) {
    std::optional<std::string> request = gathered_.TakeRequest();
    if (!request && takeRest && gathered_.HasPending())
      request = gathered_.TakeRest();
    if (!request)
      break;
    emit requestReady(*request);
  }
  if (!alive.expired() && IsOpen() && gathered_.HasPending())
    idle_.start(IdleMilliseconds);
}

} // namespace stationlink
