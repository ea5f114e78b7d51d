#pragma once
// The widgets of a dialog template (res/DialogTemplate.h): each control as
// the Qt widget of its kind, at its place converted from dialog units with
// the dialog font's base units (4 horizontal units to the average character
// width, 8 vertical units to the character height), in template order, so
// that the tab order is the template's.

#include <vector>

#include "res/DialogTemplate.h"

class QWidget;

namespace ui {

// Gives |window| the template's caption, font, window buttons and size (a
// fixed one: the template lays nothing out), and makes its controls as its
// children, named "ctl<id>" or, for a label without an id, "label<index>".
// Returns them by template index.
std::vector<QWidget*> MakeTemplateControls(QWidget& window, const res::DialogTemplate& dialogTemplate);

// The template index of the first control with |id|, or -1.
int TemplateIndexOf(const res::DialogTemplate& dialogTemplate, int id);

} // namespace ui
