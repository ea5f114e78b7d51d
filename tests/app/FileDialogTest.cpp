// The file-open dialog, driven through Qt's own dialog as a user would:
// type a name and accept, or cancel; and its seam for tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/FileDialog.h"

namespace {

// Waits (in the file dialog's own loop) until the dialog is the active
// modal widget, then hands it to |act|. A dialog still open after some
// seconds is cancelled so no test hangs.
class DriveFileDialog {
public:
  explicit DriveFileDialog(std::function<void(QFileDialog*)> act) : act_(std::move(act)) {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible())
        return;
      poll_.stop();
      found = true;
      act_(dialog);
    });
    poll_.start();
    QTimer::singleShot(10000, &poll_, [] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    });
  }
  bool found = false;

private:
  std::function<void(QFileDialog*)> act_;
  QTimer poll_;
};

QLineEdit* NameEdit(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

ui::FileOpenOptions OptionsFor(const QString& initial) {
  ui::FileOpenOptions options;
  options.initialPath = Native(initial);
  options.defaultExtension = QStringLiteral("json");
  return options;
}

TEST(FileDialog, OpensInTheInitialFolderWithTheInitialName) {
  QTemporaryDir dir;
  const QString folder = QDir(dir.path()).canonicalPath();
  QString shownFolder, shownName;
  bool nonNative = false, anyFile = false, openMode = false, named = false;
  DriveFileDialog drive([&](QFileDialog* d) {
    shownFolder = d->directory().canonicalPath();
    shownName = NameEdit(d) ? NameEdit(d)->text() : QString();
    nonNative = d->testOption(QFileDialog::DontUseNativeDialog);
    anyFile = d->fileMode() == QFileDialog::AnyFile;
    openMode = d->acceptMode() == QFileDialog::AcceptOpen;
    named = d->objectName() == QStringLiteral("fileDialog");
    d->reject();
  });
  EXPECT_EQ(ui::FileDialog::ChooseFileToOpen(nullptr, OptionsFor(folder + "/ws1001.json")), std::nullopt);
  ASSERT_TRUE(drive.found);
  EXPECT_EQ(shownFolder, folder);
  EXPECT_EQ(shownName, QStringLiteral("ws1001.json"));
  EXPECT_TRUE(nonNative);
  EXPECT_TRUE(anyFile);
  EXPECT_TRUE(openMode);
  EXPECT_TRUE(named);
}

TEST(FileDialog, ATypedNameThatDoesNotExistYetIsAccepted) {
  struct Case {
    const char* typed;
    const char* chosen;
  };
  // The default extension goes onto a name without one.
  for (const Case& c : {Case{"station", "station.json"}, Case{"station.txt", "station.txt"},
                        Case{"existing.json", "existing.json"}}) {
    SCOPED_TRACE(c.typed);
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    {
      QFile existing(folder + "/existing.json");
      ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    DriveFileDialog drive([&](QFileDialog* d) {
      QLineEdit* edit = NameEdit(d);
      ASSERT_NE(edit, nullptr);
      edit->clear();
      QTest::keyClicks(edit, QString::fromUtf8(c.typed));
      // A completer list that popped up while typing would take the Enter.
      if (QCompleter* completer = edit->completer())
        completer->popup()->hide();
      QTest::keyClick(edit, Qt::Key_Return);
    });
    const auto chosen = ui::FileDialog::ChooseFileToOpen(nullptr, OptionsFor(folder + "/ws1001.json"));
    ASSERT_TRUE(drive.found);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, Native(folder + "/" + c.chosen));
  }
}

TEST(FileDialog, CancelGivesNothing) {
  QTemporaryDir dir;
  DriveFileDialog drive([](QFileDialog* d) {
    QLineEdit* edit = NameEdit(d);
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("typed-then-cancelled"));
    QTest::keyClick(edit, Qt::Key_Escape);
  });
  EXPECT_EQ(ui::FileDialog::ChooseFileToOpen(nullptr, OptionsFor(dir.path() + "/ws1001.json")), std::nullopt);
  EXPECT_TRUE(drive.found);
  EXPECT_FALSE(QApplication::activeModalWidget());
}

TEST(FileDialog, AMissingInitialFolderStillShowsTheName) {
  QTemporaryDir dir;
  QString shownName;
  DriveFileDialog drive([&](QFileDialog* d) {
    shownName = NameEdit(d) ? NameEdit(d)->text() : QString();
    d->reject();
  });
  EXPECT_EQ(ui::FileDialog::ChooseFileToOpen(nullptr, OptionsFor(dir.path() + "/no/such/folder/ws1001.json")), std::nullopt);
  ASSERT_TRUE(drive.found);
  EXPECT_EQ(shownName, QStringLiteral("ws1001.json"));
}

TEST(FileDialog, TheNextAnswerSeamAnswersOnceWithoutADialog) {
  ui::FileDialog::SetNextAnswerForTesting(QStringLiteral("/chosen/ws.json"));
  EXPECT_EQ(ui::FileDialog::ChooseFileToOpen(nullptr, OptionsFor(QStringLiteral("/tmp/ws1001.json"))),
            QStringLiteral("/chosen/ws.json"));
  ui::FileDialog::SetNextAnswerForTesting(std::nullopt);
  EXPECT_EQ(ui::FileDialog::ChooseFileToOpen(nullptr, OptionsFor(QStringLiteral("/tmp/ws1001.json"))), std::nullopt);
  // Spent: the next one is the real dialog again.
  DriveFileDialog drive([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(ui::FileDialog::ChooseFileToOpen(nullptr, OptionsFor(QStringLiteral("/tmp/ws1001.json"))), std::nullopt);
  EXPECT_TRUE(drive.found);
}

} // namespace
