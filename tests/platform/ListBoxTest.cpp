// List box control objects: harmless until attached, sorted lists keep a
// case-insensitive order, plain ones append.

#include <gtest/gtest.h>

#include <QListWidget>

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

} // namespace
