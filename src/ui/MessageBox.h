#pragma once
// The window's modal message boxes: a text and an OK button. A box runs a
// nested event loop: socket notifications and timers keep being delivered
// while it is open, so a handler that shows one must expect the dialog's
// state to change meanwhile.

#include <functional>

class QString;
class QWidget;

namespace ui {

class MessageBox {
public:
  // Shows |text| over |parent| and waits until it is closed. The box goes
  // with its parent should the parent go while it is open.
  static void Show(QWidget* parent, const QString& text);
  // True while a box shown by Show is open (on any nesting level).
  static bool IsOpen();

  // Test seam, the next answer: the next box is not shown at all; Show
  // hands its text to |seen| (if any) and returns as if OK had been
  // clicked. Once.
  static void SetNextAnswerForTesting(std::function<void(const QString&)> seen = {});
  // Test seam for what happens while a box is open: when set, every box
  // that is shown calls |observer| with its text, inside its own loop; the
  // observer may close it with CloseOpen(), as a click on OK would. An
  // empty function clears it.
  static void SetObserverForTesting(std::function<void(const QString&)> observer);
  // Clears both seams.
  static void ClearTestSeams();
  // Closes the innermost open box, as a click on OK would.
  static void CloseOpen();
};

} // namespace ui
