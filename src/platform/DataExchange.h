#pragma once
// The link between dialog fields and their controls, one call per binding,
// in the order the dialog's DoDataExchange makes them.
//
// Integer edits: writing uses "%d"; reading accepts optional blanks around
// an optional sign and decimal digits that fit a signed 32-bit integer.
// Anything else stops the read at that binding: a modal message asks for an
// integer (unless such a message is already open: it is never stacked), the
// focus goes to that edit, and UpdateData returns false. Bindings after it
// are not exchanged.

#include <string>

namespace platform {

class Dialog;
class ListBox;

class DataExchange {
public:
  DataExchange(Dialog& dialog, bool saving);

  void Control(int id, ListBox& listBox);
  void Text(int id, int& value);
  void Text(int id, std::wstring& value);
  // Radio group starting at |firstId|: the group runs over the following
  // radio buttons in template order up to the next control that starts a
  // group or is no radio button. Reading gives -1 when none is checked.
  void Radio(int firstId, int& index);
  void Check(int id, int& value);

private:
  Dialog& dialog_;
  bool saving_;
};

} // namespace platform
