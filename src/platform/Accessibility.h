#pragma once
// What assistive technology (screen readers) learns about the controls of a
// template dialog.

#include "platform/DialogTemplate.h"

class QWidget;

namespace platform {

// Makes every radio button of the program a radio button to assistive
// technology. Qt announces a checkable button that is not auto-exclusive as
// a check box, and the dialog's radio buttons are not auto-exclusive: their
// groups are the template's, which Qt's exclusivity cannot express (the data
// exchange may uncheck every button of a group). Installed once; later calls
// do nothing. Needs the application object.
void InstallAccessibleRadioButtons();

// Gives |control| the accessible name its template entry carries, if any.
void ApplyAccessibility(QWidget& control, const ControlTemplate& entry);

} // namespace platform
