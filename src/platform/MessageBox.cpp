#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace platform {
namespace {

struct MessageState {
  std::vector<QPointer<QMessageBox>> open; // innermost last
  std::function<void(const std::wstring&)> observer;
};

MessageState& State() {
  static MessageState state;
  return state;
}

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
  case MessageIcon::Error:
    return QMessageBox::Critical;
  case MessageIcon::Information:
    return QMessageBox::Information;
  case MessageIcon::None:
    break;
  }
  return QMessageBox::NoIcon;
}

} // namespace

void ShowMessage(const std::wstring& text, MessageIcon icon) {
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent)
    parent = QApplication::activeWindow();
  // On the heap and watched: if the parent goes while the box is open, it
  // takes the box with it.
  QPointer<QMessageBox> box = new QMessageBox(parent);
  box->setWindowTitle(QApplication::applicationName());
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdWString(text));
  box->setIcon(ToQt(icon));
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);

  MessageState& state = State();
  state.open.push_back(box);
  struct Pop {
    MessageState& s;
    ~Pop() { s.open.pop_back(); }
  } pop{state};

  if (state.observer) {
    // Runs inside the box's own loop, once it is shown.
    QTimer::singleShot(0, box, [text] {
      if (State().observer) {
        const auto observer = State().observer;
        observer(text);
      }
    });
  }
  box->exec();
  delete box.data();
}

bool IsMessageOpen() { return !State().open.empty(); }

void SetMessageObserverForTesting(std::function<void(const std::wstring&)> observer) {
  State().observer = std::move(observer);
}

void CloseOpenMessage() {
  MessageState& state = State();
  if (state.open.empty() || !state.open.back())
    return;
  QMessageBox* box = state.open.back();
  if (QAbstractButton* ok = box->button(QMessageBox::Ok))
    ok->click();
  else
    box->done(QMessageBox::Ok);
}

} // namespace platform
