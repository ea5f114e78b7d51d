// The data exchange between the dialog's fields and its controls: the kinds
// of binding, the order, and the rule for an integer edit that holds no
// integer.

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "res/Resource.h"
#include "ui/DataExchange.h"
#include "ui/MessageBox.h"

namespace apptest {
namespace {

TEST(DataExchangeInteger, AcceptsBlanksASignAndDigitsThatFit) {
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
    EXPECT_EQ(ui::ParseInteger(QString::fromUtf8(c.text)), c.value);
  }
}

// Single controls of each kind, exchanged on their own.
class DataExchangeControls : public ::testing::Test {
protected:
  void SetUp() override {
    raw = new QRadioButton(QStringLiteral("RAW"), &window);
    metric = new QRadioButton(QStringLiteral("Metric"), &window);
    group.addButton(raw);
    group.addButton(metric);
    box = new QCheckBox(QStringLiteral("Save Log."), &window);
    edit = new QLineEdit(&window);
  }
  void Write(int& unit, bool& flag) {
    ui::DataExchange dx(window, false);
    dx.Radio(group, unit);
    dx.Check(*box, flag);
  }
  void Read(int& unit, bool& flag) {
    ui::DataExchange dx(window, true);
    dx.Radio(group, unit);
    dx.Check(*box, flag);
  }

  QWidget window;
  QButtonGroup group;
  QRadioButton* raw = nullptr;
  QRadioButton* metric = nullptr;
  QCheckBox* box = nullptr;
  QLineEdit* edit = nullptr;
};

TEST_F(DataExchangeControls, TheRadioGroupGivesTheCheckedIndexAndAnIndexWithoutAButtonChecksNone) {
  struct Case {
    int written;
    bool rawChecked, metricChecked;
    int read;
  };
  for (const Case& c : {Case{0, true, false, 0}, Case{1, false, true, 1}, Case{-1, false, false, -1},
                        Case{2, false, false, -1}, Case{1, false, true, 1}}) {
    SCOPED_TRACE(c.written);
    int unit = c.written;
    bool flag = false;
    Write(unit, flag);
    EXPECT_EQ(raw->isChecked(), c.rawChecked);
    EXPECT_EQ(metric->isChecked(), c.metricChecked);
    Read(unit, flag);
    EXPECT_EQ(unit, c.read);
  }
  // With none checked, a click still checks one, and only one.
  int unit = -1;
  bool flag = false;
  Write(unit, flag);
  raw->click();
  metric->click();
  EXPECT_FALSE(raw->isChecked());
  EXPECT_TRUE(metric->isChecked());
}

TEST_F(DataExchangeControls, TheCheckBoxShowsTheFlagAndReadsBackWhatTheUserMadeOfIt) {
  for (const bool before : {false, true}) {
    for (const bool written : {false, true}) {
      SCOPED_TRACE(testing::Message() << before << " " << written);
      box->setChecked(before);
      int unit = 1;
      bool flag = written;
      Write(unit, flag);
      EXPECT_EQ(box->isChecked(), written);
      box->click();
      Read(unit, flag);
      EXPECT_EQ(flag, !written);
    }
  }
}

// Texts go both ways unchanged, also when they differ from what the other
// side holds only in a letter beyond the first plane or only in length.
TEST_F(DataExchangeControls, TextsGoBothWaysWhateverTheirCharacters) {
  const std::wstring texts[] = {L"", L"alpha", L"alpha ", L"\u00f1and\u00fa 21.4 \u00baC",
                                L"\U0001F327 rain", L"\U0001F326 rain", L"a\U0001F327", L"\U0001F327"};
  for (const std::wstring& before : texts) {
    for (const std::wstring& after : texts) {
      std::wstring field = before;
      ui::DataExchange(window, false).Text(*edit, field);
      EXPECT_EQ(edit->text(), QString::fromStdWString(before));
      field = after;
      ui::DataExchange(window, false).Text(*edit, field);
      EXPECT_EQ(edit->text(), QString::fromStdWString(after));
      edit->setText(QString::fromStdWString(before));
      ui::DataExchange(window, true).Text(*edit, field);
      EXPECT_EQ(field, before);
    }
  }
}

TEST_F(DataExchangeControls, WritingAnUnchangedTextKeepsTheCaretAndALongTextShowsFromItsStart) {
  std::wstring path = L"C:/WeatherDisplay/a rather long folder name/and a longer file name than fits.json";
  edit->resize(80, 20);
  edit->setText(QStringLiteral("something else"));
  edit->setCursorPosition(edit->text().size());
  ui::DataExchange(window, false).Text(*edit, path);
  EXPECT_EQ(edit->cursorPosition(), 0);
  edit->setCursorPosition(5);
  ui::DataExchange(window, false).Text(*edit, path);
  EXPECT_EQ(edit->cursorPosition(), 5);
}

// In the running dialog: a read stops at the first integer edit that holds
// no integer; everything bound before it is read, it and everything after
// it keeps its value.
TEST_F(DialogTest, AFailedIntegerStopsTheReadAtThatEdit) {
  StartDialog();
  std::vector<std::wstring> messages;
  ui::MessageBox::SetObserverForTesting([&](const QString& text) {
    messages.push_back(text.toStdWString());
    ui::MessageBox::CloseOpen();
  });
  for (const int failing : {res::IDC_PORT, res::IDC_REFRESH}) {
    SCOPED_TRACE(failing);
    messages.clear();
    dlg_->Port = port_;
    dlg_->StatusText = L"status";
    dlg_->OutputPath = JsonPathW();
    dlg_->RefreshSeconds = 5;
    dlg_->UnitMode = 1;
    dlg_->SaveLogFlag = false;
    ASSERT_TRUE(dlg_->UpdateData(false));
    SetControlText(res::IDC_PORT, L"8123");
    SetControlText(res::IDC_PATH, L"/new/path.json");
    SetControlText(res::IDC_REFRESH, L"30");
    SetControlText(failing, L"8o");
    FindControl<QRadioButton>(res::IDC_RAW)->click();
    FindControl<QCheckBox>(res::IDC_SAVE_LOG)->setChecked(true);
    FindControl(res::IDC_PATH)->setFocus();

    EXPECT_FALSE(dlg_->UpdateData(true));
    // Port comes first, then the status, the path, the refresh time, the
    // readings, the radio buttons and the check box.
    EXPECT_EQ(dlg_->Port, failing == res::IDC_PORT ? port_ : 8123);
    EXPECT_EQ(dlg_->OutputPath, failing == res::IDC_PORT ? JsonPathW() : L"/new/path.json");
    EXPECT_EQ(dlg_->RefreshSeconds, 5);
    EXPECT_EQ(dlg_->UnitMode, 1);
    EXPECT_FALSE(dlg_->SaveLogFlag);
    EXPECT_EQ(messages, std::vector<std::wstring>{L"Please enter an integer."});
    EXPECT_EQ(dlg_->focusWidget(), FindControl(failing));
    EXPECT_EQ(FindControl<QLineEdit>(failing)->selectedText(), QStringLiteral("8o"));
    EXPECT_FALSE(ui::MessageBox::IsOpen());
  }
}

TEST_F(DialogTest, TheIntegerMessageIsNeverStackedWithinItsOwnLoop) {
  StartDialog();
  SetControlText(res::IDC_PORT, L"8o");
  int messages = 0;
  std::vector<bool> nested;
  // While the message is open its loop runs other handlers; here one reads
  // the controls again, twice, and writes them once.
  ui::MessageBox::SetObserverForTesting([&](const QString&) {
    ++messages;
    EXPECT_TRUE(ui::MessageBox::IsOpen());
    nested.push_back(dlg_->UpdateData(true));
    nested.push_back(dlg_->UpdateData(true));
    dlg_->Port = 90;
    nested.push_back(dlg_->UpdateData(false));
    ui::MessageBox::CloseOpen();
  });
  EXPECT_FALSE(dlg_->UpdateData(true));
  EXPECT_EQ(nested, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(messages, 1);
  // The nested write put the field back into the edit; the outer read had
  // already failed and changed nothing after that.
  EXPECT_EQ(ControlText(res::IDC_PORT), L"90");
  EXPECT_EQ(dlg_->Port, 90);

  // Once the box is closed a failing read asks again.
  ui::MessageBox::SetObserverForTesting([&](const QString&) {
    ++messages;
    ui::MessageBox::CloseOpen();
  });
  SetControlText(res::IDC_PORT, L"x");
  EXPECT_FALSE(dlg_->UpdateData(true));
  EXPECT_EQ(messages, 2);
}

} // namespace
} // namespace apptest
