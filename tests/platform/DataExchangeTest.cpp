// The data exchange between dialog fields and controls: the five kinds of
// binding, the order, and the rule for an integer edit that holds no
// integer.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DialogTestDialog.h"
#include "platform/MessageBox.h"

namespace {

using namespace dialogtest;

// A built dialog, and every message box shown while the test runs, closed
// as soon as it is open unless the test says otherwise.
class DataExchangeTest : public testing::Test {
protected:
  void SetUp() override {
    dialog.Create();
    platform::SetMessageObserverForTesting([this](const std::wstring& text) {
      messages.push_back(text);
      if (whileOpen)
        whileOpen();
      platform::CloseOpenMessage();
    });
  }
  void TearDown() override { platform::SetMessageObserverForTesting({}); }

  QLineEdit* Edit(int id) { return dialog.Control<QLineEdit>(id); }
  QAbstractButton* Button(int id) { return dialog.Control<QAbstractButton>(id); }
  std::vector<bool> Checked(std::initializer_list<int> ids) {
    std::vector<bool> states;
    for (int id : ids)
      states.push_back(Button(id)->isChecked());
    return states;
  }

  TestDialog dialog;
  std::vector<std::wstring> messages;
  std::function<void()> whileOpen;
};

TEST_F(DataExchangeTest, WritingShowsTheFieldsAndReadingTakesTheControlsBack) {
  dialog.a = L"Zürich  10 °C ";
  dialog.p = -12;
  dialog.b = L"";
  dialog.r = INT_MIN;
  dialog.radio = 2;
  dialog.radio2 = 1;
  dialog.flag = 1;
  ASSERT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(Edit(TextA)->text(), QStringLiteral("Zürich  10 °C "));
  EXPECT_EQ(Edit(IntP)->text(), QStringLiteral("-12"));
  EXPECT_EQ(Edit(TextB)->text(), QString());
  EXPECT_EQ(Edit(IntR)->text(), QStringLiteral("-2147483648"));
  EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree, RadioLeft, RadioRight}),
            (std::vector<bool>{false, false, true, false, true}));
  EXPECT_TRUE(Button(Flag)->isChecked());

  Edit(TextA)->setText(QStringLiteral(" typed "));
  Edit(IntP)->setText(QStringLiteral("8080"));
  Edit(TextB)->setText(QStringLiteral("status"));
  Edit(IntR)->setText(QStringLiteral("7"));
  Button(RadioOne)->click();
  Button(RadioLeft)->click();
  Button(Flag)->click();
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.a, L" typed ");
  EXPECT_EQ(dialog.p, 8080);
  EXPECT_EQ(dialog.b, L"status");
  EXPECT_EQ(dialog.r, 7);
  EXPECT_EQ(dialog.radio, 0);
  EXPECT_EQ(dialog.radio2, 0);
  EXPECT_EQ(dialog.flag, 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(DataExchangeTest, IntegerEditsAcceptBlanksASignAndDigitsThatFit) {
  struct Case {
    const char* text;
    std::optional<int> value; // nothing: not an integer
  };
  const Case cases[] = {
      {"42", 42},
      {"  42  ", 42},
      {"\t-7\t", -7},
      {"+15", 15},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"00000000000000000000123", 123},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"8o", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"1 2", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt}, // ARABIC-INDIC DIGIT THREE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    messages.clear();
    dialog.p = 85;
    Edit(IntP)->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(dialog.UpdateData(true), c.value.has_value());
    EXPECT_EQ(dialog.p, c.value.value_or(85));
    EXPECT_EQ(messages.size(), c.value ? 0u : 1u);
  }
}

TEST_F(DataExchangeTest, AFailedIntegerStopsTheReadAtThatBinding) {
  // The failing edit is either the first or the second integer; everything
  // bound before it is read, it and everything after it keeps its value.
  for (const int failing : {IntP, IntR}) {
    SCOPED_TRACE(failing);
    messages.clear();
    dialog.a = L"alpha";
    dialog.p = 85;
    dialog.b = L"beta";
    dialog.r = 5;
    dialog.radio = 1;
    dialog.flag = 0;
    ASSERT_TRUE(dialog.UpdateData(false));
    Edit(TextA)->setText(QStringLiteral("new A"));
    Edit(IntP)->setText(QStringLiteral("86"));
    Edit(TextB)->setText(QStringLiteral("new B"));
    Edit(IntR)->setText(QStringLiteral("6"));
    Edit(failing)->setText(QStringLiteral("8o"));
    Button(RadioThree)->click();
    Button(Flag)->click();
    Edit(TextA)->setFocus();

    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.a, L"new A");
    EXPECT_EQ(dialog.p, failing == IntP ? 85 : 86);
    EXPECT_EQ(dialog.b, failing == IntP ? L"beta" : L"new B");
    EXPECT_EQ(dialog.r, 5);
    EXPECT_EQ(dialog.radio, 1);
    EXPECT_EQ(dialog.flag, 0);
    EXPECT_EQ(messages, std::vector<std::wstring>{L"Please enter an integer."});
    EXPECT_EQ(dialog.Window()->focusWidget(), Edit(failing));
    EXPECT_EQ(Edit(failing)->selectedText(), QStringLiteral("8o"));
    EXPECT_FALSE(platform::IsMessageOpen());
  }
}

TEST_F(DataExchangeTest, TheIntegerMessageIsNeverStacked) {
  Edit(IntP)->setText(QStringLiteral("8o"));
  std::vector<bool> nested;
  // While the message is open its loop runs other handlers; here one reads
  // the controls again, twice, and writes them once.
  whileOpen = [&] {
    EXPECT_TRUE(platform::IsMessageOpen());
    nested.push_back(dialog.UpdateData(true));
    nested.push_back(dialog.UpdateData(true));
    dialog.p = 90;
    nested.push_back(dialog.UpdateData(false));
  };
  EXPECT_FALSE(dialog.UpdateData(true));
  EXPECT_EQ(nested, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(messages.size(), 1u);
  // The nested write put the field back into the edit; the outer read had
  // already failed and changed nothing after that.
  EXPECT_EQ(Edit(IntP)->text(), QStringLiteral("90"));
  EXPECT_EQ(dialog.p, 90);

  // Once the box is closed a failing read asks again.
  whileOpen = nullptr;
  Edit(IntP)->setText(QStringLiteral("x"));
  EXPECT_FALSE(dialog.UpdateData(true));
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(DataExchangeTest, RadioGroupsEndAtTheNextGroupOrNonRadioControl) {
  // Group 301-303 ends where 311 starts the next group.
  for (const int index : {-1, 3, 99}) {
    SCOPED_TRACE(index);
    dialog.radio = 0;
    dialog.radio2 = 1;
    ASSERT_TRUE(dialog.UpdateData(false));
    dialog.radio = index;
    ASSERT_TRUE(dialog.UpdateData(false));
    EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree, RadioLeft, RadioRight}),
              (std::vector<bool>{false, false, false, false, true}));
    dialog.radio = 7;
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.radio, -1);
    EXPECT_EQ(dialog.radio2, 1);
  }

  // A click checks its button and unchecks only the others of its group.
  dialog.radio = 0;
  dialog.radio2 = 0;
  ASSERT_TRUE(dialog.UpdateData(false));
  Button(RadioSolo)->click();
  Button(RadioThree)->click();
  EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree, RadioLeft, RadioRight, RadioSolo}),
            (std::vector<bool>{false, false, true, true, false, true}));
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.radio, 2);
  EXPECT_EQ(dialog.radio2, 0);
}

TEST_F(DataExchangeTest, CheckBoxesTakeOneAndZero) {
  struct Case {
    bool before;
    int value;
    bool after;
  };
  // Values other than 0 and 1 leave the box as it is.
  for (const Case& c : {Case{false, 1, true}, Case{true, 0, false}, Case{true, 1, true}, Case{false, 2, false},
                        Case{true, 2, true}, Case{true, -1, true}}) {
    SCOPED_TRACE(testing::Message() << c.before << " " << c.value);
    Button(Flag)->setChecked(c.before);
    dialog.flag = c.value;
    ASSERT_TRUE(dialog.UpdateData(false));
    EXPECT_EQ(Button(Flag)->isChecked(), c.after);
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.flag, c.after ? 1 : 0);
  }
}

TEST_F(DataExchangeTest, WritingAnUnchangedTextKeepsTheEditsCaretAndALongTextShowsFromItsStart) {
  dialog.a = L"C:/WeatherDisplay/a rather long folder name/and a longer file name than fits.json";
  ASSERT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(Edit(TextA)->cursorPosition(), 0);
  Edit(TextA)->setCursorPosition(5);
  ASSERT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(Edit(TextA)->cursorPosition(), 5);
}

TEST(DataExchangeControl, AListBoxIsAttachedAtTheFirstExchange) {
  TestDialog dialog;
  EXPECT_FALSE(dialog.sorted.IsAttached());
  dialog.Create(); // the base initialisation writes the fields once
  ASSERT_TRUE(dialog.sorted.IsAttached());
  ASSERT_TRUE(dialog.plain.IsAttached());
  dialog.sorted.AddString(L"one");
  auto* list = dialog.Control<QListWidget>(SortedList);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("one"));
  // Further exchanges copy nothing into or out of a list.
  ASSERT_TRUE(dialog.UpdateData(false));
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.sorted.GetCount(), 1);
  EXPECT_EQ(dialog.plain.GetCount(), 0);
}

// Texts go both ways unchanged, also when they differ from what the other
// side holds only in a letter beyond the first plane or only in length.
TEST_F(DataExchangeTest, TextsGoBothWaysWhateverTheirCharacters) {
  const std::wstring texts[] = {L"", L"alpha", L"alpha ", L"\u00f1and\u00fa 21.4 \u00baC",
                                L"\U0001F327 rain", L"\U0001F326 rain", L"a\U0001F327", L"\U0001F327"};
  for (const std::wstring& before : texts) {
    for (const std::wstring& after : texts) {
      dialog.a = before;
      dialog.UpdateData(false);
      EXPECT_EQ(Edit(TextA)->text(), QString::fromStdWString(before));
      dialog.a = after;
      dialog.UpdateData(false);
      EXPECT_EQ(Edit(TextA)->text(), QString::fromStdWString(after));
      Edit(TextA)->setText(QString::fromStdWString(before));
      dialog.UpdateData(true);
      EXPECT_EQ(dialog.a, before);
    }
  }
}

// Whatever the exchange remembers of an edit, a change made to the edit
// since (typing, the program, a length limit) is what the next exchange
// sees and, writing, puts right.
TEST_F(DataExchangeTest, AnEditChangedSinceTheLastExchangeIsExchangedAgain) {
  QLineEdit* edit = Edit(TextA);
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"typed into", [&] { edit->insert(QStringLiteral("y")); }},
      {"set by the program", [&] { edit->setText(QStringLiteral("other")); }},
      {"emptied", [&] { edit->clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialog.a = L"x";
    ASSERT_TRUE(dialog.UpdateData(false));
    ASSERT_TRUE(dialog.UpdateData(true));
    ASSERT_TRUE(dialog.UpdateData(false));
    c.change();
    const std::wstring changed = edit->text().toStdWString();
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.a, changed);
    dialog.a = L"x";
    ASSERT_TRUE(dialog.UpdateData(false));
    EXPECT_EQ(edit->text(), QStringLiteral("x"));
  }
  // An edit that takes only part of what it is given reads back that part.
  edit->setMaxLength(3);
  dialog.a = L"abcdef";
  ASSERT_TRUE(dialog.UpdateData(false));
  ASSERT_TRUE(dialog.UpdateData(false));
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.a, L"abc");
}

} // namespace
