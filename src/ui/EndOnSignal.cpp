// Ending on SIGTERM, SIGINT or SIGHUP without losing the upload in hand.

#include "platform/Signals.h"
#include "ui/VantrelDlg.h"

namespace {

// Time for what has already arrived to be read and handled, and for a
// handler that waited in a closed message box to finish, before the end.
constexpr int SettleMilliseconds = 50;

} // namespace

void CVantrelDlg::EndOnSignal() {
  if (EndTimer != nullptr)
    return; // ending already
  // No new station from now on; the one connected now is served to the end.
  ListenSocket.Close();
  // A message box or the file dialog runs a loop of its own, which would
  // hold the end until someone answered it; it is closed as Esc closes it.
  platform::CloseModalWindows();
  EndTimer = std::make_unique<platform::Timer>([this] { ContinueEnding(); });
  EndTimer->StartRepeating(SettleMilliseconds);
}

void CVantrelDlg::ContinueEnding() {
  // Handling the last upload may open a message box (a control that holds
  // no number); each round closes what is open, also from inside its loop.
  if (platform::CloseModalWindows() || EndFinishing)
    return;
  EndFinishing = true;
  // A request the station has only partly sent is all it will send now.
  if (StationSocket != nullptr)
    StationSocket->DeliverPendingNow();
  KillTimer(RefreshTimerId);
  EndStationConnection();
  EndTimer->Stop();
  EndDialog(platform::IdCancel); // what the Close button does
}
