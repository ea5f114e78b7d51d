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
#include <QScrollBar>

#include <cwchar>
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

// A list lays itself out once a frame, not after every added line; what
// needs its layout sooner gets it, and the paint that ends the frame shows
// lines and scroll bars as they are.
TEST(DialogRepaint, AListLaidOutOncePerFrameStillKnowsWhereItsLinesAre) {
  Shown s;
  // What the view shows when it paints: the scroll range then, and the line
  // at the bottom of what the scroll range lets it show.
  int paintedMaximum = -1;
  PaintWatch watch(s.list->viewport(), [&] {
    paintedMaximum = s.list->verticalScrollBar()->maximum();
    return QString();
  });
  constexpr int Lines = 60;
  for (int n = 0; n < Lines; ++n) {
    wchar_t line[16];
    std::swprintf(line, 16, L"line %03d", n);
    s.dialog.sorted.AddString(line);
    QCoreApplication::processEvents(); // the list's own layout turn comes and goes
    // Where the new line is, asked at once: by a screen reader, by a click.
    QListWidgetItem* added = s.list->item(n);
    ASSERT_NE(added, nullptr);
    const QRect rect = s.list->visualItemRect(added);
    ASSERT_FALSE(rect.isEmpty()) << n;
    EXPECT_EQ(s.list->indexAt(rect.center()).row(), n);
    if (n > 0) {
      EXPECT_EQ(rect.top(), s.list->visualItemRect(s.list->item(n - 1)).bottom() + 1);
    }
  }
  // More lines that nobody asks about: only the end of the frame lays them out.
  for (int n = Lines; n < 2 * Lines; ++n) {
    s.dialog.sorted.AddString(L"line " + std::to_wstring(n));
    QCoreApplication::processEvents();
  }
  // Laid out in full as it stands, the list scrolls this far.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return watch.paints > 0 && paintedMaximum > 0; }, 3000));
  testsupport::Pump(600); // longer than the longest frame
  const int paintedLast = paintedMaximum;
  s.list->doItemsLayout();
  const int expected = s.list->verticalScrollBar()->maximum();
  EXPECT_GT(expected, 0);
  EXPECT_EQ(paintedLast, expected);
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
