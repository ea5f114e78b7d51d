#include "ui/DataExchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>

#include <cstdint>

#include "platform/QtStrings.h"
#include "res/Strings.h"
#include "ui/MessageBox.h"

namespace ui {
namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Writing an edit leaves it alone when it already shows the text (no
// repaint, the caret stays), and otherwise shows the text from its start.
void SetEditText(QLineEdit& edit, const QString& text) {
  if (edit.text() == text)
    return;
  edit.setText(text);
  edit.setCursorPosition(0);
}

// Whether an edit's text and a field hold the same characters, without
// converting either: an upload exchanges every field several times, and
// nearly all of them are unchanged. False may also mean "not sure" (a
// character beyond the first plane); that only costs the conversion.
bool SameText(const QString& text, const std::wstring& value) {
  if (static_cast<std::size_t>(text.size()) != value.size())
    return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (QChar::isSurrogate(c) ||
        static_cast<std::uint32_t>(c) != static_cast<std::uint32_t>(value[static_cast<std::size_t>(i)]))
      return false;
  }
  return true;
}

} // namespace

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

void DataExchange::Text(QLineEdit& edit, int& value) {
  if (stopped_)
    return;
  if (!saving_) {
    SetEditText(edit, QString::number(value));
    return;
  }
  if (const std::optional<int> parsed = ParseInteger(edit.text())) {
    value = *parsed;
    return;
  }
  stopped_ = true;
  // The message is never stacked: a read that fails while one is open (in
  // its nested loop) fails without a second one.
  QPointer<QLineEdit> guard(&edit);
  if (!MessageBox::IsOpen())
    MessageBox::Show(&dialog_, QString::fromWCharArray(res::EnterIntegerMessage));
  if (guard) {
    guard->setFocus(Qt::OtherFocusReason);
    guard->selectAll();
  }
}

void DataExchange::Text(QLineEdit& edit, std::wstring& value) {
  if (stopped_)
    return;
  const QString text = edit.text();
  if (SameText(text, value))
    return;
  if (saving_)
    value = text.toStdWString();
  else
    SetEditText(edit, platform::ToQString(value));
}

void DataExchange::Radio(QButtonGroup& group, int& index) {
  if (stopped_)
    return;
  const QList<QAbstractButton*> buttons = group.buttons();
  if (saving_) {
    index = buttons.indexOf(group.checkedButton());
    return;
  }
  // The group keeps one button checked; only an index without a button
  // unchecks them all.
  const bool none = index < 0 || index >= buttons.size();
  if (none)
    group.setExclusive(false);
  for (qsizetype k = 0; k < buttons.size(); ++k)
    buttons[k]->setChecked(k == index);
  if (none)
    group.setExclusive(true);
}

void DataExchange::Check(QCheckBox& box, bool& checked) {
  if (stopped_)
    return;
  if (saving_)
    checked = box.isChecked();
  else
    box.setChecked(checked);
}

} // namespace ui
