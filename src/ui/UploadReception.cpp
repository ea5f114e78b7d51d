// One upload gathered on the station connection: the raw list and log,
// processing, the reply, the refresh timer and the outbound integrations.

#include <climits>
#include <cstdint>
#include <string>

#include "platform/Text.h"
#include "processing/OutputFiles.h"
#include "processing/SecretMask.h"
#include "ui/VantrelDlg.h"

namespace {

constexpr int RawListLimit = 20;

// RefreshSeconds * 1000 without overflow; the timer holds at most INT_MAX.
int RefreshPeriodMs(int refreshSeconds) {
  const std::int64_t ms = static_cast<std::int64_t>(refreshSeconds) * 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

void CVantrelDlg::ReceiveUpload(MyEchoSocket& connection, const std::string& request) {
  const std::weak_ptr<const void> alive = connection.Watch();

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
  if (alive.expired() || StationSocket.get() != &connection)
    return;
  connection.SendReply();
  const int period = RefreshPeriodMs(RefreshSeconds);
  if (period <= 0) {
    // No time to wait for another upload: the reply still goes out, the
    // socket layer delivers queued bytes before it shuts the connection.
    KillTimer(RefreshTimerId);
    EndStationConnection();
    return;
  }
  SetTimer(RefreshTimerId, period);
}
