// The listening socket with its port fallback, and the end of a station
// connection when timer 1 fires.

#include <cstdio>
#include <string>

#include "platform/Console.h"
#include "ui/VantrelDlg.h"

namespace {

constexpr int PortsTried = 10;

std::wstring FormatInt(const wchar_t* format, long long value) {
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], format, value);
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
  StatusText = L"Idel...";
  platform::PrintError(StatusText);
  UpdateData(false);

  // The sum is formed in 64 bits: a stored port near INT_MAX must not wrap.
  int offset = 0;
  std::wstring reason; // the first reason the system gave, else the range
  bool systemReason = false;
  for (; offset < PortsTried; ++offset) {
    const long long candidate = static_cast<long long>(Port) + offset;
    if (candidate < 1 || candidate > 65535) {
      if (!systemReason)
        reason = L"port outside 1 to 65535";
      continue;
    }
    if (ListenSocket.Create(static_cast<int>(candidate)) && ListenSocket.Listen(1))
      break;
    if (!systemReason) {
      reason = ListenSocket.ErrorText();
      systemReason = !reason.empty();
    }
    ListenSocket.Close();
  }

  if (offset == PortsTried) {
    // Nothing listens: say so where the listening status would be, in its
    // language, and keep Port and OutputPath as configured.
    StatusText = FormatInt(L"No s'ha pogut escoltar en cap port del %lld", Port) +
                 FormatInt(L" al %lld", static_cast<long long>(Port) + PortsTried - 1) +
                 (reason.empty() ? L"" : L": " + reason);
  } else {
    if (offset > 0) {
      Port += offset;
      OutputPath = InsertPortSuffix(OutputPath, FormatInt(L"_p%lld", Port));
    }
    StatusText = FormatInt(L"Escoltant en el port %lld...", Port);
  }
  platform::PrintError(StatusText);
  UpdateData(false);
}

void CVantrelDlg::OnTimer(int) {
  // Timer 1 is the only timer: whatever arrived, it has served its purpose.
  KillTimer(1);
  EndStationConnection();
}

void CVantrelDlg::EndStationConnection() {
  if (StationSocket == nullptr)
    return;
  MyEchoSocket* connection = StationSocket;
  StationSocket = nullptr;
  connection->Close();
  delete connection;
}
