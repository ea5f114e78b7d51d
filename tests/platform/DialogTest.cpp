// The dialog base: building the window from its template, placement in
// dialog units, keys and clicks routed to commands, timers, painting and
// the icon.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Icon.h"
#include "platform/MessageBox.h"
#include "platform/DialogTestDialog.h"
#include "support/TestSupport.h"

namespace {

using namespace dialogtest;
using platform::ControlKind;

// Gives the object name a control's widget must carry. An ordinary control is named by its id,
// such as "ctl101". Labels share one id, so they are told apart by their position among all
// controls of the template, not among the labels: a label at index 4 is "label4". The lookups by
// name below depend on the dialog using this same scheme.
QString NameOf(const platform::DialogTemplate& t, size_t index) {
  const auto& c = t.controls[index];
  return c.id == platform::StaticId ? QStringLiteral("label%1").arg(index) : QStringLiteral("ctl%1").arg(c.id);
}

// The base units of the dialog manager, worked out here from the window's
// font as that manager defines them.
struct BaseUnits {
  // x is the average letter width and y the line height, both in pixels. A dialog unit is a
  // quarter of x across and an eighth of y down.
  int x, y;
};
// The sample holds 52 letters, so dividing by 26 gives the width of two, and adding 1 before
// halving rounds the average up at one half. A width of 338 gives 13, then 14 / 2 = 7. The integer
// divisions are part of the definition, and doing them in floating point would shift controls by a
// pixel.
BaseUnits UnitsOf(const QWidget* window) {
  const QFontMetrics fm(window->font());
  const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, fm.height()};
}
// Rounds to the nearest pixel with halves going up: 7 units at a base of 6 and 4 per unit are
// 10.5, which becomes 11.
int Px(int du, int unit, int perUnit) { return static_cast<int>(std::floor(du * unit / double(perUnit) + 0.5)); }

TEST(DialogBuild, EveryControlHasItsKindTextAndName) {
  const auto t = Template();
  TestDialog dialog(t);
  // Constructing the dialog builds no window; that happens in Create(), which also runs the
  // initialisation exactly once.
  EXPECT_EQ(dialog.NativeWindow(), nullptr);
  dialog.Create();
  QWidget* window = dialog.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Test dialog"));
  EXPECT_EQ(dialog.initCalls, 1);

  for (size_t i = 0; i < t.controls.size(); ++i) {
    const auto& c = t.controls[i];
    SCOPED_TRACE(NameOf(t, i).toStdString());
    // findChildren rather than findChild, so that two widgets with the same name fail here instead
    // of one hiding the other.
    const auto found = window->findChildren<QWidget*>(NameOf(t, i));
    ASSERT_EQ(found.size(), 1);
    QWidget* w = found.first();
    const QString text = QString::fromWCharArray(c.text);
    // Each cast proves the widget class for the template's kind, and the ASSERT after it keeps a
    // wrong class from being dereferenced.
    switch (c.kind) {
    case ControlKind::PushButton: {
      auto* b = qobject_cast<QPushButton*>(w);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->text(), text);
      // A default or auto-default button could take Enter for itself, whereas Enter in other
      // controls has to reach the dialog's OK command.
      EXPECT_FALSE(b->isDefault());
      EXPECT_FALSE(b->autoDefault());
      break;
    }
    case ControlKind::ListBox: {
      auto* l = qobject_cast<QListWidget*>(w);
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->isSortingEnabled(), (c.styles & st::Sort) != 0);
      break;
    }
    case ControlKind::Edit: {
      auto* e = qobject_cast<QLineEdit*>(w);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->isReadOnly(), (c.styles & st::ReadOnly) != 0);
      EXPECT_EQ(e->hasFrame(), (c.styles & st::Border) != 0);
      break;
    }
    case ControlKind::Static: {
      auto* l = qobject_cast<QLabel*>(w);
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->text(), text);
      EXPECT_TRUE(l->alignment() & Qt::AlignLeft);
      EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
      break;
    }
    case ControlKind::RadioButton: {
      auto* r = qobject_cast<QRadioButton*>(w);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->text(), text);
      break;
    }
    case ControlKind::CheckBox: {
      auto* b = qobject_cast<QCheckBox*>(w);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->text(), text);
      break;
    }
    }
    // Only tab stops take part in the tab order.
    EXPECT_EQ((w->focusPolicy() & Qt::TabFocus) != 0, (c.styles & st::TabStop) != 0);
  }
}

TEST(DialogBuild, WindowButtonsFollowTheWindowStyles) {
  struct Case {
    unsigned styles;
    bool minimize, close;
  };
  namespace win = platform::window;
  // The close button comes with the system menu style and the minimize button with its own style.
  // No combination yields a maximize button.
  for (const Case& c : {Case{DialogWindowStyles, true, false},
                        Case{win::Caption | win::SystemMenu, false, true},
                        Case{win::Caption | win::MinimizeBox | win::SystemMenu, true, true}}) {
    SCOPED_TRACE(c.styles);
    TestDialog dialog(Template(L"MS Shell Dlg", 8, c.styles));
    dialog.Create();
    const Qt::WindowFlags flags = dialog.Window()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    // Without this hint Qt adds its usual title bar buttons, and leaving a button out of the flags
    // would not remove it.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), c.minimize);
    EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), c.close);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  }
}

TEST(DialogGeometry, DialogUnitsFollowTheFontsBaseUnits) {
  for (const auto& [font, points] : {std::pair{L"MS Shell Dlg", 8}, std::pair{L"DejaVu Sans", 12}}) {
    const auto t = Template(font, points);
    TestDialog dialog(t);
    dialog.Create();
    QWidget* window = dialog.Window();
    EXPECT_EQ(window->font().pointSize(), points);
    // Measured from the font the window really got, so the expected geometry holds on machines
    // with different fonts installed.
    const BaseUnits u = UnitsOf(window);
    SCOPED_TRACE(testing::Message() << "base units " << u.x << " x " << u.y << " at " << points << " pt");
    // A legible text font: an average letter some 5 to 12 pixels wide at
    // these sizes, and a line higher than a letter is wide.
    EXPECT_GE(u.x, points * 5 / 8);
    // Integer bounds that grow with the size: 5 to 12 pixels at 8 pt, 7 to 18 at 12 pt.
    EXPECT_LE(u.x, points * 12 / 8);
    EXPECT_GT(u.y, u.x);

    // The template's size is that of the client area, which is what QWidget's width and height
    // report, without the frame.
    EXPECT_EQ(window->width(), Px(t.cx, u.x, 4));
    EXPECT_EQ(window->height(), Px(t.cy, u.y, 8));
    EXPECT_EQ(dialog.ClientWidth(), window->width());
    EXPECT_EQ(dialog.ClientHeight(), window->height());
    for (size_t i = 0; i < t.controls.size(); ++i) {
      const auto& c = t.controls[i];
      QWidget* w = window->findChild<QWidget*>(NameOf(t, i));
      ASSERT_NE(w, nullptr);
      // Position and size are rounded separately, not the right and bottom edges. With a base
      // width of 6, x = 3 and cx = 3 each become 5 pixels, so the control ends at 10, while
      // rounding its edge at 6 units would give 9.
      EXPECT_EQ(w->geometry(), QRect(Px(c.x, u.x, 4), Px(c.y, u.y, 8), Px(c.cx, u.x, 4), Px(c.cy, u.y, 8)))
          << NameOf(t, i).toStdString();
    }
  }
}

TEST(DialogGeometry, TheClassicDialogFontAliasBecomesARealSansFont) {
  TestDialog dialog;
  dialog.Create();
  // QFontInfo describes the font that was actually matched; the QFont itself would only repeat the
  // family asked for.
  const QFontInfo info(dialog.Window()->font());
  EXPECT_NE(info.family(), QStringLiteral("MS Shell Dlg"));
  EXPECT_FALSE(info.family().isEmpty());
  EXPECT_FALSE(info.fixedPitch());
  EXPECT_EQ(info.pointSize(), 8);
}

TEST(DialogGeometry, ResizingMovesNothing) {
  TestDialog dialog;
  dialog.Create();
  QWidget* window = dialog.Window();
  // Direct children are the controls themselves. Widgets inside them, such as a list's viewport
  // and scroll bars, are left out.
  const auto children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  std::vector<QRect> before;
  for (QWidget* w : children)
    before.push_back(w->geometry());
  // Both sizes are computed before the loop starts, so the second is half the original size and
  // not half the doubled one.
  for (const QSize size : {window->size() * 2, window->size() / 2}) {
    window->resize(size);
    testsupport::Pump(20);
    EXPECT_EQ(dialog.ClientWidth(), size.width());
    EXPECT_EQ(dialog.ClientHeight(), size.height());
    for (qsizetype i = 0; i < children.size(); ++i)
      EXPECT_EQ(children[i]->geometry(), before[static_cast<size_t>(i)]) << children[i]->objectName().toStdString();
  }
}

// ---- focus -----------------------------------------------------------------

TEST(DialogFocus, InitialisationReturningTruePutsTheFocusOnTheFirstTabStop) {
  for (const bool initResult : {true, false}) {
    SCOPED_TRACE(initResult);
    TestDialog dialog;
    dialog.initResult = initResult;
    // The dialog's own initialisation chooses another control; only a
    // "false" keeps that choice.
    dialog.onInit = [&] { dialog.Control<QWidget>(Flag)->setFocus(); };
    dialog.Create();
    // With true the focus set in onInit is overridden by the first tab stop, the edit TextA; with
    // false the check box keeps it.
    QWidget* expected = initResult ? dialog.Control<QWidget>(TextA) : dialog.Control<QWidget>(Flag);
    EXPECT_EQ(dialog.Window()->focusWidget(), expected);
  }
}

TEST(DialogFocus, TabWalksTheTabStopsInTemplateOrder) {
  TestDialog dialog;
  dialog.Create();
  QWidget* window = dialog.Window();
  // QApplication::focusWidget() is null until the window is active, and the loop below sends its
  // keys to that pointer.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  ASSERT_EQ(QApplication::focusWidget(), dialog.Control<QWidget>(TextA));
  QStringList visited;
  for (int i = 0; i < 9; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  // Eight presses visit the other tab stops and the ninth comes back to the edit where the walk
  // began, which shows that the order is a closed ring.
  EXPECT_EQ(visited, (QStringList{"ctl102", "ctl103", "ctl104", "ctl401", "ctl501", "ctl502", "ctl201", "ctl2",
                                  "ctl101"}));
}

// ---- keys, close request, commands ----------------------------------------

TEST(DialogKeys, EscEnterAndSpaceRouteToTheirCommands) {
  struct Case {
    const char* what;
    int focusId;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int ok, cancel, apply; // expected calls
  };
  // Enter means OK unless a push button has the focus, in which case it clicks that button. So
  // Enter on Close counts as a cancel, and on Apply it reaches only Apply's handler.
  const Case cases[] = {
      {"Esc in an edit", TextA, Qt::Key_Escape, Qt::NoModifier, 0, 1, 0},
      {"Esc on a push button", Apply, Qt::Key_Escape, Qt::NoModifier, 0, 1, 0},
      {"Enter in an edit", TextA, Qt::Key_Return, Qt::NoModifier, 1, 0, 0},
      {"keypad Enter in a list", SortedList, Qt::Key_Enter, Qt::KeypadModifier, 1, 0, 0},
      {"Enter on a check box", Flag, Qt::Key_Return, Qt::NoModifier, 1, 0, 0},
      {"Enter on a push button clicks it", Apply, Qt::Key_Return, Qt::NoModifier, 0, 0, 1},
      {"Space on a push button clicks it", Apply, Qt::Key_Space, Qt::NoModifier, 0, 0, 1},
      {"Enter on Close is command 2", CloseButton, Qt::Key_Return, Qt::NoModifier, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDialog dialog;
    int apply = 0;
    dialog.OnCommand(Apply, [&] { ++apply; });
    dialog.Create();
    QWidget* target = dialog.Window()->findChild<QWidget*>(QStringLiteral("ctl%1").arg(c.focusId));
    ASSERT_NE(target, nullptr);
    target->setFocus();
    QTest::keyClick(target, c.key, c.modifiers);
    EXPECT_EQ(dialog.okCalls, c.ok);
    EXPECT_EQ(dialog.cancelCalls, c.cancel);
    EXPECT_EQ(apply, c.apply);
    // OK and Cancel end the dialog and hide its window. Apply has a handler that only counts, so
    // the dialog stays open in those cases.
    const bool ended = c.ok + c.cancel > 0;
    EXPECT_EQ(dialog.IsRunning(), !ended);
    EXPECT_EQ(dialog.Window()->isVisible(), !ended);
  }
}

TEST(DialogKeys, DoModalReturnsWhatEndedIt) {
  struct Case {
    const char* what;
    std::function<void(TestDialog&)> act;
    int result;
  };
  const Case cases[] = {
      {"Esc", [](TestDialog& d) { QTest::keyClick(d.Control<QWidget>(TextA), Qt::Key_Escape); }, platform::IdCancel},
      {"Enter", [](TestDialog& d) { QTest::keyClick(d.Control<QWidget>(TextA), Qt::Key_Return); }, platform::IdOk},
      {"Close button", [](TestDialog& d) { QTest::mouseClick(d.Control<QWidget>(CloseButton), Qt::LeftButton); },
       platform::IdCancel},
      {"a handler's EndDialog", [](TestDialog& d) { QTest::mouseClick(d.Control<QWidget>(Apply), Qt::LeftButton); },
       42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDialog dialog;
    // The value given to EndDialog becomes DoModal's return value, so 42 can only come from this
    // handler.
    dialog.OnCommand(Apply, [&] { dialog.EndDialog(42); });
    // The timers go with this case: one still pending when the case is over
    // must not reach a dialog that is gone, in whatever test runs then.
    QObject caseScope;
    // DoModal blocks until the dialog ends, so the action is queued beforehand and runs once the
    // modal loop turns.
    QTimer::singleShot(0, &caseScope, [&] { c.act(dialog); });
    // Bounded: whatever happens, the modal run ends.
    QTimer::singleShot(5000, &caseScope, [&] { dialog.EndDialog(-99); });
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_FALSE(dialog.Window()->isVisible());
  }
}

TEST(DialogKeys, EnterKeepsTheDialogOpenWhenTheReadFails) {
  TestDialog dialog;
  dialog.Create();
  int messages = 0;
  // The message runs a loop of its own until it is closed, so the observer has to close it or the
  // key press below would not return.
  platform::SetMessageObserverForTesting([&](const std::wstring&) {
    ++messages;
    platform::CloseOpenMessage();
  });
  dialog.Control<QLineEdit>(IntP)->setText(QStringLiteral("8o"));
  QTest::keyClick(dialog.Control<QWidget>(TextA), Qt::Key_Return);
  // The observer refers to the local counter, so it is removed before this function ends.
  platform::SetMessageObserverForTesting({});
  // OnOK was entered once, yet the dialog is still running: the failed read, not a lost key, kept
  // it open.
  EXPECT_EQ(dialog.okCalls, 1);
  EXPECT_EQ(messages, 1);
  EXPECT_TRUE(dialog.IsRunning());
  EXPECT_TRUE(dialog.Window()->isVisible());
}

TEST(DialogKeys, AWindowManagerCloseRequestIsCommandTwo) {
  // With a handler of its own the window stays: the request itself closes
  // nothing.
  {
    TestDialog dialog;
    int closeCommands = 0;
    // An entry for the cancel command takes the place of OnCancel, so cancelCalls stays 0 and
    // nothing ends the dialog.
    dialog.OnCommand(platform::IdCancel, [&] { ++closeCommands; });
    dialog.Create();
    dialog.Window()->close();
    EXPECT_EQ(closeCommands, 1);
    EXPECT_EQ(dialog.cancelCalls, 0);
    EXPECT_TRUE(dialog.Window()->isVisible());
    EXPECT_TRUE(dialog.IsRunning());
  }
  // Without one, OnCancel ends the dialog without reading the controls.
  {
    TestDialog dialog;
    dialog.Create();
    dialog.Control<QLineEdit>(TextA)->setText(QStringLiteral("typed"));
    dialog.Window()->close();
    EXPECT_EQ(dialog.cancelCalls, 1);
    EXPECT_FALSE(dialog.IsRunning());
    // The field still has its initial value although the edit says "typed", so the cancel path did
    // not read the controls.
    EXPECT_EQ(dialog.a, L"alpha");
  }
}

TEST(DialogCommands, ClicksGoToTheMessageMapAfterTheControlChanged) {
  TestDialog dialog;
  std::vector<std::string> log;
  auto checked = [&](int id) { return dialog.Control<QAbstractButton>(id)->isChecked() ? "+" : "-"; };
  dialog.OnCommand(Apply, [&] { log.push_back("apply"); });
  // Records the states of RadioOne and RadioTwo as the handler sees them. "two-+" means that the
  // first is already unchecked and the second checked when the command arrives.
  dialog.OnCommand(RadioTwo, [&] { log.push_back(std::string("two") + checked(RadioOne) + checked(RadioTwo)); });
  dialog.OnCommand(Flag, [&] { log.push_back(std::string("flag") + checked(Flag)); });
  dialog.OnCommand(RadioLeft, [&] { log.push_back("left"); });
  dialog.Create();

  QTest::mouseClick(dialog.Control<QWidget>(Apply), Qt::LeftButton);
  QTest::mouseClick(dialog.Control<QWidget>(RadioTwo), Qt::LeftButton);
  QTest::mouseClick(dialog.Control<QWidget>(RadioTwo), Qt::LeftButton); // stays checked
  QTest::mouseClick(dialog.Control<QWidget>(Flag), Qt::LeftButton);
  QTest::mouseClick(dialog.Control<QWidget>(RadioRight), Qt::LeftButton); // no entry: nothing
  QTest::mouseClick(dialog.Control<QWidget>(Flag), Qt::LeftButton);
  QTest::mouseClick(dialog.Control<QWidget>(RadioLeft), Qt::LeftButton);
  // A later entry for the same command replaces the earlier one.
  dialog.OnCommand(Apply, [&] { log.push_back("apply2"); });
  QTest::mouseClick(dialog.Control<QWidget>(Apply), Qt::LeftButton);

  // RadioTwo appears twice because clicking a checked radio button is still a command. The check
  // box reports "+" and then "-", RadioRight has no entry and leaves no trace, and the last click
  // reaches only the replacement handler.
  EXPECT_EQ(log, (std::vector<std::string>{"apply", "two-+", "two-+", "flag+", "flag-", "left", "apply2"}));
  EXPECT_EQ(dialog.okCalls + dialog.cancelCalls, 0);
  // Clicking only changed the controls; the fields follow at the next read.
  EXPECT_EQ(dialog.radio, 1);
  EXPECT_EQ(dialog.radio2, 0);
}

// ---- timers ----------------------------------------------------------------

TEST(DialogTimers, SettingARunningTimerRestartsItsPeriod) {
  // No window is created in the timer tests; timers work on the dialog object alone.
  TestDialog dialog;
  QElapsedTimer clock;
  clock.start();
  qint64 firedAt = -1;
  // Keeps only the first firing; later ones leave firedAt alone.
  dialog.onTimer = [&](int) {
    if (firedAt < 0)
      firedAt = clock.elapsed();
  };
  // Periods long against the pauses, so a loaded machine that oversleeps
  // a pause does not make the timer fire before its restart.
  dialog.SetTimer(1, 1000);
  testsupport::Pump(200);
  // Read just before the restart, so a delay between the two lines can only lengthen the measured
  // span and not make it look too short.
  const qint64 restartedAt = clock.elapsed();
  dialog.SetTimer(1, 1000);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return firedAt >= 0; }, 5000));
  // Without the restart it would have fired some 800 ms after the restart
  // (a coarse timer may fire up to 5 % early).
  EXPECT_GE(firedAt - restartedAt, 900);
  EXPECT_TRUE(dialog.IsTimerRunning(1));
  // Periodic: it goes on firing until killed.
  dialog.SetTimer(1, 100);
  // At least one firing is already recorded from the long period, and the count of three includes
  // it.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog.timerFires.size() >= 3; }, 5000));
  dialog.KillTimer(1);
  EXPECT_FALSE(dialog.IsTimerRunning(1));
  const size_t fires = dialog.timerFires.size();
  // Seven of the 100 ms periods, long enough for a timer that survived the kill to show itself.
  testsupport::Pump(700);
  EXPECT_EQ(dialog.timerFires.size(), fires);
}

TEST(DialogTimers, TimersAreKeptApartByIdAndShortPeriodsStillRun) {
  TestDialog dialog;
  EXPECT_FALSE(dialog.IsTimerRunning(7));
  dialog.KillTimer(7); // harmless
  // The handler kills its own timer, as a one-shot user would.
  dialog.onTimer = [&](int id) {
    if (id == 7)
      dialog.KillTimer(7);
  };
  dialog.SetTimer(7, 0);
  // Zero and negative periods are accepted and still fire repeatedly; the wait below needs three
  // firings of timer 8.
  dialog.SetTimer(8, -5);
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    // Both timers record into the same list, so firings are counted by id.
    return std::count(dialog.timerFires.begin(), dialog.timerFires.end(), 8) >= 3;
  }));
  dialog.KillTimer(8);
  // Timer 7 was killed from inside its own handler, and that first firing stayed its only one
  // while timer 8 went on.
  EXPECT_EQ(std::count(dialog.timerFires.begin(), dialog.timerFires.end(), 7), 1);
  EXPECT_FALSE(dialog.IsTimerRunning(7));
  EXPECT_FALSE(dialog.IsTimerRunning(8));
}

// ---- painting and icon -----------------------------------------------------

// PNGs of one colour in the sizes an Icon looks for.
struct IconFiles {
  // The folder and its PNGs are deleted with this object, so it has to outlive whatever still
  // reads the files.
  QTemporaryDir dir;
  std::wstring prefix;
  explicit IconFiles(std::initializer_list<int> sizes, QColor colour = Qt::red) {
    // The prefix stops before the size: the files are "test-16.png", "test-32.png" and so on,
    // while an Icon is given only the part up to "test".
    prefix = (dir.path() + QStringLiteral("/test")).toStdWString();
    for (int size : sizes) {
      QImage image(size, size, QImage::Format_ARGB32);
      image.fill(colour);
      image.save(QStringLiteral("%1-%2.png").arg(QString::fromStdWString(prefix)).arg(size));
    }
  }
};

TEST(DialogIcon, LoadsTheSizesThatExist) {
  EXPECT_TRUE(platform::Icon().IsNull());
  EXPECT_TRUE(platform::Icon(L":/no/such/icon").IsNull());
  const IconFiles files({16, 32, 256});
  const platform::Icon icon(files.prefix);
  ASSERT_FALSE(icon.IsNull());
  const auto* qicon = static_cast<const QIcon*>(icon.Native());
  // Sizes without a file are skipped rather than making the icon null, so 16, 32 and 256 load
  // despite the gap between them.
  EXPECT_EQ(qicon->availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {256, 256}}));
  const platform::Icon copy = icon;
  EXPECT_FALSE(copy.IsNull());
}

TEST(DialogPaint, OnPaintDrawsTheIconWhereItIsToldAndNowhereElse) {
  const IconFiles files({16, 32});
  const platform::Icon icon(files.prefix);
  TestDialog dialog;
  EXPECT_EQ(dialog.SystemIconWidth(), 32);
  EXPECT_EQ(dialog.SystemIconHeight(), 32);
  dialog.DrawIcon(icon, 0, 0); // outside painting: nothing, no window yet
  // Set before Create(), so it is in place for the window's first paint.
  dialog.onPaint = [&] { dialog.DrawIcon(icon, 20, 30); };
  dialog.Create();
  dialog.DrawIcon(icon, 0, 0); // outside painting again
  const int before = dialog.paintCalls;
  // grab() paints the window into a pixmap at once, which runs onPaint without waiting for the
  // event loop.
  const QImage image = dialog.Window()->grab().toImage();
  EXPECT_GT(dialog.paintCalls, before);
  const double ratio = image.devicePixelRatio();
  // Converts window coordinates to image pixels, as the grabbed image is larger than the window on
  // a scaled display.
  auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
  EXPECT_EQ(at(20, 30), QColor(Qt::red));
  // A 32-pixel icon at (20, 30) covers columns 20 to 51 and rows 30 to 61. This is its last pixel;
  // column 52 and row 62 are the first ones outside.
  EXPECT_EQ(at(51, 61), QColor(Qt::red));
  EXPECT_NE(at(19, 30), QColor(Qt::red));
  EXPECT_NE(at(52, 61), QColor(Qt::red));
  EXPECT_NE(at(20, 62), QColor(Qt::red));
}

TEST(DialogPaint, WindowIconAndMinimizedState) {
  const IconFiles files({16, 32});
  const platform::Icon icon(files.prefix);
  // Set before the window exists: applied when it is built.
  TestDialog early;
  early.SetIcon(icon, true);
  early.Create();
  EXPECT_FALSE(early.Window()->windowIcon().isNull());

  TestDialog dialog;
  dialog.Create();
  dialog.SetIcon(icon, true);
  dialog.SetIcon(icon, false);
  // Setting the same icon through both variants leaves each size listed once.
  EXPECT_EQ(dialog.Window()->windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
  EXPECT_FALSE(dialog.IsIconic());
  // Minimizing goes through the Qt window, not the dialog, so IsIconic() has to follow the
  // window's actual state.
  dialog.Window()->setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(dialog.IsIconic());
  dialog.Window()->setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(dialog.IsIconic());
}

} // namespace
