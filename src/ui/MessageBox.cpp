/*
 * Runs modal text boxes, one possibly inside another, and tracks them on a stack shared by the
 * whole process. Show pushes its box, blocks in exec() and pops on the way out, so CloseOpen
 * reaches the innermost one and IsOpen only tests for an empty stack. The test hooks sit in the
 * same state: one answers a call before a box is made, the other runs from the box's event loop.
 */
#include "ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace ui {
namespace {

struct MessageState {
  std::vector<QPointer<QMessageBox>> open; // innermost last
  std::function<void(const QString&)> observer;
  bool answerNext = false;
  std::function<void(const QString&)> nextSeen;
};

MessageState& State() {
  static MessageState state;
  return state;
}

} // namespace

void MessageBox::Show(QWidget* parent, const QString& text) {
  if (MessageState& state = State(); state.answerNext) {
    state.answerNext = false;
    // Moved out before the call, so |seen| can arm the next answer itself without replacing the
    // function that is running.
    if (const auto seen = std::move(state.nextSeen))
      seen(text);
    return;
  }
  // On the heap and watched: if the parent goes while the box is open, it
  // takes the box with it.
  QPointer<QMessageBox> box = new QMessageBox(parent);
  box->setWindowTitle(QApplication::applicationName());
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setIcon(QMessageBox::NoIcon);
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);

  MessageState& state = State();
  state.open.push_back(box);
  // Nested calls return before the outer exec() does, so the last entry is this call's own.
  struct Pop {
    MessageState& s;
    ~Pop() { s.open.pop_back(); }
  } pop{state};

  if (state.observer) {
    // Runs inside the box's own loop, once it is shown.
    QTimer::singleShot(0, box, [text] {
      // Looked up again when the timer fires: the observer may have been cleared or replaced
      // since.
      if (const auto observer = State().observer)
        observer(text);
    });
  }
  box->exec();
  // Null if the parent already took the box; deleting null does nothing.
  delete box.data();
}

void MessageBox::SetNextAnswerForTesting(std::function<void(const QString&)> seen) {
  State().answerNext = true;
  State().nextSeen = std::move(seen);
}

void MessageBox::ClearTestSeams() {
  MessageState& state = State();
  state.observer = nullptr;
  state.answerNext = false;
  state.nextSeen = nullptr;
}

bool MessageBox::IsOpen() { return !State().open.empty(); }

void MessageBox::SetObserverForTesting(std::function<void(const QString&)> observer) {
  State().observer = std::move(observer);
}

void MessageBox::CloseOpen() {
  MessageState& state = State();
  // An entry is null once its box is destroyed but its Show has not returned yet.
  if (state.open.empty() || !state.open.back())
    return;
  QMessageBox* box = state.open.back();
  if (QAbstractButton* ok = box->button(QMessageBox::Ok))
    ok->click();
  else
    box->done(QMessageBox::Ok);
}

} // namespace ui
