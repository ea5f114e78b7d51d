#pragma once
// The data exchange between the dialog's fields and its controls: one call
// per binding, in the order DoDataExchange makes them. Reading (saving)
// takes the controls into the fields; writing puts the fields into the
// controls.
//
// Integer edits: writing uses "%d"; reading accepts optional blanks around
// an optional sign and decimal digits that fit a signed 32-bit integer.
// Anything else stops the read at that binding: a modal message asks for an
// integer (unless such a message is already open: it is never stacked), the
// focus goes to that edit, and the bindings after it are not exchanged.

#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QString;
class QWidget;

namespace ui {

// The integer an integer edit holds, by the rule above; nothing when it
// holds none.
std::optional<int> ParseInteger(const QString& text);

class DataExchange {
public:
  // |dialog| is the window a message about an integer belongs to.
  DataExchange(QWidget& dialog, bool saving) : dialog_(dialog), saving_(saving) {}

  bool Saving() const { return saving_; }
  // Whether a read stopped at an integer edit; every binding after that
  // does nothing.
  bool Stopped() const { return stopped_; }

  void Text(QLineEdit& edit, int& value);
  void Text(QLineEdit& edit, std::wstring& value);
  // Reading gives the index of the checked button of the group, -1 when
  // none is; writing checks the button of |index| and unchecks the others
  // (all of them for an index that has no button).
  void Radio(QButtonGroup& group, int& index);
  // Writing checks the box when |checked| is true and unchecks it
  // otherwise; reading gives whether it is checked.
  void Check(QCheckBox& box, bool& checked);

private:
  QWidget& dialog_;
  bool saving_;
  bool stopped_ = false;
};

} // namespace ui
