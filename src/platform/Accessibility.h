#pragma once
// What assistive technology (screen readers) learns about the controls of a
// template dialog.

#include "platform/DialogTemplate.h"

class QWidget;

namespace platform {

// Installs what assistive technology needs beyond Qt's own interfaces
// (once; later calls do nothing; needs the application object):
// - Every radio button of the program is a radio button to it. Qt announces
//   a checkable button that is not auto-exclusive as a check box, and the
//   dialog's radio buttons are not auto-exclusive: their groups are the
//   template's, which Qt's exclusivity cannot express (the data exchange may
//   uncheck every button of a group).
// - A window marked with MarkAsDialog is a dialog, not an anonymous pane.
void InstallAccessibility();

// |window| is announced as a dialog, with its title as name.
void MarkAsDialog(QWidget& window);

// Gives |control| the accessible name its template entry carries, if any.
void ApplyAccessibility(QWidget& control, const ControlTemplate& entry);

} // namespace platform
