/*
 * Builds one fixed dialog from a compile-time table of controls and ties it to public fields, so a
 * test can set or read values without touching widgets. Template puts the table into a window
 * description, TestDialog hands that to its base class, and DoDataExchange pairs control ids with
 * fields. The overridden handlers first record the call, then run the base handler, a callback
 * supplied by the test, or both. For checks on the real widgets, Control looks up the Qt object
 * behind an id.
 */
#pragma once
// A small dialog for the tests of the platform's window layer: a few
// controls of every kind, bound to plain fields, with hooks that record
// what the framework calls.

#include <QApplication>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/DataExchange.h"
#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/ListBox.h"

namespace dialogtest {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::StaticId;
namespace st = platform::style;

constexpr int TextA = 101;   // text field A
constexpr int IntP = 102;    // integer field P
constexpr int TextB = 103;   // text field B (read-only edit)
constexpr int IntR = 104;    // integer field R (edit without border)
constexpr int RadioOne = 301; // group 301-303
constexpr int RadioTwo = 302;
constexpr int RadioThree = 303;
constexpr int RadioLeft = 311; // group 311-312
constexpr int RadioRight = 312;
constexpr int RadioSolo = 321; // a group of one, after a label
constexpr int Flag = 401;
constexpr int SortedList = 501;
constexpr int PlainList = 502;
constexpr int Apply = 201;
constexpr int CloseButton = 2;

constexpr unsigned EditStyle = st::Border | st::TabStop | st::AutoHScroll;

// The size must match the number of entries: one too many does not compile, one too few leaves a
// blank entry at the end. Order matters too, as st::Group sits on the first button of a group and
// the others follow it; RadioSolo has no such flag and stands after a label instead.
inline constexpr std::array<ControlTemplate, 18> Controls = {{
    {ControlKind::Static, StaticId, L"Text", 4, 6, 28, 8, 0},
    {ControlKind::Edit, TextA, L"", 36, 4, 80, 14, EditStyle, L"Text"},
    {ControlKind::Edit, IntP, L"", 36, 20, 40, 14, EditStyle},
    {ControlKind::Edit, TextB, L"", 36, 36, 80, 14, EditStyle | st::ReadOnly},
    {ControlKind::Edit, IntR, L"", 36, 52, 40, 12, st::TabStop | st::AutoHScroll},
    {ControlKind::RadioButton, RadioOne, L"One", 124, 4, 40, 10, st::Group},
    {ControlKind::RadioButton, RadioTwo, L"Two", 124, 16, 40, 10, 0},
    {ControlKind::RadioButton, RadioThree, L"Three", 124, 28, 40, 10, 0},
    {ControlKind::RadioButton, RadioLeft, L"Left", 124, 44, 40, 10, st::Group},
    {ControlKind::RadioButton, RadioRight, L"Right", 124, 56, 40, 10, 0},
    {ControlKind::CheckBox, Flag, L"Flag", 124, 72, 48, 10, st::TabStop},
    {ControlKind::ListBox, SortedList, L"", 4, 70, 112, 60,
     st::Border | st::VScroll | st::TabStop | st::Notify | st::Sort | st::NoIntegralHeight, L"Sorted lines"},
    {ControlKind::ListBox, PlainList, L"", 4, 134, 112, 40, st::Border | st::VScroll | st::TabStop},
    {ControlKind::PushButton, Apply, L"Apply", 124, 140, 50, 14, st::TabStop},
    {ControlKind::PushButton, CloseButton, L"Close", 124, 160, 50, 14, st::TabStop},
    {ControlKind::Static, StaticId, L"Units", 124, 90, 30, 8, 0},
    {ControlKind::RadioButton, RadioSolo, L"Solo", 124, 102, 40, 10, 0},
    {ControlKind::Static, StaticId, L"Year Rain", 124, 120, 40, 8, 0},
}};

constexpr unsigned DialogWindowStyles =
    platform::window::Caption | platform::window::MinimizeBox | platform::window::ResizableFrame;

inline platform::DialogTemplate Template(const wchar_t* font = L"MS Shell Dlg", int points = 8,
                                         unsigned windowStyles = DialogWindowStyles) {
  // All controls fit the 180 by 180 area: the lowest end at 134 + 40 = 174 and 160 + 14 = 174, the
  // rightmost at 124 + 50 = 174.
  return {900, L"Test dialog", 0, 0, 180, 180, font, points, windowStyles, Controls};
}

class TestDialog : public platform::Dialog {
public:
  explicit TestDialog(const platform::DialogTemplate& t = Template()) : Dialog(t) {}

  // Fields, in exchange order.
  platform::ListBox sorted;
  platform::ListBox plain;
  std::wstring a = L"alpha";
  int p = 85;
  std::wstring b = L"beta";
  int r = 5;
  int radio = 1;
  int radio2 = 0;
  int flag = 0;

  // What the framework called.
  int initCalls = 0;
  int okCalls = 0;
  int cancelCalls = 0;
  int paintCalls = 0;
  std::vector<int> timerFires;
  bool initResult = true;
  std::function<void()> onInit;
  std::function<void(int)> onTimer;
  std::function<void()> onPaint;

  using Dialog::DrawIcon;
  using Dialog::OnCommand;
  using Dialog::SystemIconHeight;
  using Dialog::SystemIconWidth;

  QWidget* Window() const { return static_cast<QWidget*>(NativeWindow()); }
  template <class T>
  T* Control(int id) const {
    // Widgets are found by object name, "ctl501" for SortedList. The result is null when no child
    // has both that name and type T; Window() itself must not be null here.
    return Window()->findChild<T*>(QStringLiteral("ctl%1").arg(id));
  }

protected:
  // Radio gets the first id of a group, and one int stands for the whole group. RadioSolo and the
  // push buttons are not bound.
  void DoDataExchange(platform::DataExchange& dx) override {
    dx.Control(SortedList, sorted);
    dx.Control(PlainList, plain);
    dx.Text(TextA, a);
    dx.Text(IntP, p);
    dx.Text(TextB, b);
    dx.Text(IntR, r);
    dx.Radio(RadioOne, radio);
    dx.Radio(RadioLeft, radio2);
    dx.Check(Flag, flag);
  }
  // The base handler runs before onInit, and its own result is dropped: initResult decides what is
  // returned.
  bool OnInitDialog() override {
    ++initCalls;
    Dialog::OnInitDialog();
    if (onInit)
      onInit();
    return initResult;
  }
  void OnOK() override {
    ++okCalls;
    Dialog::OnOK();
  }
  void OnCancel() override {
    ++cancelCalls;
    Dialog::OnCancel();
  }
  // The id is stored first, so onTimer already finds the current firing in timerFires.
  void OnTimer(int id) override {
    timerFires.push_back(id);
    if (onTimer)
      onTimer(id);
  }
  void OnPaint() override {
    ++paintCalls;
    if (onPaint)
      onPaint();
  }
};

} // namespace dialogtest
