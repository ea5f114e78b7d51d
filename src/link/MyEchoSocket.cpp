#include "link/MyEchoSocket.h"

#include <charconv>
#include <exception>
#include <string>

#include "platform/Console.h"
#include "platform/Text.h"
#include "processing/UploadTime.h"
#include "ui/VantrelDlg.h"

namespace {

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
                         platform::WidenLatin1(std::string_view(code, static_cast<std::size_t>(end - code))) + L")");
  } catch (const std::exception& e) {
    platform::PrintError(L"Vantrel: upload not answered (" + platform::WidenLatin1(what) + L"): " +
                         platform::WidenLatin1(e.what()));
  }
}

} // namespace

MyEchoSocket::MyEchoSocket() : life_(std::make_shared<int>(0)) {}

MyEchoSocket::~MyEchoSocket() = default;

void MyEchoSocket::OnReceive(int errorCode) {
  // ReceiveUpload may delete this object (a refresh time of 0 closes the
  // connection right after the reply): nothing here touches it afterwards.
  if (errorCode == 0 && OwnerDialog != nullptr) {
    CVantrelDlg* dialog = OwnerDialog;
    Guarded("receive", [dialog] { dialog->ReceiveUpload(); });
  }
}

void MyEchoSocket::OnSend(int) {}
void MyEchoSocket::OnOutOfBandData(int) {}
void MyEchoSocket::OnConnect(int) {}

void MyEchoSocket::OnAccept(int errorCode) {
  if (errorCode != 0 || OwnerDialog == nullptr)
    return;
  CVantrelDlg& d = *OwnerDialog;

  // Only one connection is tracked. A station opens a new connection for
  // every upload, so the earlier one is finished with: close it rather than
  // leave it unowned, and stop its countdown, which must not cut the new
  // connection short before its own upload.
  d.EndStationConnection();
  d.KillTimer(1);

  auto* connection = new MyEchoSocket();
  connection->OwnerDialog = &d;
  d.StationSocket = connection;
  if (Accept(*connection)) {
    std::wstring address;
    unsigned port = 0;
    connection->GetSockName(address, port);
    d.ShowStatus(L"Connected: " + address);
  }
}

void MyEchoSocket::OnClose(int errorCode) {
  // The station closing its end leaves the connection to timer 1. A request
  // it left unfinished is all it will send, so it is handled now.
  if (errorCode == 0 && OwnerDialog != nullptr && Gathered.HasPending()) {
    CVantrelDlg* dialog = OwnerDialog;
    Guarded("close", [dialog, this] { dialog->FlushGathered(this); });
  }
}

void MyEchoSocket::OnDeadline() {
  // No byte for a while in the middle of a request: take what came.
  if (OwnerDialog != nullptr && Gathered.HasPending()) {
    CVantrelDlg* dialog = OwnerDialog;
    Guarded("idle", [dialog, this] { dialog->FlushGathered(this); });
  }
}
