// Settings at start, the window as its form makes it, and the ways out.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "AppFixture.h"
#include "app/VantrelApp.h"
#include "platform/Application.h"
#include "ui/MessageBox.h"
#include "platform/Settings.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

// Starts the dialog with prepared settings and checks what it loads, how its window matches the
// template, and which keys and buttons read the controls before it ends. A dialog test fills the
// store first, then starts or runs dlg_ and compares its fields with the controls, found by object
// name through the plain widget pointer given here. Loops reset dlg_ at the end of a pass, so the
// next dialog reads the store again. The last group needs no dialog: it points HOME at a temporary
// folder and calls the static start-up step directly.
QWidget* Window(CVantrelDlg& dlg) { return &dlg; }

TEST_F(DialogTest, WithNothingStoredTheDefaultsApply) {
  testsupport::ClearSettings();
  StartDialog();
  // Port 85 may be taken (or need privileges) here: then the fallback moved it.
  ASSERT_GE(dlg_->Port, 85);
  ASSERT_LE(dlg_->Port, 94);
  std::wstring expectedPath = receiver::DefaultOutputPath();
  if (dlg_->Port != 85)
    expectedPath.insert(expectedPath.size() - 5, L"_p" + std::to_wstring(dlg_->Port));
  EXPECT_EQ(dlg_->OutputPath, expectedPath);
  EXPECT_EQ(dlg_->RefreshSeconds, 5);
  EXPECT_FALSE(dlg_->SaveLogFlag);
  EXPECT_EQ(dlg_->UnitMode, 1);
  auto* metric = Window(*dlg_)->findChild<QRadioButton*>(QStringLiteral("ctl1010"));
  auto* raw = Window(*dlg_)->findChild<QRadioButton*>(QStringLiteral("ctl1009"));
  auto* log = Window(*dlg_)->findChild<QCheckBox*>(QStringLiteral("ctl1029"));
  ASSERT_TRUE(metric && raw && log);
  EXPECT_TRUE(metric->isChecked());
  EXPECT_FALSE(raw->isChecked());
  EXPECT_FALSE(log->isChecked());
  EXPECT_EQ(receiver::DefaultOutputPath().substr(receiver::DefaultOutputPath().size() - 27),
            L"/WeatherDisplay/ws1001.json");
}

TEST_F(DialogTest, StoredSettingsAreLoadedAndGarbageFallsBackToDefaults) {
  struct Case {
    const char* saveLog;
    const char* rate;
    bool expectedFlag;
    int expectedRate;
  };
  const Case cases[] = {
      {"7", "12", true, 12}, {"0", "-4", false, -4}, {"yes", "fast", false, 5}, {"99999999999", "5x", false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveLog);
    // Write the values as a user (or a damaged file) would leave them.
    Store(L"SaveLog", std::wstring(c.saveLog, c.saveLog + std::strlen(c.saveLog)));
    Store(L"DefaultRate", std::wstring(c.rate, c.rate + std::strlen(c.rate)));
    StartDialog();
    EXPECT_EQ(dlg_->SaveLogFlag, c.expectedFlag);
    EXPECT_EQ(dlg_->RefreshSeconds, c.expectedRate);
    auto* log = Window(*dlg_)->findChild<QCheckBox*>(QStringLiteral("ctl1029"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->isChecked(), c.expectedFlag);
    dlg_.reset();
  }
}

TEST_F(DialogTest, TheWindowShowsEveryControlInTabOrderAndFocusesClose) {
  StartDialog();
  QWidget* window = Window(*dlg_);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel"));
  // The controls as the window's children, in the order they were made,
  // which is the tab order: "ctl" and the control's number, or "label" and
  // the label's place in that order.
  QStringList expected = {"ctl2",     "ctl1000", "ctl1002", "ctl1003", "label4", "ctl1005",
                          "ctl12324", "ctl1007", "ctl1008", "label9",  "label10"};
  for (int i = 11; i <= 26; ++i)
    expected << QStringLiteral("label%1").arg(i);
  expected += QStringList{"ctl1009", "ctl1010"};
  for (int id : res::ReadingControlIds)
    expected << QStringLiteral("ctl%1").arg(id);
  expected += QStringList{"ctl1016", "ctl1029"};
  QStringList made;
  for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    made << control->objectName();
    EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
    EXPECT_TRUE(window->rect().contains(control->geometry()))
        << control->objectName().toStdString() << " lies outside the window";
  }
  EXPECT_EQ(made, expected);
  EXPECT_EQ(window->focusWidget(), window->findChild<QWidget*>(QStringLiteral("ctl2")));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}}));
}

// The controls stand where the form puts them, so the window has the
// form's size and cannot be resized around them.
TEST_F(DialogTest, TheWindowCannotBeResized) {
  StartDialog();
  QWidget* window = Window(*dlg_);
  const QSize size = window->size();
  // Equal minimum and maximum sizes fix the window. The resize below asks for 200 by 100 pixels
  // more, and Qt clamps it back to this size.
  EXPECT_EQ(window->minimumSize(), size);
  EXPECT_EQ(window->maximumSize(), size);
  window->resize(size.width() + 200, size.height() + 100);
  EXPECT_EQ(window->size(), size);
}

// The edits a user cannot type into show the window's background, the
// others the usual one for text.
TEST_F(DialogTest, ReadOnlyEditsShowTheWindowsBackground) {
  StartDialog();
  const QColor window = Window(*dlg_)->palette().color(QPalette::Window);
  std::vector<int> readOnly(std::begin(res::ReadingControlIds), std::end(res::ReadingControlIds));
  readOnly.push_back(res::IDC_STATUS);
  for (int id : readOnly) {
    auto* edit = FindControl<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    EXPECT_TRUE(edit->isReadOnly()) << id;
    EXPECT_EQ(edit->palette().color(QPalette::Base), window) << id;
  }
  for (int id : {res::IDC_PORT, res::IDC_PATH, res::IDC_REFRESH}) {
    auto* edit = FindControl<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    EXPECT_FALSE(edit->isReadOnly()) << id;
    EXPECT_NE(edit->palette().color(QPalette::Base), window) << id;
  }
}

// Each reading's label ends just left of its edit, on the edit's row.
TEST_F(DialogTest, EachReadingsLabelStandsBesideItsEdit) {
  StartDialog();
  const QList<QLabel*> labels = Window(*dlg_)->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  for (int id : res::ReadingControlIds) {
    auto* edit = FindControl<QLineEdit>(id);
    ASSERT_NE(edit, nullptr);
    const QString name = edit->accessibleName();
    SCOPED_TRACE(name.toStdString());
    QLabel* label = nullptr;
    for (QLabel* candidate : labels)
      if (candidate->text() == name)
        label = candidate;
    ASSERT_NE(label, nullptr);
    const QRect l = label->geometry();
    const QRect e = edit->geometry();
    EXPECT_LE(l.right(), e.left());
    EXPECT_GE(l.right(), e.left() - 8) << "the label stands apart from its edit";
    EXPECT_TRUE(l.top() < e.bottom() && e.top() < l.bottom()) << "the label is on another row";
  }
}

// exec() blocks until the dialog ends, so the way out is queued beforehand and runs inside the
// modal loop. The refresh time shows whether the controls were read: 42 is typed into the edit,
// and the field keeps 5 unless a read copies it.
TEST_F(DialogTest, CloseAndEscEndTheDialogWithoutReadingEnterReadsFirst) {
  struct Case {
    const char* how;
    int expectedResult;
  };
  for (const Case c : {Case{"close", QDialog::Rejected}, Case{"esc", QDialog::Rejected},
                       Case{"enter", QDialog::Accepted}, Case{"wm-close", QDialog::Rejected}}) {
    SCOPED_TRACE(c.how);
    dlg_ = std::make_unique<CVantrelDlg>();
    QWidget* window = Window(*dlg_);
    // The queued functions use dlg_, and the ten-second one is normally still pending when the
    // pass ends. Deleting their context object cancels it before it can reach the next case's
    // dialog.
    QObject caseScope; // its timers go with the case
    QTimer::singleShot(0, &caseScope, [&] {
      SetControlText(res::IDC_REFRESH, L"42");
      const std::string how = c.how;
      QWidget* port = FindControl(res::IDC_PORT);
      port->setFocus(); // keys go where the focus is
      if (how == "close")
        Click(res::IDC_CLOSE);
      else if (how == "esc")
        QTest::keyClick(port, Qt::Key_Escape);
      else if (how == "enter")
        QTest::keyClick(port, Qt::Key_Return);
      else
        window->close();
    });
    // Bounded: whatever happens, the modal run ends.
    QTimer::singleShot(10000, &caseScope, [&] { dlg_->done(-99); });
    // The emergency end returns -99, which is neither Accepted nor Rejected, so a way out that
    // does nothing fails here instead of hanging the test.
    EXPECT_EQ(dlg_->exec(), c.expectedResult);
    EXPECT_EQ(dlg_->RefreshSeconds, c.expectedResult == QDialog::Accepted ? 42 : 5);
    dlg_.reset();
  }
}

// Esc is the cancel wherever the focus is; Enter clicks the push button
// that has the focus and is the OK (a read, then the end) anywhere else.
TEST_F(DialogTest, KeysEndTheDialogOrClickAsTheFocusDecides) {
  struct Case {
    const char* what;
    int focusId;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int result;        // the dialog's result when it ended, or -1: still open
    bool prefsStored;  // "Save prefs." was clicked
  };
  const Case cases[] = {
      {"Esc in an edit", res::IDC_PATH, Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected, false},
      {"Esc on a push button", res::IDC_SAVE_PREFS, Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected, false},
      {"Enter in an edit", res::IDC_PATH, Qt::Key_Return, Qt::NoModifier, QDialog::Accepted, false},
      {"keypad Enter in a list", res::IDC_PARSED_LIST, Qt::Key_Enter, Qt::KeypadModifier, QDialog::Accepted, false},
      {"Enter on the check box", res::IDC_SAVE_LOG, Qt::Key_Return, Qt::NoModifier, QDialog::Accepted, false},
      {"Enter on a push button clicks it", res::IDC_SAVE_PREFS, Qt::Key_Return, Qt::NoModifier, -1, true},
      {"Space on a push button clicks it", res::IDC_SAVE_PREFS, Qt::Key_Space, Qt::NoModifier, -1, true},
      {"Enter on Close is the cancel", res::IDC_CLOSE, Qt::Key_Return, Qt::NoModifier, QDialog::Rejected, false},
      {"Shift+Enter is no OK", res::IDC_PATH, Qt::Key_Return, Qt::ShiftModifier, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ClearSettings();
    Store(L"DefaultPort", port_);
    Store(L"DefaultPath", JsonPathW());
    StartDialog();
    QWidget* target = FindControl(c.focusId);
    ASSERT_NE(target, nullptr);
    target->setFocus();
    QTest::keyClick(target, c.key, c.modifiers);
    EXPECT_EQ(dlg_->isVisible(), c.result == -1);
    if (c.result != -1) {
      EXPECT_EQ(dlg_->result(), c.result);
    }
    EXPECT_EQ(platform::GetProfileInt(L"Vantrel", L"DefaultRate", -1), c.prefsStored ? 5 : -1);
    dlg_.reset();
  }
}

TEST_F(DialogTest, EnterKeepsTheDialogOpenWhenTheReadFails) {
  StartDialog();
  std::vector<std::wstring> messages;
  // The message box is modal, so the observer has to close it; otherwise the key click below would
  // not return.
  ui::MessageBox::SetObserverForTesting([&](const QString& text) {
    messages.push_back(text.toStdWString());
    ui::MessageBox::CloseOpen();
  });
  SetControlText(res::IDC_PORT, L"8o");
  FindControl(res::IDC_PATH)->setFocus();
  QTest::keyClick(FindControl(res::IDC_PATH), Qt::Key_Return);
  EXPECT_EQ(messages, std::vector<std::wstring>{L"Please enter an integer."});
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_EQ(dlg_->focusWidget(), FindControl(res::IDC_PORT)) << "the focus goes to the edit to correct";
}

TEST(DefaultOutputPath, FollowsAHomeFolderWithLettersBeyondAscii) {
  const QByteArray saved = qgetenv("HOME");
  qputenv("HOME", QByteArray("/home/n\xc3\xbaria")); // UTF-8, as the system names files
  const std::wstring path = receiver::DefaultOutputPath();
  qputenv("HOME", saved);
  EXPECT_EQ(path, L"/home/n\u00faria/WeatherDisplay/ws1001.json");
}

TEST_F(DialogTest, OnAWindowlessPlatformShowingTheWindowPrintsNoQtWarning) {
  if (!platform::Application::WindowlessPlatform())
    GTEST_SKIP() << "a real display raises the window";
  testing::internal::CaptureStderr();
  StartDialog();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Window(*dlg_)->isVisible());
  EXPECT_EQ(err.find("does not support"), std::string::npos) << err;
  // The status lines are still there.
  EXPECT_NE(err.find("Escoltant en el port"), std::string::npos) << err;
}

// A home folder of its own for the start-up's default folder, put back
// afterwards. Its name is not ASCII, so the lines must name it as written.
class DefaultFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    ASSERT_TRUE(QDir().mkpath(Home()));
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(Home()));
    platform::Application::SetRegistryKey(res::CompanyKey);
    testsupport::ClearSettings();
  }
  void TearDown() override {
    qputenv("HOME", savedHome_);
    testsupport::ClearSettings();
  }
  QString Home() const { return home_.filePath(QStringLiteral("jos\u00e9 \u00d1and\u00fa")); }
  QString Folder() const { return Home() + QStringLiteral("/WeatherDisplay"); }
  // Runs the start-up step and returns what it printed.
  std::string Run(bool expectedCreated) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(receiver::CreateDefaultFolderIfMissing(), expectedCreated);
    return testing::internal::GetCapturedStderr();
  }

  QTemporaryDir home_;
  QByteArray savedHome_;
};

TEST_F(DefaultFolderTest, WithNothingStoredTheMissingFolderIsCreatedOnceAndAnnounced) {
  const std::string first = Run(true);
  EXPECT_TRUE(QFileInfo(Folder()).isDir());
  EXPECT_NE(first.find("Created the folder for the files: " + Folder().toStdString()), std::string::npos) << first;
  // The next start finds it and says nothing.
  EXPECT_EQ(Run(false), "");
}

TEST_F(DefaultFolderTest, TheStoredDefaultPathCountsAsTheDefault) {
  platform::WriteProfileString(L"Vantrel", L"DefaultPath", receiver::DefaultOutputPath());
  Run(true);
  EXPECT_TRUE(QFileInfo(Folder()).isDir());
}

TEST_F(DefaultFolderTest, APathTheUserChoseIsNeverCreated) {
  const QString chosen = Home() + QStringLiteral("/elsewhere/ws1001.json");
  platform::WriteProfileString(L"Vantrel", L"DefaultPath", chosen.toStdWString());
  EXPECT_EQ(Run(false), "");
  EXPECT_FALSE(QFileInfo(Home() + QStringLiteral("/elsewhere")).exists());
  EXPECT_FALSE(QFileInfo(Folder()).exists());
}

TEST_F(DefaultFolderTest, AFolderThatCannotBeMadeIsReportedAndStartUpGoesOn) {
  // A home that is a plain file: nothing can be made below it, even as root.
  const QString fileHome = Home() + QStringLiteral("/no es carpeta \u00f1");
  {
    QFile f(fileHome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  qputenv("HOME", QFile::encodeName(fileHome));
  const std::string err = Run(false);
  EXPECT_NE(err.find("Cannot create the folder for the files, " + fileHome.toStdString() + "/WeatherDisplay: "),
            std::string::npos)
      << err;
  EXPECT_TRUE(QFileInfo(fileHome).isFile());
}

} // namespace
} // namespace apptest
