// List box control objects: harmless until attached, sorted lists keep a
// case-insensitive order, plain ones append.

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DialogTestDialog.h"
#include "platform/ListBox.h"

namespace {

using namespace dialogtest;

std::vector<std::wstring> Lines(const platform::ListBox& list) {
  std::vector<std::wstring> lines;
  for (int i = 0; i < list.GetCount(); ++i)
    lines.push_back(list.GetText(i));
  return lines;
}

// A list box under test, and one of the same kind in another dialog that is
// filled the plain way to show what the first one must hold.
struct SideBySide {
  explicit SideBySide(int id) : id(id) {
    expected.Create();
    actual.Create();
  }
  platform::ListBox& List() { return id == SortedList ? actual.sorted : actual.plain; }
  platform::ListBox& Reference() { return id == SortedList ? expected.sorted : expected.plain; }
  QListWidget* Widget() { return actual.Control<QListWidget>(id); }
  QListWidget* ReferenceWidget() { return expected.Control<QListWidget>(id); }

  int id;
  TestDialog expected;
  TestDialog actual;
};

TEST(ListBox, DoesNothingUntilAttached) {
  platform::ListBox list;
  EXPECT_FALSE(list.IsAttached());
  EXPECT_EQ(list.AddString(L"line"), -1);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetText(0), L"");
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(ListBox, ASortedListPutsEachLineInItsCaseInsensitivePlace) {
  struct Case {
    const char* what;
    std::vector<std::wstring> added;
    std::vector<int> landed;            // index returned by each AddString
    std::vector<std::wstring> expected; // final order
  };
  const Case cases[] = {
      {"case does not decide the order",
       {L"tempf = 70.5", L"Humidity = 50", L"action = updateraw", L"ID = abc"},
       {0, 0, 0, 2},
       {L"action = updateraw", L"Humidity = 50", L"ID = abc", L"tempf = 70.5"}},
      {"lines that differ only in case stay in a fixed order",
       {L"b", L"a", L"B", L"A", L"b"},
       {0, 0, 1, 0, 3},
       {L"A", L"a", L"B", L"b", L"b"}},
      {"prefixes come first",
       {L"rainin = 0", L"rain = 1", L"r"},
       {0, 0, 0},
       {L"r", L"rain = 1", L"rainin = 0"}},
      {"non-ASCII letters fold too",
       {L"Ñu", L"ña", L"nz"},
       {0, 0, 0},
       {L"nz", L"ña", L"Ñu"}},
      {"a long shared start, then a difference in case only",
       {L"GET /weatherstation/updateweatherstation.php?ID=abc&b", L"GET /weatherstation/updateweatherstation.php?ID=ABC&a",
        L"GET /weatherstation/updateweatherstation.php?ID=abc&A"},
       {0, 0, 1},
       {L"GET /weatherstation/updateweatherstation.php?ID=ABC&a", L"GET /weatherstation/updateweatherstation.php?ID=abc&A",
        L"GET /weatherstation/updateweatherstation.php?ID=abc&b"}},
      // U+10400 and U+10428 are one letter in two cases, and their UTF-16
      // forms share the first half.
      {"letters beyond the first plane fold as a whole",
       {L"x\U00010400b", L"x\U00010428a"},
       {0, 0},
       {L"x\U00010428a", L"x\U00010400b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDialog dialog;
    dialog.Create();
    platform::ListBox& list = dialog.sorted;
    std::vector<int> landed;
    for (const auto& line : c.added)
      landed.push_back(list.AddString(line));
    EXPECT_EQ(landed, c.landed);
    EXPECT_EQ(Lines(list), c.expected);
    EXPECT_EQ(dialog.Control<QListWidget>(SortedList)->count(), static_cast<int>(c.expected.size()));
  }
}

TEST(ListBox, APlainListAppendsAndResetEmptiesIt) {
  TestDialog dialog;
  dialog.Create();
  platform::ListBox& list = dialog.plain;
  EXPECT_EQ(list.AddString(L"z"), 0);
  EXPECT_EQ(list.AddString(L"A"), 1);
  EXPECT_EQ(list.AddString(L"m"), 2);
  EXPECT_EQ(Lines(list), (std::vector<std::wstring>{L"z", L"A", L"m"}));
  EXPECT_EQ(list.GetText(3), L"");
  EXPECT_EQ(list.GetText(-1), L"");
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.AddString(L"again"), 0);
}

TEST(ListBox, OutlivingItsWindowIsHarmless) {
  platform::ListBox list;
  // A list box object that is not a member of the dialog, attached by hand
  // through an exchange of a dialog that binds it.
  struct Binder : TestDialog {
    platform::ListBox* target = nullptr;
    void DoDataExchange(platform::DataExchange& dx) override { dx.Control(SortedList, *target); }
  };
  auto binder = std::make_unique<Binder>();
  binder->target = &list;
  binder->Create();
  ASSERT_TRUE(list.IsAttached());
  EXPECT_EQ(list.AddString(L"x"), 0);
  binder.reset();
  EXPECT_FALSE(list.IsAttached());
  EXPECT_EQ(list.AddString(L"y"), -1);
  EXPECT_EQ(list.GetCount(), 0);
}

// SetContent ends as ResetContent and one AddString per line would, and
// leaves a list that already holds those lines untouched.
TEST(ListBox, SetContentEndsAsEmptyingAndAddingWouldAndSparesWhatDidNotChange) {
  struct Case {
    const char* what;
    std::vector<std::wstring> before, after;
    bool modelUntouched; // sorted list: no row added, removed or changed
    bool rowsKept;       // sorted list: no row added or removed
  };
  const Case cases[] = {
      {"the same lines in another order", {L"tempf = 70.5", L"ID = ****", L"action = updateraw"},
       {L"action = updateraw", L"tempf = 70.5", L"ID = ****"}, true, true},
      {"one value changed in its place", {L"tempf = 70.5", L"humidity = 50", L"UV = 3"},
       {L"tempf = 71.0", L"humidity = 50", L"UV = 3"}, false, true},
      {"a changed line that moves", {L"a = 1", L"m = 2", L"z = 3"}, {L"a = 1", L"zz = 2", L"z = 3"}, false, false},
      {"lines that differ only in case", {L"b", L"B"}, {L"B", L"b", L"A"}, false, false},
      {"a line twice", {L"x", L"y"}, {L"y", L"y"}, false, false},
      {"fewer lines", {L"x", L"y", L"z"}, {L"z"}, false, false},
      {"nothing at all", {L"x"}, {}, false, false},
      {"from empty", {}, {L"q", L"p"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int id : {SortedList, PlainList}) {
      SCOPED_TRACE(id == SortedList ? "sorted" : "plain");
      SideBySide lists(id);
      platform::ListBox& reference = lists.Reference();
      platform::ListBox& list = lists.List();
      for (const auto& line : c.before) {
        reference.AddString(line);
        list.AddString(line);
      }
      reference.ResetContent();
      for (const auto& line : c.after)
        reference.AddString(line);

      QListWidget* widget = lists.Widget();
      int modelChanges = 0;
      int rowChanges = 0;
      QAbstractItemModel* model = widget->model();
      for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(model, signal, widget, [&] { ++modelChanges, ++rowChanges; });
      QObject::connect(model, &QAbstractItemModel::dataChanged, widget, [&] { ++modelChanges; });
      QObject::connect(model, &QAbstractItemModel::modelReset, widget, [&] { ++modelChanges, ++rowChanges; });
      QObject::connect(model, &QAbstractItemModel::layoutChanged, widget, [&] { ++modelChanges; });

      list.SetContent(c.after);
      EXPECT_EQ(Lines(list), Lines(reference));
      EXPECT_EQ(widget->count(), reference.GetCount());
      if (id == SortedList) {
        if (c.modelUntouched) {
          EXPECT_EQ(modelChanges, 0);
        }
        if (c.rowsKept) {
          EXPECT_EQ(rowChanges, 0);
        }
      }
    }
  }
}

// Given the lines it was given last time, SetContent still checks them
// against what the list holds now, whatever changed the list in between.
TEST(ListBox, SetContentWithTheLinesOfLastTimeUndoesChangesMadeSince) {
  const std::vector<std::wstring> lines = {L"tempf = 70.5", L"ID = ****", L"action = updateraw"};
  struct Case {
    const char* what;
    std::function<void(platform::ListBox&, QListWidget&)> change;
  };
  const std::vector<Case> cases = {
      {"nothing", [](platform::ListBox&, QListWidget&) {}},
      {"a line added", [](platform::ListBox& l, QListWidget&) { l.AddString(L"extra"); }},
      {"emptied", [](platform::ListBox& l, QListWidget&) { l.ResetContent(); }},
      {"emptied and refilled with other lines",
       [](platform::ListBox& l, QListWidget&) {
         l.ResetContent();
         for (const wchar_t* line : {L"a", L"b", L"c"})
           l.AddString(line);
       }},
      {"a line's text changed in the widget", [](platform::ListBox&, QListWidget& w) { w.item(1)->setText("zzz"); }},
      {"sorting switched off", [](platform::ListBox&, QListWidget& w) { w.setSortingEnabled(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int id : {SortedList, PlainList}) {
      SCOPED_TRACE(id == SortedList ? "sorted" : "plain");
      SideBySide lists(id);
      platform::ListBox& list = lists.List();
      platform::ListBox& reference = lists.Reference();
      list.SetContent(lines);
      c.change(list, *lists.Widget());
      list.SetContent(lines);
      // What a list in the same state shows after emptying and adding.
      for (const auto& line : lines)
        reference.AddString(line);
      c.change(reference, *lists.ReferenceWidget());
      reference.ResetContent();
      for (const auto& line : lines)
        reference.AddString(line);
      EXPECT_EQ(Lines(list), Lines(reference));
    }
  }
}

TEST(ListBox, SetContentBeforeAttachingIsHarmless) {
  platform::ListBox list;
  list.SetContent({L"a", L"b"});
  EXPECT_EQ(list.GetCount(), 0);
}

// The list boxes draw their lines from pictures they keep; what they show
// must be what the standard item drawing shows, also after the lines, the
// selection or the scroll position changed.
TEST(ListBox, LinesLookExactlyAsTheStandardDrawingShowsThem) {
  TestDialog dialog;
  dialog.Create();
  auto* widget = dialog.Control<QListWidget>(SortedList);
  widget->resize(widget->width(), widget->height()); // as built
  QAbstractItemDelegate* own = widget->itemDelegate();
  QStyledItemDelegate standard;
  auto compare = [&](const char* what) {
    SCOPED_TRACE(what);
    // Twice with the list's own drawing: the second one comes from what it kept.
    widget->setItemDelegate(own);
    const QImage first = widget->grab().toImage();
    const QImage kept = widget->grab().toImage();
    widget->setItemDelegate(&standard);
    const QImage expected = widget->grab().toImage();
    widget->setItemDelegate(own);
    EXPECT_TRUE(first == expected);
    EXPECT_TRUE(kept == expected);
  };
  const std::wstring request =
      L"GET /weatherstation/updateweatherstation.php?ID=KXXXX&PASSWORD=****&tempf=70.5&humidity=50"
      L"&windspeedmph=3.4&winddir=180&baromin=29.92&dateutc=2024-05-17%2012:03:09 HTTP/1.1\r\nHost: "
      L"127.0.0.1\r\n\r\n";
  for (int i = 0; i < 12; ++i)
    dialog.sorted.AddString(std::to_wstring(i % 3) + L" " + request);
  dialog.sorted.AddString(L"short");
  compare("long lines with line ends");
  dialog.sorted.SetContent({L"GET a", L"short", L"tempf = 70.5"});
  compare("other lines");
  widget->setCurrentRow(1);
  widget->setFocus();
  compare("a selected line");
  dialog.sorted.SetContent({L"GET a", L"short", L"tempf = 71.0"});
  compare("a line changed in its place");
  for (int i = 0; i < 30; ++i)
    dialog.sorted.AddString(L"line " + std::to_wstring(i) + L" " + request);
  widget->horizontalScrollBar()->setValue(widget->horizontalScrollBar()->maximum() / 2);
  widget->verticalScrollBar()->setValue(widget->verticalScrollBar()->maximum());
  compare("scrolled both ways");
}

} // namespace
