// Ending on SIGTERM, SIGINT or SIGHUP without losing the upload in hand.

#include <QApplication>
#include <QPointer>

#include "ui/VantrelDlg.h"

namespace {

// Time for what has already arrived to be read and handled, and for a
// handler that waited in a closed message box to finish, before the end.
constexpr int SettleMilliseconds = 50;

// Closes the message boxes and file dialog that wait in their own event
// loops over |dialog|, innermost first, as their Esc key would; |dialog|
// itself, modal too while it runs, stays. Returns whether one was open.
bool CloseModalWindows(const QWidget* dialog) {
  bool closed = false;
  // Bounded: a window that will not close must not hold the loop here.
  for (int i = 0; i < 16; ++i) {
    QPointer<QWidget> modal = QApplication::activeModalWidget();
    if (modal.isNull() || modal == dialog)
      break;
    closed = true;
    if (auto* dialog = qobject_cast<QDialog*>(modal.data()))
      dialog->reject();
    else
      modal->close();
    if (!modal.isNull() && modal == QApplication::activeModalWidget() && modal->isVisible())
      break;
  }
  return closed;
}

} // namespace

void CVantrelDlg::EndOnSignal() {
  if (EndTimer.isActive() || EndFinishing)
    return; // ending already
  // No new station from now on; the one connected now is served to the end.
  Receiver.StopAccepting();
  // A message box or the file dialog runs a loop of its own, which would
  // hold the end until someone answered it; it is closed as Esc closes it.
  CloseModalWindows(this);
  EndTimer.start(SettleMilliseconds);
}

void CVantrelDlg::ContinueEnding() {
  // Handling the last upload may open a message box (a control that holds
  // no number); each round closes what is open, also from inside its loop.
  if (CloseModalWindows(this) || EndFinishing)
    return;
  EndFinishing = true;
  Receiver.Finish();
  EndTimer.stop();
  reject(); // what the Close button does
}
