// The window's message boxes: what they show, nesting, and the event loop
// they run (timers keep firing while a box is open).

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "ui/MessageBox.h"

namespace {

class MessageBoxTest : public testing::Test {
protected:
  void SetUp() override {
    // Whatever a test does, no box stays open for long.
    QTimer::singleShot(10000, &guard, [] {
      while (ui::MessageBox::IsOpen())
        ui::MessageBox::CloseOpen();
    });
  }
  void TearDown() override { ui::MessageBox::ClearTestSeams(); }
  QObject guard;
};

TEST_F(MessageBoxTest, ShowsItsTextAsPlainTextWithAnOkButtonOnly) {
  QWidget parent;
  std::vector<QString> seen;
  QMessageBox* shown = nullptr;
  ui::MessageBox::SetObserverForTesting([&](const QString& text) {
    seen.push_back(text);
    shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(ui::MessageBox::IsOpen());
    EXPECT_EQ(shown->parentWidget(), &parent);
    EXPECT_EQ(shown->text(), text);
    EXPECT_EQ(shown->windowTitle(), QApplication::applicationName());
    EXPECT_EQ(shown->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(shown->buttons().size(), 1);
    EXPECT_NE(shown->button(QMessageBox::Ok), nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    ui::MessageBox::CloseOpen();
  });
  EXPECT_FALSE(ui::MessageBox::IsOpen());
  const QString text = QStringLiteral("Guardando log: <b>C:\\WeatherDisplay\\ws1001.json.log</b>");
  ui::MessageBox::Show(&parent, text);
  EXPECT_FALSE(ui::MessageBox::IsOpen());
  EXPECT_EQ(seen, std::vector<QString>{text});
  EXPECT_NE(shown, nullptr);
}

TEST_F(MessageBoxTest, CloseOpenClosesTheInnermostBox) {
  std::vector<std::string> log;
  ui::MessageBox::SetObserverForTesting([&](const QString& text) {
    log.push_back("open " + text.toStdString());
    if (text == QStringLiteral("outer")) {
      ui::MessageBox::Show(nullptr, QStringLiteral("inner"));
      log.push_back(std::string("inner returned, open=") + (ui::MessageBox::IsOpen() ? "yes" : "no"));
    }
    ui::MessageBox::CloseOpen();
  });
  ui::MessageBox::Show(nullptr, QStringLiteral("outer"));
  log.push_back(std::string("outer returned, open=") + (ui::MessageBox::IsOpen() ? "yes" : "no"));
  EXPECT_EQ(log, (std::vector<std::string>{"open outer", "open inner", "inner returned, open=yes",
                                           "outer returned, open=no"}));
  ui::MessageBox::CloseOpen(); // none open: harmless
}

TEST_F(MessageBoxTest, ClickingOkAndPressingEscBothCloseIt) {
  for (const bool useEsc : {false, true}) {
    SCOPED_TRACE(useEsc);
    bool closedByUser = false;
    ui::MessageBox::SetObserverForTesting([&](const QString&) {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      if (useEsc)
        box->reject();
      else
        box->button(QMessageBox::Ok)->click();
      closedByUser = true;
    });
    ui::MessageBox::Show(nullptr, QStringLiteral("NO guardando log"));
    EXPECT_TRUE(closedByUser);
    EXPECT_FALSE(ui::MessageBox::IsOpen());
  }
}

TEST_F(MessageBoxTest, TheNextAnswerSeamAnswersOneBoxWithoutShowingIt) {
  std::vector<QString> answered;
  std::vector<QString> shown;
  ui::MessageBox::SetObserverForTesting([&](const QString& text) {
    shown.push_back(text);
    ui::MessageBox::CloseOpen();
  });
  ui::MessageBox::SetNextAnswerForTesting([&](const QString& text) {
    answered.push_back(text);
    EXPECT_FALSE(ui::MessageBox::IsOpen());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  });
  ui::MessageBox::Show(nullptr, QStringLiteral("first"));
  ui::MessageBox::Show(nullptr, QStringLiteral("second")); // shown: the answer was spent
  EXPECT_EQ(answered, std::vector<QString>{QStringLiteral("first")});
  EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("second")});
}

TEST_F(MessageBoxTest, TimersKeepFiringWhileABoxIsOpen) {
  QTimer timer;
  int firedWhileOpen = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (ui::MessageBox::IsOpen() && ++firedWhileOpen == 3)
      ui::MessageBox::CloseOpen();
  });
  ui::MessageBox::SetObserverForTesting([&](const QString&) { timer.start(20); });
  ui::MessageBox::Show(nullptr, QStringLiteral("Guardando log: x.log"));
  EXPECT_EQ(firedWhileOpen, 3);
}

} // namespace
