// The dialog's side of the station link: listening with the port fallback,
// taking over each accepted connection, and ending it when the refresh
// timer fires.

#include <cstdio>
#include <string>

#include "link/StationListener.h"
#include "platform/Console.h"
#include "res/Strings.h"
#include "ui/VantrelDlg.h"

namespace {

std::wstring FormatInt(const wchar_t* format, long long value) {
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], format, value);
  return text;
}

std::wstring FormatInts(const wchar_t* format, long long first, long long second) {
  wchar_t text[128];
  std::swprintf(text, sizeof text / sizeof text[0], format, first, second);
  return text;
}

// Inserts |suffix| before the extension of the path's file name; a file
// name without '.' gets it at the end (a '.' in a folder name is no
// extension).
std::wstring InsertPortSuffix(const std::wstring& path, const std::wstring& suffix) {
  const std::size_t nameStart = path.find_last_of(L"/\\");
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || (nameStart != std::wstring::npos && dot < nameStart))
    return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

} // namespace

void CVantrelDlg::StartListening() {
  StatusText = res::StatusStarting;
  platform::PrintError(StatusText);
  UpdateData(false);

  const stationlink::ListenOutcome outcome = stationlink::ListenOnFirstFreePort(ListenSocket, Port);
  if (outcome.offset == stationlink::PortsTried) {
    // Nothing listens: say so where the listening status would be, in its
    // language, and keep Port and OutputPath as configured.
    StatusText = FormatInts(res::StatusNoPortFormat, Port, static_cast<long long>(Port) + stationlink::PortsTried - 1) +
                 (outcome.reason.empty() ? L"" : L": " + outcome.reason);
  } else {
    if (outcome.offset > 0) {
      Port += outcome.offset;
      FallbackPort = Port;
      OutputPath = InsertPortSuffix(OutputPath, FormatInt(res::PortSuffixFormat, Port));
    }
    StatusText = FormatInt(res::StatusListeningFormat, Port);
  }
  platform::PrintError(StatusText);
  UpdateData(false);
}

void CVantrelDlg::ConnectionCame(std::unique_ptr<MyEchoSocket> connection, bool accepted,
                                 const std::wstring& localAddress) {
  // Only one connection is tracked. A station opens a new connection for
  // every upload, so the earlier one is finished with: close it rather than
  // leave it unowned, and stop its countdown, which must not cut the new
  // connection short before its own upload.
  EndStationConnection();
  RefreshTimer.stop();
  StationSocket = std::move(connection);
  if (accepted)
    ShowStatus(res::StatusConnected + localAddress);
}

void CVantrelDlg::OnTimer() {
  // Whatever arrived meanwhile, the countdown has served its purpose.
  RefreshTimer.stop();
  EndStationConnection();
}

void CVantrelDlg::EndStationConnection() {
  if (StationSocket == nullptr)
    return;
  // StationSocket is none before the object goes, for anything the close
  // might reach.
  const std::unique_ptr<MyEchoSocket> connection = std::move(StationSocket);
  connection->Close();
}
