// Reception of an upload on the station connection: gathering the request,
// the raw list and log, processing, the reply and the refresh timer.

#include <climits>
#include <cstdint>
#include <string>

#include "Resource.h"
#include "link/UploadReply.h"
#include "platform/Text.h"
#include "processing/OutputFiles.h"
#include "processing/SecretMask.h"
#include "ui/VantrelDlg.h"

namespace {

constexpr int ReceiveBufferBytes = 1024;
// A request whose next byte takes longer than this is taken as it stands.
constexpr int IdleMilliseconds = 500;
constexpr int RawListLimit = 20;

// RefreshSeconds * 1000 without overflow; the timer holds at most INT_MAX.
int RefreshPeriodMs(int refreshSeconds) {
  const std::int64_t ms = static_cast<std::int64_t>(refreshSeconds) * 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

void CVantrelDlg::ReceiveUpload() {
  MyEchoSocket* connection = StationSocket;
  if (connection == nullptr)
    return;

  char buffer[ReceiveBufferBytes + 1];
  const int received = connection->Receive(buffer, ReceiveBufferBytes);
  if (received < 0)
    return; // nothing waiting: no list entry, no log, no reply, timer as it was
  if (received == 0) {
    // The socket layer reports a closing peer as OnClose; should it ever
    // report an empty receive, that is an empty upload, answered as such.
    HandleUpload(connection, std::string());
    return;
  }
  connection->Gathered.Append(std::string_view(buffer, static_cast<std::size_t>(received)));
  DeliverGathered(connection, false);
}

void CVantrelDlg::FlushGathered(MyEchoSocket* connection) {
  if (connection != nullptr && connection == StationSocket)
    DeliverGathered(connection, true);
}

void CVantrelDlg::DeliverGathered(MyEchoSocket* connection, bool takeRest) {
  const std::weak_ptr<void> alive = connection->Watch();
  // Handling an upload can wait in a message box, during which the
  // connection may be closed by timer 1 or replaced by a new accept.
  while (!alive.expired()) {
    std::optional<std::string> request = connection->Gathered.TakeRequest();
    if (!request && takeRest && connection->Gathered.HasPending())
      request = connection->Gathered.TakeRest();
    if (!request)
      break;
    HandleUpload(connection, *request);
  }
  if (alive.expired())
    return;
  if (connection->Gathered.HasPending())
    connection->ArmDeadline(IdleMilliseconds);
  else
    connection->CancelDeadline();
}

void CVantrelDlg::HandleUpload(MyEchoSocket* connection, const std::string& request) {
  const std::weak_ptr<void> alive = connection->Watch();

  // Logging, the path and the refresh time follow the controls as they stand.
  UpdateData(true);

  const std::wstring uploadText = platform::WidenLatin1(stationlink::UpToFirstZero(request));
  // The station's credentials are not for the screen or the log.
  const std::wstring shownText = processing::MaskSecrets(uploadText);

  if (RawList.GetCount() > RawListLimit)
    RawList.ResetContent();
  if (SaveLogFlag != 0)
    processing::AppendLogLine(Files, OutputPath, L"RAW received: " + shownText + L"\n");
  RawList.AddString(shownText);

  ProcessUpload(uploadText);

  UpdateData(false);

  // The connection may have gone while a message box was open; only the one
  // that sent this upload gets its reply.
  if (alive.expired() || StationSocket != connection)
    return;
  connection->Send(stationlink::UploadReply, static_cast<int>(stationlink::UploadReplyLength));
  for (auto& sink : UploadSinks)
    sink->Submit(LatestUpload);
  const int period = RefreshPeriodMs(RefreshSeconds);
  if (period <= 0) {
    // No time to wait for another upload: the reply still goes out, the
    // socket layer delivers queued bytes before it shuts the connection.
    KillTimer(1);
    EndStationConnection();
    return;
  }
  SetTimer(1, period);
}
