#include "link/MyEchoSocket.h"

#include <QTimer>

#include <charconv>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "link/UploadReply.h"
#include "platform/Console.h"
#include "processing/TextCodec.h"
#include "processing/UploadTime.h"

namespace {

constexpr int ReceiveBufferBytes = 1024;
// A request whose next byte takes longer than this is taken as it stands.
constexpr int IdleMilliseconds = 500;

// Notifications are where the event loop enters our code. An error that
// escapes the handling of one upload must not end a program that people
// leave running for years: that upload goes unanswered, the rest goes on.
template <typename Handler>
void Guarded(const char* what, Handler&& handler) {
  try {
    handler();
  } catch (const processing::TimeConversionError& e) {
    char code[16];
    const auto end = std::to_chars(code, code + sizeof code, static_cast<unsigned long>(e.Code()) & 0xFFFFFFFFul, 16).ptr;
    platform::PrintError(L"Vantrel: upload not answered: the clock could not be converted to local time (error 0x" +
                         processing::WidenLatin1(std::string_view(code, static_cast<std::size_t>(end - code))) + L")");
  } catch (const std::exception& e) {
    platform::PrintError(L"Vantrel: upload not answered (" + processing::WidenLatin1(what) + L"): " +
                         processing::Utf8ToWide(e.what()));
  }
}

} // namespace

MyEchoSocket::MyEchoSocket() : idle_(std::make_unique<QTimer>()) {
  idle_->setSingleShot(true);
  QObject::connect(idle_.get(), &QTimer::timeout, idle_.get(), [this] { OnIdle(); });
}

MyEchoSocket::~MyEchoSocket() = default;

void MyEchoSocket::SendReply() {
  Send(stationlink::UploadReply, static_cast<int>(stationlink::UploadReplyLength));
}

void MyEchoSocket::DeliverPendingNow() {
  if (Owner != nullptr && gathered_.HasPending())
    Guarded("end", [this] { DeliverGathered(true); });
}

void MyEchoSocket::OnReceive(int errorCode) {
  if (idleRunning_) {
    receiveHeld_ = true;
    return;
  }
  // The owner may delete this object while an upload is handled (a refresh
  // time of 0 closes the connection right after the reply): nothing here
  // touches it afterwards.
  if (errorCode == 0 && Owner != nullptr)
    Guarded("receive", [this] { ReceiveRequests(); });
}

void MyEchoSocket::OnAccept(int errorCode) {
  if (errorCode != 0 || Owner == nullptr)
    return;
  auto connection = std::make_unique<MyEchoSocket>();
  connection->Owner = Owner;
  const bool accepted = Accept(*connection);
  std::wstring address;
  if (accepted) {
    unsigned port = 0;
    connection->GetSockName(address, port);
  }
  Owner->ConnectionCame(std::move(connection), accepted, address);
}

void MyEchoSocket::OnClose(int errorCode) {
  if (idleRunning_) {
    closeHeld_ = errorCode;
    return;
  }
  // The station closing its end leaves the connection to its owner's
  // timer. A request it left unfinished is all it will send, so it is
  // handled now.
  if (errorCode == 0 && Owner != nullptr && gathered_.HasPending())
    Guarded("close", [this] { DeliverGathered(true); });
}

void MyEchoSocket::OnIdle() {
  // No byte for a while in the middle of a request: take what came. A
  // connection its owner has closed meanwhile reports nothing more.
  if (Owner == nullptr || !IsOpen() || !gathered_.HasPending())
    return;
  // The owner may wait in a message box while it handles the upload, and
  // the socket goes on notifying meanwhile. Like a notification of the
  // socket, this holds back the connection's others until it is done: they
  // are handled afterwards, in the socket's order.
  const std::weak_ptr<const void> alive = Watch();
  idleRunning_ = true;
  Guarded("idle", [this] { DeliverGathered(true); });
  if (alive.expired())
    return;
  idleRunning_ = false;
  const bool receive = std::exchange(receiveHeld_, false);
  const std::optional<int> close = std::exchange(closeHeld_, std::nullopt);
  if (!IsOpen())
    return; // closed meanwhile: nothing more for it
  if (receive) {
    OnReceive(0);
    if (alive.expired() || !IsOpen())
      return;
  }
  if (close)
    OnClose(*close);
}

void MyEchoSocket::ReceiveRequests() {
  char buffer[ReceiveBufferBytes + 1];
  const int received = Receive(buffer, ReceiveBufferBytes);
  if (received < 0)
    return; // nothing waiting: no upload, no reply, the owner's timer as it was
  if (received == 0) {
    // The socket layer reports a closing peer as OnClose; should it ever
    // report an empty receive, that is an empty upload, answered as such.
    Owner->ReceiveUpload(*this, std::string());
    return;
  }
  gathered_.Append(std::string_view(buffer, static_cast<std::size_t>(received)));
  DeliverGathered(false);
}

void MyEchoSocket::DeliverGathered(bool takeRest) {
  const std::weak_ptr<const void> alive = Watch();
  idle_->stop();
  // Handling an upload can wait in a message box, during which this
  // connection may be ended by its owner (its timer, or a new accept).
  while (!alive.expired()) {
    std::optional<std::string> request = gathered_.TakeRequest();
    if (!request && takeRest && gathered_.HasPending())
      request = gathered_.TakeRest();
    if (!request)
      break;
    Owner->ReceiveUpload(*this, *request);
  }
  if (alive.expired())
    return;
  if (gathered_.HasPending())
    idle_->start(IdleMilliseconds);
}
