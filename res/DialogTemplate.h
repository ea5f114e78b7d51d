#pragma once
// A dialog described as a table: the window's caption, size and font, and
// every control with its identifier, text and place in dialog units. The
// window (ui/VantrelDlg) makes its widgets from this table, so the look of
// the window lives in one reviewable place. Plain data.

#include <span>

namespace res {

enum class ControlKind {
  PushButton,
  ListBox,
  Edit,
  Static,      // left-aligned label
  RadioButton, // automatic radio button
  CheckBox,    // automatic check box
};

// Control style bits. Only what the dialogs of this program use.
namespace style {
constexpr unsigned Border = 1u << 0;
constexpr unsigned TabStop = 1u << 1;
constexpr unsigned VScroll = 1u << 2;
constexpr unsigned HScroll = 1u << 3;
constexpr unsigned Notify = 1u << 4;
constexpr unsigned Sort = 1u << 5;            // list box keeps its lines sorted
constexpr unsigned NoIntegralHeight = 1u << 6;
constexpr unsigned AutoHScroll = 1u << 7;
constexpr unsigned ReadOnly = 1u << 8;
constexpr unsigned Group = 1u << 9;           // first control of a radio group
} // namespace style

// Window style bits of the dialog itself.
namespace window {
constexpr unsigned Caption = 1u << 0;
constexpr unsigned MinimizeBox = 1u << 1;
constexpr unsigned ResizableFrame = 1u << 2;
constexpr unsigned SystemMenu = 1u << 3; // without it there is no close box
} // namespace window

constexpr int StaticId = -1; // identifier of a label nobody refers to

struct ControlTemplate {
  ControlKind kind;
  int id;
  const wchar_t* text; // may be empty, never null
  int x, y, cx, cy;    // dialog units
  unsigned styles;
  // What a screen reader calls a control that has no text of its own (an
  // edit, a list): the label beside it, or a short name. Null: none.
  const wchar_t* accessibleName = nullptr;
};

struct DialogTemplate {
  int id;
  const wchar_t* caption;
  int x, y, cx, cy; // dialog units
  const wchar_t* fontName;
  int fontPoints;
  unsigned windowStyles;
  std::span<const ControlTemplate> controls; // template order = tab order
};

} // namespace res
