#include "platform/DataExchange.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <cstdint>
#include <optional>

#include "platform/DialogImpl.h"
#include "platform/ListBox.h"
#include "platform/MessageBox.h"
#include "platform/QtStrings.h"

namespace platform {
namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Optional blanks, an optional sign, decimal digits, optional blanks; the
// value must fit a signed 32-bit integer.
std::optional<int> ParseInteger(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && IsBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  qsizetype digits = 0;
  while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
    value = value * 10 + (text[i].unicode() - u'0');
    if (value > limit)
      return std::nullopt;
    ++i;
    ++digits;
  }
  if (digits == 0)
    return std::nullopt;
  while (i < n && IsBlank(text[i]))
    ++i;
  if (i != n)
    return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

// Writing an edit leaves it alone when it already shows the text (no
// flicker, the caret stays), and otherwise shows the text from its start.
void SetEditText(QLineEdit* edit, const QString& text) {
  if (edit->text() == text)
    return;
  edit->setText(text);
  edit->setCursorPosition(0);
}

// Whether a control's text and a field hold the same characters, without
// converting either: an upload exchanges every field several times, and
// nearly all of them are unchanged. False may also mean "not sure" (a
// character beyond the first plane); that only costs the conversion.
bool SameText(const QString& text, const std::wstring& value) {
  if (static_cast<std::size_t>(text.size()) != value.size())
    return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (QChar::isSurrogate(c) || static_cast<std::uint32_t>(c) != static_cast<std::uint32_t>(value[static_cast<std::size_t>(i)]))
      return false;
  }
  return true;
}

} // namespace

DataExchange::DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}

void DataExchange::Control(int id, ListBox& listBox) {
  if (listBox.IsAttached())
    return;
  if (auto* list = qobject_cast<QListWidget*>(dialog_.impl_->ControlById(id)))
    listBox.Attach(list);
}

void DataExchange::Text(int id, int& value) {
  QLineEdit* edit = dialog_.impl_->EditById(id);
  if (!edit)
    return;
  if (!saving_) {
    SetEditText(edit, QString::number(value));
    return;
  }
  if (const std::optional<int> parsed = ParseInteger(edit->text())) {
    value = *parsed;
    return;
  }
  // The message is never stacked: a read that fails while one is open (in
  // its nested loop) fails without a second one.
  QPointer<QLineEdit> guard(edit);
  if (!IsMessageOpen())
    ShowMessage(L"Please enter an integer.");
  if (guard) {
    guard->setFocus(Qt::OtherFocusReason);
    guard->selectAll();
  }
  throw Dialog::Impl::ExchangeStopped{};
}

void DataExchange::Text(int id, std::wstring& value) {
  Dialog::Impl& impl = *dialog_.impl_;
  const int index = impl.IndexOf(id);
  QLineEdit* edit = impl.EditAt(index);
  if (!edit)
    return;
  Dialog::Impl::EditText& last = impl.editTexts[static_cast<std::size_t>(index)];
  if (last.known && last.text == value)
    return; // the edit holds exactly this text
  const QString text = edit->text();
  if (SameText(text, value)) {
    last.text = value;
    last.known = true;
    return;
  }
  if (saving_) {
    value = text.toStdWString();
    last.text = value;
    last.known = true;
  } else {
    // Not known from here: the edit may not take the text as it is given
    // (a length limit); the next exchange looks.
    last.known = false;
    SetEditText(edit, ToQString(value));
  }
}

void DataExchange::Radio(int firstId, int& index) {
  const Dialog::Impl& impl = *dialog_.impl_;
  const std::vector<int> group = impl.RadioGroupFrom(impl.IndexOf(firstId));
  if (group.empty() || impl.controls.empty())
    return;
  if (saving_) {
    index = -1;
    for (size_t k = 0; k < group.size(); ++k) {
      auto* button = qobject_cast<QAbstractButton*>(impl.ControlAt(group[k]));
      if (button && button->isChecked()) {
        index = static_cast<int>(k);
        break;
      }
    }
    return;
  }
  for (size_t k = 0; k < group.size(); ++k)
    if (auto* button = qobject_cast<QAbstractButton*>(impl.ControlAt(group[k])))
      button->setChecked(static_cast<int>(k) == index);
}

void DataExchange::Check(int id, int& value) {
  auto* box = qobject_cast<QCheckBox*>(dialog_.impl_->ControlById(id));
  if (!box)
    return;
  if (saving_) {
    value = box->isChecked() ? 1 : 0;
    return;
  }
  // Two-state boxes: 1 checks, 0 unchecks, any other value leaves the box
  // as it is.
  if (value == 1)
    box->setChecked(true);
  else if (value == 0)
    box->setChecked(false);
}

} // namespace platform
