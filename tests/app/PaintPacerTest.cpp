// The window paints at a frame rate while its controls take every change
// at once (the program, the tests and a screen reader read the new texts
// straight away); a burst ends with the last state on the screen, a change
// that comes alone is painted, and a window with nothing new stays idle.
// And the lists measure their lines as Qt's standard delegate does.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cwchar>

#include <functional>
#include <string>

#include "AppFixture.h"
#include "res/Resource.h"
#include "support/TestSupport.h"
#include "ui/LineDelegate.h"

namespace apptest {
namespace {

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

class PaintPacerTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    StartDialog();
    edit = FindControl<QLineEdit>(res::ReadingControlIds[0]);
    list = FindControl<QListView>(res::IDC_PARSED_LIST);
    // The window's first paint, and then a quiet spell longer than the
    // longest frame.
    PaintWatch first(dlg_.get(), [] { return QString(); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return first.paints > 0; }));
    testsupport::WaitUntil([] { return false; }, 300);
  }

  // What an upload does to the window: a reading and the parsed lines.
  void Change(int n) {
    dlg_->ReadingTexts[0] = L"reading " + std::to_wstring(n);
    dlg_->UpdateData(false);
    dlg_->ParsedList.setStringList({QStringLiteral("line %1").arg(n)});
  }
  QString ListLine() const { return list->model()->index(0, 0).data().toString(); }

  QLineEdit* edit = nullptr;
  QListView* list = nullptr;
};

QString AccessibleText(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Value) : QString();
}

TEST_F(PaintPacerTest, ChangesAreReadableAtOnceWhileTheirPaintWaits) {
  PaintWatch watch(edit, [&] { return edit->text(); });
  // Two changes within one frame: the second one's paint is held back.
  for (int n = 1; n <= 2; ++n) {
    Change(n);
    QCoreApplication::processEvents();
  }
  const int paintsSoFar = watch.paints;
  Change(3);
  QCoreApplication::processEvents();
  EXPECT_EQ(watch.paints, paintsSoFar);
  EXPECT_NE(watch.lastPainted, QStringLiteral("reading 3"));
  // The texts are there all the same: in the control, in the field after a
  // read, in the list, and for a screen reader.
  EXPECT_EQ(edit->text(), QStringLiteral("reading 3"));
  EXPECT_EQ(AccessibleText(edit), QStringLiteral("reading 3"));
  dlg_->ReadingTexts[0].clear();
  dlg_->UpdateData(true);
  EXPECT_EQ(dlg_->ReadingTexts[0], L"reading 3");
  EXPECT_EQ(ListLine(), QStringLiteral("line 3"));
  // And it reaches the screen.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return watch.lastPainted == QStringLiteral("reading 3"); }, 3000));
}

TEST_F(PaintPacerTest, ABurstPaintsFarLessThanOncePerChangeAndEndsWithTheLast) {
  PaintWatch editWatch(edit, [&] { return edit->text(); });
  PaintWatch listWatch(list->viewport(), [&] { return ListLine(); });
  // Changes as fast as the event loop turns, each one followed by all the
  // events it posted: without pacing every one of them would be painted.
  constexpr int Changes = 200;
  for (int n = 1; n <= Changes; ++n) {
    Change(n);
    QCoreApplication::processEvents();
  }
  EXPECT_LT(editWatch.paints, Changes / 2);
  EXPECT_LT(listWatch.paints, Changes / 2);
  // The last state is painted once the burst is over, without any further
  // change to prompt it.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return editWatch.lastPainted == QStringLiteral("reading 200"); }, 3000));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return listWatch.lastPainted == QStringLiteral("line 200"); }, 3000));
}

TEST_F(PaintPacerTest, ALoneChangeIsPaintedAndTheWindowThenStaysIdle) {
  PaintWatch watch(edit, [&] { return edit->text(); });
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    const int before = watch.paints;
    Change(n);
    const QString expected = QStringLiteral("reading %1").arg(n);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return watch.lastPainted == expected; }, 3000));
    EXPECT_GT(watch.paints, before);
    // Nothing changes now: once the frame is over, no paint comes.
    testsupport::WaitUntil([] { return false; }, 300);
    const int settled = watch.paints;
    EXPECT_FALSE(testsupport::WaitUntil([&] { return watch.paints > settled; }, 300));
  }
}

TEST_F(PaintPacerTest, AnEditGivenTheTextItHoldsIsNotRepainted) {
  Change(7);
  PaintWatch watch(edit, [&] { return edit->text(); });
  testsupport::WaitUntil([] { return false; }, 300);
  const int settled = watch.paints;
  for (int i = 0; i < 5; ++i) {
    dlg_->ReadingTexts[0] = L"reading 7";
    dlg_->UpdateData(false);
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(testsupport::WaitUntil([&] { return watch.paints > settled; }, 300));
}

// A list lays itself out once a frame, not after every added line; what
// needs its layout sooner gets it, and the paint that ends the frame shows
// lines and scroll bars as they are.
TEST_F(PaintPacerTest, AListLaidOutOncePerFrameStillKnowsWhereItsLinesAre) {
  auto* raw = FindControl<QListView>(res::IDC_RAW_LIST);
  ASSERT_NE(raw, nullptr);
  int paintedMaximum = -1;
  PaintWatch watch(raw->viewport(), [&] {
    paintedMaximum = raw->verticalScrollBar()->maximum();
    return QString();
  });
  constexpr int Lines = 40;
  for (int n = 0; n < Lines; ++n) {
    const QModelIndex added = dlg_->RawList.insertSorted(QStringLiteral("line %1").arg(n, 3, 10, QLatin1Char('0')));
    const int row = added.row();
    QCoreApplication::processEvents(); // the list's own layout turn comes and goes
    // Where the new line is, asked at once: by a screen reader, by a click.
    const QRect rect = raw->visualRect(added);
    ASSERT_FALSE(rect.isEmpty()) << n;
    EXPECT_EQ(raw->indexAt(rect.center()).row(), row);
    if (n > 0) {
      EXPECT_EQ(rect.top(), raw->visualRect(dlg_->RawList.index(row - 1)).bottom() + 1);
    }
  }
  // More lines that nobody asks about: only the end of the frame lays them out.
  for (int n = Lines; n < 2 * Lines; ++n) {
    dlg_->RawList.insertSorted(QStringLiteral("line %1").arg(n));
    QCoreApplication::processEvents();
  }
  // Once the frames are over, the last paint showed the list laid out in
  // full as it stands.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return watch.paints > 0 && paintedMaximum > 0; }, 3000));
  testsupport::WaitUntil([] { return false; }, 600); // longer than the longest frame
  const int paintedLast = paintedMaximum;
  raw->doItemsLayout();
  EXPECT_GT(raw->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(paintedLast, raw->verticalScrollBar()->maximum());
}

// The sizes the lists keep are the ones Qt's standard delegate measures,
// also when the text or the font changes.
TEST_F(DialogTest, ListLinesMeasureAsTheStandardDelegateMeasuresThem) {
  StartDialog();
  auto* view = FindControl<QListView>(res::IDC_RAW_LIST);
  ASSERT_NE(view, nullptr);
  ui::LineDelegate delegate;
  QStyledItemDelegate standard;
  const QString request =
      QStringLiteral("GET /weatherstation/updateweatherstation.php?ID=KXXXX&PASSWORD=****&tempf=70.5"
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  dlg_->RawList.insertSorted(request);
  dlg_->RawList.insertSorted(QStringLiteral("short"));
  QStyleOptionViewItem option;
  option.initFrom(view);
  for (const QFont& font : {view->font(), QFont(view->font().family(), 20)}) {
    option.font = font;
    for (int pass = 0; pass < 2; ++pass) { // the second one from what it kept
      for (int row = 0; row < dlg_->RawList.rowCount(); ++row) {
        const QModelIndex index = dlg_->RawList.index(row);
        EXPECT_EQ(delegate.sizeHint(option, index), standard.sizeHint(option, index)) << row << " " << pass;
      }
    }
  }
}

} // namespace
} // namespace apptest
