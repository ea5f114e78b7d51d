// "File Path", "Save prefs.", "Save Log." and the radio buttons.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "AppFixture.h"
#include "ui/MessageBox.h"
#include "platform/Settings.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

int StoredInt(const wchar_t* entry) { return platform::GetProfileInt(L"Vantrel", entry, -12345); }
std::wstring StoredText(const wchar_t* entry) { return platform::GetProfileString(L"Vantrel", entry, L"<absent>"); }

// Answers the next file dialog as a user would: types |name| into its file
// name box and clicks "Open", or presses Esc when |name| is empty. The
// folder the dialog opened in goes to |openedIn|.
void AnswerFileDialog(const QString& name, QString* openedIn = nullptr) {
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, poll, [poll, name, openedIn] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr)
      return;
    poll->stop();
    poll->deleteLater();
    if (openedIn != nullptr)
      *openedIn = dialog->directory().absolutePath();
    // Should the dialog not take the answer, fail rather than wait forever.
    QTimer::singleShot(10000, dialog, [dialog] {
      ADD_FAILURE() << "the file dialog did not take the answer";
      dialog->reject();
    });
    if (name.isEmpty()) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, name);
    // The name completer's list may have popped up while typing.
    if (QCompleter* completer = edit->completer())
      completer->popup()->hide();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* button : buttons->buttons())
      if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
        button->click();
  });
  poll->start(20);
}

TEST_F(DialogTest, FilePathStoresTheChosenFileAndRefreshesEveryControl) {
  StartDialog();
  // Typed but not read: the confirmed choice writes all fields back.
  SetControlText(res::IDC_REFRESH, L"77");
  SetControlText(res::IDC_PATH, L"/typed/but/unread.json");
  Click(res::IDC_RAW);

  QString openedIn;
  AnswerFileDialog(QStringLiteral("chosen"), &openedIn); // no extension: "json" is added
  Click(res::IDC_FILE_PATH);
  EXPECT_EQ(openedIn, dir_.path()) << "it starts from the field, not from the unread edit";

  const std::wstring chosen = dir_.filePath(QStringLiteral("chosen.json")).toStdWString();
  EXPECT_EQ(dlg_->OutputPath, chosen);
  EXPECT_EQ(StoredText(L"DefaultPath"), chosen);
  EXPECT_EQ(ControlText(res::IDC_PATH), chosen);
  EXPECT_EQ(ControlText(res::IDC_REFRESH), L"5");
  EXPECT_EQ(dlg_->UnitMode, 1);

  // The next upload writes there.
  ASSERT_EQ(Upload(Request("tempf=70")).size(), 87);
  EXPECT_FALSE(FileBytes(dir_.filePath(QStringLiteral("chosen.json")).toStdString()).empty());
}

TEST_F(DialogTest, CancellingTheFileDialogChangesNothing) {
  StartDialog();
  SetControlText(res::IDC_PATH, L"/typed/but/unread.json");
  AnswerFileDialog(QString());
  Click(res::IDC_FILE_PATH);
  EXPECT_EQ(dlg_->OutputPath, JsonPathW());
  EXPECT_EQ(StoredText(L"DefaultPath"), JsonPathW());
  EXPECT_EQ(ControlText(res::IDC_PATH), L"/typed/but/unread.json");
}

TEST_F(DialogTest, SavePrefsStoresPortRateAndLogSwitchButNotThePath) {
  StartDialog();
  SetControlText(res::IDC_PORT, L"8123");
  SetControlText(res::IDC_REFRESH, L"30");
  SetControlText(res::IDC_PATH, L"/elsewhere/ws.json");
  Click(res::IDC_SAVE_PREFS);
  EXPECT_EQ(StoredInt(L"DefaultPort"), 8123);
  EXPECT_EQ(StoredInt(L"DefaultRate"), 30);
  EXPECT_EQ(StoredInt(L"SaveLog"), 0);
  EXPECT_EQ(StoredText(L"DefaultPath"), JsonPathW());
  EXPECT_EQ(dlg_->OutputPath, L"/elsewhere/ws.json") << "the typed path is used from now on";
}

TEST_F(DialogTest, SavePrefsWithABadPortStoresTheEarlierValues) {
  StartDialog();
  SetControlText(res::IDC_PORT, L"8o");
  SetControlText(res::IDC_REFRESH, L"30");
  QString asked;
  ui::MessageBox::SetNextAnswerForTesting([&](const QString& text) { asked = text; });
  Click(res::IDC_SAVE_PREFS);
  EXPECT_EQ(asked, QStringLiteral("Please enter an integer."));
  EXPECT_EQ(StoredInt(L"DefaultPort"), port_);
  EXPECT_EQ(StoredInt(L"DefaultRate"), 5);
}

TEST_F(DialogTest, SaveLogConfirmsTheChoiceAndStoresItAfterTheBoxCloses) {
  StartDialog();
  std::vector<std::wstring> texts;
  std::vector<int> storedWhileOpen;
  ui::MessageBox::SetObserverForTesting([&](const QString& text) {
    texts.push_back(text.toStdWString());
    storedWhileOpen.push_back(StoredInt(L"SaveLog"));
    ui::MessageBox::CloseOpen();
  });
  Click(res::IDC_SAVE_LOG); // on
  EXPECT_EQ(StoredInt(L"SaveLog"), 1);
  Click(res::IDC_SAVE_LOG); // off
  EXPECT_EQ(StoredInt(L"SaveLog"), 0);
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Guardando log: " + JsonPathW() + L".log", L"NO guardando log"}));
  EXPECT_EQ(storedWhileOpen, (std::vector<int>{-12345, 1})) << "stored only once the box is closed";
}

TEST_F(DialogTest, RadioButtonsTakeEffectAtTheNextUploadNotAtTheClick) {
  StartDialog();
  ASSERT_EQ(Upload(Request("tempf=70.5")).size(), 87);
  EXPECT_EQ(dlg_->ReadingTexts[0], L"21.4 \u00baC");

  // The click comes before the station opens the next upload's connection:
  // the accept must not write the old choice back.
  Click(res::IDC_RAW);
  EXPECT_EQ(dlg_->UnitMode, 1);
  EXPECT_EQ(ControlText(res::IDC_READING_FIRST), L"21.4 \u00baC");
  ASSERT_EQ(Upload(Request("tempf=70.5")).size(), 87);
  EXPECT_EQ(dlg_->UnitMode, 0);
  EXPECT_EQ(ControlText(res::IDC_READING_FIRST), L"70.5 \u00baF");

  Click(res::IDC_METRIC);
  EXPECT_EQ(ControlText(res::IDC_READING_FIRST), L"70.5 \u00baF");
  ASSERT_EQ(Upload(Request("tempf=70.5")).size(), 87);
  EXPECT_EQ(ControlText(res::IDC_READING_FIRST), L"21.4 \u00baC");
}

TEST_F(DialogTest, RainIsShownInItsUnitWhileTheFilesKeepTheStationsInches) {
  StartDialog();
  const QByteArray query = "rainin=0.12&dailyrainin=0.28&yearlyrainin=16.82";
  ASSERT_EQ(Upload(Request(query)).size(), 87);
  EXPECT_EQ(ControlText(1025), L"3.0 mm/h"); // 0.12 x 25.4 = 3.048
  EXPECT_EQ(ControlText(1026), L"7.1 mm");   // 0.28 x 25.4 = 7.112
  EXPECT_EQ(ControlText(1027), L"--");
  EXPECT_EQ(ControlText(1028), L"427.2 mm"); // 16.82 x 25.4 = 427.228
  const std::string json = FileBytes(JsonPath());
  for (const char* member : {"\"rainrate\" : \"0.12\"", "\"raintoday\" : \"0.28\"", "\"rainyear\" : \"16.82\""})
    EXPECT_NE(json.find(member), std::string::npos) << member << " in " << json;

  Click(res::IDC_RAW);
  ASSERT_EQ(Upload(Request(query)).size(), 87);
  EXPECT_EQ(ControlText(1025), L"0.12 in/h");
  EXPECT_EQ(ControlText(1026), L"0.28 in");
  EXPECT_EQ(ControlText(1028), L"16.82 in");
  EXPECT_EQ(FileBytes(JsonPath()).find("mm"), std::string::npos);
}

TEST_F(DialogTest, AnUploadWithOnlyTempfFillsOneRowAndDashesTheRest) {
  StartDialog();
  ASSERT_EQ(Upload(Request("tempf=32")).size(), 87);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(res::ReadingControlIds[i]);
    const std::wstring expected = i == 0 ? L"0.0 \u00baC" : (i == 8 ? L"" : L"--");
    EXPECT_EQ(ControlText(res::ReadingControlIds[i]), expected);
  }
}

} // namespace
} // namespace apptest

namespace apptest {
namespace {

TEST_F(DialogTest, SavePrefsAndFilePathKeepASettingsFileThatOnlyItsOwnerMayRead) {
  Store(L"DefaultRate", 5); // the file exists before the dialog starts
  const QString settings = QString::fromStdWString(platform::SettingsFilePath());
  const QFileDevice::Permissions ownerOnly =
      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
  ASSERT_TRUE(QFile::setPermissions(settings, ownerOnly));
  StartDialog();

  SetControlText(res::IDC_PORT, L"8124");
  Click(res::IDC_SAVE_PREFS);
  ASSERT_EQ(StoredInt(L"DefaultPort"), 8124) << "Save prefs. wrote the file";
  EXPECT_EQ(QFile::permissions(settings), ownerOnly) << "after Save prefs.";

  AnswerFileDialog(QStringLiteral("private"));
  Click(res::IDC_FILE_PATH);
  ASSERT_EQ(StoredText(L"DefaultPath"), dir_.filePath(QStringLiteral("private.json")).toStdWString())
      << "File Path wrote the file";
  EXPECT_EQ(QFile::permissions(settings), ownerOnly) << "after File Path";
}

} // namespace
} // namespace apptest
