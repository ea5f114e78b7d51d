// Repaint pacing of dialog windows: the controls take every change at once
// (the program, the tests and a screen reader read the new texts straight
// away), while the window paints at a frame rate; a burst ends with the last
// state on the screen, and a change that comes alone is painted.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>

#include <string>

#include "platform/DataExchange.h"
#include "platform/DialogTestDialog.h"
#include "support/TestSupport.h"

namespace {

using namespace dialogtest;

// Counts the paints a widget gets and remembers what it showed at the last
// one, read from the widget while it paints.
class PaintWatch final : public QObject {
public:
  PaintWatch(QWidget* watched, std::function<QString()> shown) : watched_(watched), shown_(std::move(shown)) {
    watched_->installEventFilter(this);
  }
  ~PaintWatch() override { watched_->removeEventFilter(this); }

  int paints = 0;
  QString lastPainted;

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == watched_ && e->type() == QEvent::Paint) {
      ++paints;
      lastPainted = shown_();
    }
    return false;
  }

private:
  QWidget* watched_;
  std::function<QString()> shown_;
};

struct Shown {
  TestDialog dialog;
  QLineEdit* edit = nullptr;
  QListWidget* list = nullptr;

  Shown() {
    dialog.Create();
    edit = dialog.Control<QLineEdit>(TextB); // read-only, as the readings are
    list = dialog.Control<QListWidget>(SortedList);
    // The window's first paint, and then a pause longer than a frame.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return dialog.Window()->isVisible(); }));
    testsupport::Pump(150);
  }

  // What an upload does to the window: texts and list lines through the
  // data exchange and the list box.
  void Change(int n) {
    dialog.b = L"reading " + std::to_wstring(n);
    dialog.UpdateData(false);
    dialog.sorted.ResetContent();
    dialog.sorted.AddString(L"line " + std::to_wstring(n));
  }
};

QString AccessibleText(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Value) : QString();
}

TEST(DialogRepaint, ChangesAreReadableAtOnceWhileTheirPaintWaits) {
  Shown s;
  PaintWatch watch(s.edit, [&] { return s.edit->text(); });
  // Two changes within one frame: the second one's paint is held back.
  for (int n = 1; n <= 2; ++n) {
    s.Change(n);
    QCoreApplication::processEvents();
  }
  const int paintsSoFar = watch.paints;
  s.Change(3);
  // Nothing has painted the third change yet, and its texts are there all
  // the same: in the control, through the list box and for a screen reader.
  EXPECT_EQ(watch.paints, paintsSoFar);
  EXPECT_NE(watch.lastPainted, QStringLiteral("reading 3"));
  EXPECT_EQ(s.edit->text(), QStringLiteral("reading 3"));
  EXPECT_EQ(AccessibleText(s.edit), QStringLiteral("reading 3"));
  std::wstring read;
  platform::DataExchange dx(s.dialog, true);
  dx.Text(TextB, read);
  EXPECT_EQ(read, L"reading 3");
  ASSERT_EQ(s.dialog.sorted.GetCount(), 1);
  EXPECT_EQ(s.dialog.sorted.GetText(0), L"line 3");
  ASSERT_EQ(s.list->count(), 1);
  EXPECT_EQ(s.list->item(0)->text(), QStringLiteral("line 3"));
  // And it reaches the screen.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return watch.lastPainted == QStringLiteral("reading 3"); }, 3000));
}

TEST(DialogRepaint, ABurstPaintsFarLessThanOncePerChangeAndEndsWithTheLast) {
  Shown s;
  PaintWatch editWatch(s.edit, [&] { return s.edit->text(); });
  PaintWatch listWatch(s.list->viewport(), [&] { return s.list->count() ? s.list->item(0)->text() : QString(); });
  // Changes as fast as the event loop turns, each one followed by all the
  // events it posted: without pacing every one of them would be painted.
  constexpr int Changes = 200;
  for (int n = 1; n <= Changes; ++n) {
    s.Change(n);
    QCoreApplication::processEvents();
  }
  EXPECT_LT(editWatch.paints, Changes / 2);
  EXPECT_LT(listWatch.paints, Changes / 2);
  // The last state is painted once the burst is over, without any further
  // change to prompt it.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return editWatch.lastPainted == QStringLiteral("reading 200"); }, 3000));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return listWatch.lastPainted == QStringLiteral("line 200"); }, 3000));
}

TEST(DialogRepaint, ALoneChangeIsPaintedAndTheWindowThenStaysIdle) {
  Shown s;
  PaintWatch watch(s.edit, [&] { return s.edit->text(); });
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    const int before = watch.paints;
    s.Change(n);
    const QString expected = QStringLiteral("reading %1").arg(n);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return watch.lastPainted == expected; }, 3000));
    EXPECT_GT(watch.paints, before);
    // Nothing changes now: the window does not go on painting.
    testsupport::Pump(150);
    const int settled = watch.paints;
    testsupport::Pump(150);
    EXPECT_EQ(watch.paints, settled);
  }
}

TEST(DialogRepaint, AnEditGivenTheTextItHoldsIsNotRepainted) {
  Shown s;
  s.Change(7);
  PaintWatch watch(s.edit, [&] { return s.edit->text(); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return watch.paints > 0 || s.edit->text() == QStringLiteral("reading 7"); }));
  testsupport::Pump(150);
  const int settled = watch.paints;
  for (int i = 0; i < 5; ++i) {
    s.dialog.b = L"reading 7";
    s.dialog.UpdateData(false);
    testsupport::Pump(50);
  }
  EXPECT_EQ(watch.paints, settled);
}

} // namespace
