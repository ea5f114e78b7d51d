// Modal message boxes: what they show, nesting, and the event loop they run
// (timers keep firing while a box is open).

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "platform/DialogTestDialog.h"
#include "platform/MessageBox.h"

namespace {

// ShowMessage returns only after its box is closed, so a test inspects and closes the box from
// inside the observer, or from a timer that fires in the box's own event loop.
class MessageBoxTest : public testing::Test {
protected:
  void SetUp() override {
    // Whatever a test does, no box stays open for long.
    QTimer::singleShot(10000, &guard, [] {
      // One call closes just the innermost box, so nested boxes need the loop.
      while (platform::IsMessageOpen())
        platform::CloseOpenMessage();
    });
  }
  // The observers capture locals of the test body by reference. Those locals are gone by now, so
  // the observer is replaced with an empty one before another message could call it.
  void TearDown() override { platform::SetMessageObserverForTesting({}); }
  // Context object of the timer in SetUp: when it is destroyed with the fixture, a pending shot is
  // dropped and cannot close a later test's box.
  QObject guard;
};

TEST_F(MessageBoxTest, ShowsItsTextWithAnOkButtonOnly) {
  struct Case {
    platform::MessageIcon icon;
    QMessageBox::Icon expected;
  };
  for (const Case& c : {Case{platform::MessageIcon::None, QMessageBox::NoIcon},
                        Case{platform::MessageIcon::Error, QMessageBox::Critical},
                        Case{platform::MessageIcon::Information, QMessageBox::Information}}) {
    SCOPED_TRACE(static_cast<int>(c.icon));
    std::vector<std::wstring> seen;
    QMessageBox* shown = nullptr;
    platform::SetMessageObserverForTesting([&](const std::wstring& text) {
      seen.push_back(text);
      shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A failed ASSERT leaves only this lambda, before CloseOpenMessage is reached. The box then
      // stays open until the guard timer closes it.
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(shown->isVisible());
      EXPECT_TRUE(platform::IsMessageOpen());
      EXPECT_EQ(shown->text(), QString::fromStdWString(text));
      EXPECT_EQ(shown->windowTitle(), QApplication::applicationName());
      EXPECT_EQ(shown->icon(), c.expected);
      EXPECT_EQ(shown->buttons().size(), 1);
      // Together with the count of one above, this proves that OK is the sole button.
      EXPECT_NE(shown->button(QMessageBox::Ok), nullptr);
      // The sample text contains <b> tags. With Qt's automatic format they could be taken for
      // markup and vanish from the shown path.
      EXPECT_EQ(shown->textFormat(), Qt::PlainText);
      platform::CloseOpenMessage();
    });
    EXPECT_FALSE(platform::IsMessageOpen());
    platform::ShowMessage(L"Guardando log: <b>C:\\WeatherDisplay\\ws1001.json.log</b>", c.icon);
    EXPECT_FALSE(platform::IsMessageOpen());
    EXPECT_EQ(seen, std::vector<std::wstring>{L"Guardando log: <b>C:\\WeatherDisplay\\ws1001.json.log</b>"});
    EXPECT_NE(shown, nullptr);
  }
}

// The observer re-enters itself: "outer" opens "inner" from within its own call, the nested call
// closes "inner", and only then does the first call go on and close "outer". Hence "open=yes"
// after the inner box and "open=no" after the outer one.
TEST_F(MessageBoxTest, CloseOpenMessageClosesTheInnermostBox) {
  std::vector<std::string> log;
  platform::SetMessageObserverForTesting([&](const std::wstring& text) {
    log.push_back("open " + std::string(text.begin(), text.end()));
    if (text == L"outer") {
      platform::ShowMessage(L"inner");
      log.push_back(std::string("inner returned, open=") + (platform::IsMessageOpen() ? "yes" : "no"));
    }
    platform::CloseOpenMessage();
  });
  platform::ShowMessage(L"outer");
  log.push_back(std::string("outer returned, open=") + (platform::IsMessageOpen() ? "yes" : "no"));
  EXPECT_EQ(log, (std::vector<std::string>{"open outer", "open inner", "inner returned, open=yes",
                                           "outer returned, open=no"}));
  platform::CloseOpenMessage(); // none open: harmless
}

TEST_F(MessageBoxTest, ClickingOkAndPressingEscBothCloseIt) {
  for (const bool useEsc : {false, true}) {
    SCOPED_TRACE(useEsc);
    bool closedByUser = false;
    platform::SetMessageObserverForTesting([&](const std::wstring&) {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      // No key event is sent. reject() stands in for Esc and ends the dialog without a button
      // click.
      if (useEsc)
        box->reject();
      else
        box->button(QMessageBox::Ok)->click();
      closedByUser = true;
    });
    platform::ShowMessage(L"NO guardando log");
    EXPECT_TRUE(closedByUser);
    EXPECT_FALSE(platform::IsMessageOpen());
  }
}

TEST_F(MessageBoxTest, TimersKeepFiringWhileABoxIsOpen) {
  dialogtest::TestDialog dialog;
  dialog.Create();
  int firedWhileOpen = 0;
  dialog.onTimer = [&](int) {
    // The open check comes first, so ticks without a box are not counted. Ticks one and two only
    // raise the count; the third closes the box, which lets ShowMessage return.
    if (platform::IsMessageOpen() && ++firedWhileOpen == 3)
      platform::CloseOpenMessage();
  };
  // The timer starts only once the box is up, so the ticks must be delivered by the box's event
  // loop.
  platform::SetMessageObserverForTesting([&](const std::wstring&) { dialog.SetTimer(1, 20); });
  platform::ShowMessage(L"Guardando log: x.log");
  EXPECT_EQ(firedWhileOpen, 3);
  dialog.KillTimer(1);
}

} // namespace
