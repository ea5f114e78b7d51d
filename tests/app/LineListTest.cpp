// The lines of the dialog's lists: sorted as the list boxes sort, and a
// replacement reported row by row where the number of lines stays.

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/LineList.h"

namespace {

// The lines as a view reads them, row by row.
std::vector<std::wstring> Lines(const ui::LineList& list) {
  std::vector<std::wstring> lines;
  for (int row = 0; row < list.rowCount(); ++row)
    lines.push_back(list.data(list.index(row)).toString().toStdWString());
  return lines;
}

QStringList Strings(const std::vector<std::wstring>& lines) { return ui::ToStringList(lines); }

TEST(LineList, AnAddedLineTakesItsCaseInsensitivePlace) {
  struct Case {
    const char* what;
    std::vector<std::wstring> added;
    std::vector<int> landed;            // row of the index each insertSorted returns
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
      {"prefixes come first", {L"rainin = 0", L"rain = 1", L"r"}, {0, 0, 0}, {L"r", L"rain = 1", L"rainin = 0"}},
      {"non-ASCII letters fold too", {L"Ñu", L"ña", L"nz"}, {0, 0, 0}, {L"nz", L"ña", L"Ñu"}},
      {"a long shared start, then a difference in case only",
       {L"GET /weatherstation/updateweatherstation.php?ID=abc&b", L"GET /weatherstation/updateweatherstation.php?ID=ABC&a",
        L"GET /weatherstation/updateweatherstation.php?ID=abc&A"},
       {0, 0, 1},
       {L"GET /weatherstation/updateweatherstation.php?ID=ABC&a", L"GET /weatherstation/updateweatherstation.php?ID=abc&A",
        L"GET /weatherstation/updateweatherstation.php?ID=abc&b"}},
      // U+10400 and U+10428 are one letter in two cases, and their UTF-16
      // forms share the first half.
      {"letters beyond the first plane fold as a whole", {L"x\U00010400b", L"x\U00010428a"}, {0, 0},
       {L"x\U00010428a", L"x\U00010400b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::LineList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
    std::vector<int> landed;
    for (const auto& line : c.added)
      landed.push_back(list.insertSorted(QString::fromStdWString(line)).row());
    EXPECT_EQ(landed, c.landed);
    EXPECT_EQ(Lines(list), c.expected);
    EXPECT_EQ(list.rowCount(), static_cast<int>(c.expected.size()));
    EXPECT_EQ(list.stringList(), Strings(c.expected));
  }
}

TEST(LineList, AnEmptyListEmptiesItAndRowsThatDoNotExistHoldNothing) {
  ui::LineList list;
  EXPECT_FALSE(list.data(list.index(0)).isValid());
  list.insertSorted(QStringLiteral("one"));
  EXPECT_FALSE(list.data(list.index(1)).isValid());
  EXPECT_FALSE(list.data(list.index(-1)).isValid());
  EXPECT_FALSE(list.data(list.index(0), Qt::EditRole).isValid()) << "the lines are shown, not edited";
  EXPECT_EQ(list.rowCount(list.index(0)), 0) << "a line has no children";
  QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
  list.setStringList({});
  EXPECT_EQ(list.rowCount(), 0);
  list.setStringList({});
  EXPECT_EQ(reset.count(), 1) << "emptying an empty list reports nothing";
  EXPECT_EQ(list.insertSorted(QStringLiteral("again")).row(), 0);
}

// setStringList ends as emptying the list and inserting each line would,
// and where the number of lines stays it reports the rows that changed and
// nothing else.
TEST(LineList, SetStringListEndsAsEmptyingAndInsertingWouldAndReportsOnlyChangedRows) {
  struct Case {
    const char* what;
    std::vector<std::wstring> before, after;
    std::vector<int> changedRows; // reported one by one; -1: the whole list again
  };
  const Case cases[] = {
      {"the same lines in another order", {L"tempf = 70.5", L"ID = ****", L"action = updateraw"},
       {L"action = updateraw", L"tempf = 70.5", L"ID = ****"}, {}},
      {"one value changed in its place", {L"tempf = 70.5", L"humidity = 50", L"UV = 3"},
       {L"tempf = 71.0", L"humidity = 50", L"UV = 3"}, {1}},
      {"a changed line that moves", {L"a = 1", L"m = 2", L"z = 3"}, {L"a = 1", L"zz = 2", L"z = 3"}, {1, 2}},
      {"lines that differ only in case", {L"b", L"B"}, {L"B", L"b", L"A"}, {-1}},
      {"a line twice", {L"x", L"y"}, {L"y", L"y"}, {0}},
      {"fewer lines", {L"x", L"y", L"z"}, {L"z"}, {-1}},
      {"nothing at all", {L"x"}, {}, {-1}},
      {"from empty", {}, {L"q", L"p"}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::LineList list;
    ui::LineList reference;
    for (const auto& line : c.before)
      list.insertSorted(QString::fromStdWString(line));
    for (const auto& line : c.after)
      reference.insertSorted(QString::fromStdWString(line));
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
    std::vector<int> changedRows;
    QObject::connect(&list, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
      for (int row = from.row(); row <= to.row(); ++row)
        changedRows.push_back(row);
    });
    QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { changedRows.push_back(-1); });
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);

    list.setStringList(Strings(c.after));
    EXPECT_EQ(Lines(list), Lines(reference));
    EXPECT_EQ(changedRows, c.changedRows);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
  }
}

} // namespace
