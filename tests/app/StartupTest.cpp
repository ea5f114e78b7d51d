// Settings at start, the window as the template gives it, and the ways out.

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include "AppFixture.h"
#include "app/VantrelApp.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

QWidget* Window(CVantrelDlg& dlg) { return static_cast<QWidget*>(dlg.NativeWindow()); }

TEST_F(DialogTest, WithNothingStoredTheDefaultsApply) {
  testsupport::ClearSettings();
  StartDialog();
  // Port 85 may be taken (or need privileges) here: then the fallback moved it.
  ASSERT_GE(dlg_->Port, 85);
  ASSERT_LE(dlg_->Port, 94);
  std::wstring expectedPath = CVantrelDlg::DefaultOutputPath();
  if (dlg_->Port != 85)
    expectedPath.insert(expectedPath.size() - 5, L"_p" + std::to_wstring(dlg_->Port));
  EXPECT_EQ(dlg_->OutputPath, expectedPath);
  EXPECT_EQ(dlg_->RefreshSeconds, 5);
  EXPECT_EQ(dlg_->SaveLogFlag, 0);
  EXPECT_EQ(dlg_->UnitMode, 1);
  auto* metric = Window(*dlg_)->findChild<QRadioButton*>(QStringLiteral("ctl1010"));
  auto* raw = Window(*dlg_)->findChild<QRadioButton*>(QStringLiteral("ctl1009"));
  auto* log = Window(*dlg_)->findChild<QCheckBox*>(QStringLiteral("ctl1029"));
  ASSERT_TRUE(metric && raw && log);
  EXPECT_TRUE(metric->isChecked());
  EXPECT_FALSE(raw->isChecked());
  EXPECT_FALSE(log->isChecked());
  EXPECT_EQ(CVantrelDlg::DefaultOutputPath().substr(CVantrelDlg::DefaultOutputPath().size() - 27),
            L"/WeatherDisplay/ws1001.json");
}

TEST_F(DialogTest, StoredSettingsAreLoadedAndGarbageFallsBackToDefaults) {
  struct Case {
    const char* saveLog;
    const char* rate;
    int expectedFlag;
    int expectedRate;
  };
  const Case cases[] = {{"7", "12", 1, 12}, {"0", "-4", 0, -4}, {"yes", "fast", 0, 5}, {"99999999999", "5x", 0, 5}};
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
    EXPECT_EQ(log->isChecked(), c.expectedFlag == 1);
    dlg_.reset();
  }
}

TEST_F(DialogTest, TheWindowShowsEveryControlOfTheTemplateAndFocusesClose) {
  StartDialog();
  QWidget* window = Window(*dlg_);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel"));
  const auto& controls = res::MainDialogTemplate().controls;
  ASSERT_EQ(controls.size(), 47u);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const auto& c = controls[i];
    const QString name = c.id == platform::StaticId ? QStringLiteral("label%1").arg(i) : QStringLiteral("ctl%1").arg(c.id);
    EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name.toStdString();
  }
  EXPECT_EQ(window->focusWidget(), window->findChild<QWidget*>(QStringLiteral("ctl2")));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);

  // Resizing moves no control.
  QWidget* status = window->findChild<QWidget*>(QStringLiteral("ctl1003"));
  const QRect before = status->geometry();
  window->resize(window->width() + 200, window->height() + 100);
  testsupport::Pump(20);
  EXPECT_EQ(status->geometry(), before);
}

TEST_F(DialogTest, CloseAndEscEndTheDialogWithoutReadingEnterReadsFirst) {
  struct Case {
    const char* how;
    int expectedResult;
  };
  for (const Case c : {Case{"close", platform::IdCancel}, Case{"esc", platform::IdCancel},
                       Case{"enter", platform::IdOk}, Case{"wm-close", platform::IdCancel}}) {
    SCOPED_TRACE(c.how);
    StartDialog();
    SetControlText(res::IDC_REFRESH, L"42");
    QWidget* window = Window(*dlg_);
    QTimer::singleShot(50, window, [&] {
      const std::string how = c.how;
      if (how == "close")
        Click(2);
      else if (how == "esc")
        QTest::keyClick(window->findChild<QWidget*>(QStringLiteral("ctl1002")), Qt::Key_Escape);
      else if (how == "enter")
        QTest::keyClick(window->findChild<QWidget*>(QStringLiteral("ctl1002")), Qt::Key_Return);
      else
        window->close();
    });
    EXPECT_EQ(dlg_->DoModal(), c.expectedResult);
    EXPECT_EQ(dlg_->RefreshSeconds, c.expectedResult == platform::IdOk ? 42 : 5);
    dlg_.reset();
  }
}

TEST(Startup, WithoutSocketsOnlyTheErrorMessageIsShown) {
  std::vector<std::wstring> shown;
  platform::SetMessageObserverForTesting([&](const std::wstring& text) {
    shown.push_back(text);
    platform::CloseOpenMessage();
  });
  platform::Application::SetSocketsAvailableForTesting(false);
  CVantrelApp app;
  EXPECT_FALSE(app.InitInstance());
  platform::Application::SetSocketsAvailableForTesting(true);
  platform::SetMessageObserverForTesting({});
  EXPECT_EQ(shown, std::vector<std::wstring>{L"Error de inicializaci\u00f3n de Windows Sockets."});
}

TEST(DefaultOutputPath, FollowsAHomeFolderWithLettersBeyondAscii) {
  const QByteArray saved = qgetenv("HOME");
  qputenv("HOME", QByteArray("/home/n\xc3\xbaria")); // UTF-8, as the system names files
  const std::wstring path = CVantrelDlg::DefaultOutputPath();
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
// afterwards.
class DefaultFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home_.path()));
    platform::Application::SetRegistryKey(res::CompanyKey);
    testsupport::ClearSettings();
  }
  void TearDown() override {
    qputenv("HOME", savedHome_);
    testsupport::ClearSettings();
  }
  QString Folder() const { return home_.filePath(QStringLiteral("WeatherDisplay")); }
  // Runs the start-up step and returns what it printed.
  std::string Run(bool expectedCreated) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(CVantrelDlg::CreateDefaultFolderIfMissing(), expectedCreated);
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
  platform::WriteProfileString(res::SettingsSection, L"DefaultPath", CVantrelDlg::DefaultOutputPath());
  Run(true);
  EXPECT_TRUE(QFileInfo(Folder()).isDir());
}

TEST_F(DefaultFolderTest, APathTheUserChoseIsNeverCreated) {
  const QString chosen = home_.filePath(QStringLiteral("elsewhere/ws1001.json"));
  platform::WriteProfileString(res::SettingsSection, L"DefaultPath", chosen.toStdWString());
  EXPECT_EQ(Run(false), "");
  EXPECT_FALSE(QFileInfo(home_.filePath(QStringLiteral("elsewhere"))).exists());
  EXPECT_FALSE(QFileInfo(Folder()).exists());
}

TEST_F(DefaultFolderTest, AFolderThatCannotBeMadeIsReportedAndStartUpGoesOn) {
  // A home that is a plain file: nothing can be made below it, even as root.
  const QString fileHome = home_.filePath(QStringLiteral("not-a-folder"));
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
