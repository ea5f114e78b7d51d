#pragma once
// A list box control object. It stands for a control of a dialog once the
// data exchange has attached it; until then every call is harmless and the
// list reads as empty. Sorted list boxes keep their lines in
// case-insensitive order; an added line takes its sorted place.

#include <memory>
#include <string>
#include <vector>

namespace platform {

class ListBox {
public:
  ListBox();
  ~ListBox();
  ListBox(const ListBox&) = delete;
  ListBox& operator=(const ListBox&) = delete;

  bool IsAttached() const;
  int GetCount() const;
  void ResetContent();
  // Returns the index the line ended up at, or -1 when not attached.
  int AddString(const std::wstring& text);
  std::wstring GetText(int index) const;
  // Replaces every line by |lines| (added in this order, so a sorted list
  // sorts them): the same as ResetContent and one AddString per line, but
  // lines that stay as they were are not touched, so the control neither
  // lays out nor repaints a list that did not change.
  void SetContent(const std::vector<std::wstring>& lines);

private:
  friend class DataExchange;
  void Attach(void* nativeControl);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
