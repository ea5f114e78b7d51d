#include "platform/ListBox.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QPointer>

#include <algorithm>
#include <cstring>

#include "platform/QtStrings.h"

namespace platform {
namespace {

// Case-insensitive order; lines that differ only in case keep a fixed
// (case-sensitive) order among themselves.
//
// A station's requests share a long start ("GET /weatherstation/...?ID=..."),
// and folding the case of that start again for every comparison made up most
// of the cost of adding a line. Characters that are the same compare equal in
// either order, so only the rest, from the first difference on, is compared;
// the cut never falls inside a surrogate pair, whose halves fold together.
bool LineLess(const QString& a, const QString& b) {
  const qsizetype shorter = std::min(a.size(), b.size());
  const QChar* pa = a.constData();
  const QChar* pb = b.constData();
  // Whole runs first (a byte compare is many times quicker than a loop over
  // characters), then the characters of the run where they part.
  constexpr qsizetype Run = 32;
  qsizetype same = 0;
  while (same + Run <= shorter && std::memcmp(pa + same, pb + same, Run * sizeof(QChar)) == 0)
    same += Run;
  same = std::mismatch(pa + same, pa + shorter, pb + same).first - pa;
  if (same > 0 && pa[same - 1].isHighSurrogate())
    --same;
  const QStringView restA = QStringView(a).sliced(same);
  const QStringView restB = QStringView(b).sliced(same);
  const int c = restA.compare(restB, Qt::CaseInsensitive);
  if (c != 0)
    return c < 0;
  return restA.compare(restB, Qt::CaseSensitive) < 0;
}

// Used by sorted list widgets when they place an added item.
class ListBoxItem final : public QListWidgetItem {
public:
  explicit ListBoxItem(const QString& text) : QListWidgetItem(text) {}
  bool operator<(const QListWidgetItem& other) const override { return LineLess(text(), other.text()); }
};

} // namespace

struct ListBox::Impl {
  QPointer<QListWidget> list; // null until attached, or once the window is gone
  // The last lines SetContent was given, and the same lines as the list
  // holds them (converted, sorted if the list sorts): a station sends the
  // same names every time, often with the same values.
  std::vector<std::wstring> lastLines;
  QStringList lastTarget;
  bool lastSorted = false;
};

ListBox::ListBox() : impl_(std::make_unique<Impl>()) {}

ListBox::~ListBox() = default;

bool ListBox::IsAttached() const { return !impl_->list.isNull(); }

int ListBox::GetCount() const { return impl_->list ? impl_->list->count() : 0; }

void ListBox::ResetContent() {
  if (impl_->list)
    impl_->list->clear();
}

int ListBox::AddString(const std::wstring& text) {
  QListWidget* list = impl_->list;
  if (!list)
    return -1;
  auto* item = new ListBoxItem(ToQString(text));
  list->addItem(item); // a sorting list widget inserts it at its sorted place
  return list->row(item);
}

std::wstring ListBox::GetText(int index) const {
  if (!impl_->list)
    return {};
  const QListWidgetItem* item = impl_->list->item(index);
  return item ? item->text().toStdWString() : std::wstring();
}

void ListBox::SetContent(const std::vector<std::wstring>& lines) {
  QListWidget* list = impl_->list;
  if (!list)
    return;
  // The lines as the list would hold them after adding them one by one.
  const bool sorted = list->isSortingEnabled();
  if (lines != impl_->lastLines || sorted != impl_->lastSorted) {
    QStringList converted;
    converted.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::wstring& line : lines)
      converted.append(ToQString(line));
    if (sorted)
      std::stable_sort(converted.begin(), converted.end(), LineLess);
    impl_->lastLines = lines;
    impl_->lastTarget = std::move(converted);
    impl_->lastSorted = sorted;
  }
  // Only ever compared with the list itself, so a list changed some other
  // way since is still brought back to these lines.
  const QStringList& target = impl_->lastTarget;

  if (list->count() == target.size()) {
    // Same number of lines: change only those that differ, in place. In a
    // sorted list an item whose text changes is moved to its sorted place,
    // so that is done only where the new text sorts strictly between its
    // neighbours (the one before already holds its new text); the item then
    // stays where it is. Anything else is rebuilt below.
    bool inPlace = true;
    bool changed = false;
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* item = list->item(i);
      const QString& text = target[i];
      if (item->text() == text)
        continue;
      changed = true;
      if (sorted && ((i > 0 && !LineLess(list->item(i - 1)->text(), text)) ||
                     (i + 1 < list->count() && !LineLess(text, list->item(i + 1)->text())))) {
        inPlace = false;
        break;
      }
      item->setText(text);
    }
    if (inPlace && !changed)
      return;
    if (inPlace && list->count() == target.size()) {
      bool same = true;
      for (int i = 0; i < list->count() && same; ++i)
        same = list->item(i)->text() == target[i];
      if (same)
        return;
    }
  }
  list->clear();
  for (const QString& text : target)
    list->addItem(new ListBoxItem(text));
}

void ListBox::Attach(void* nativeControl) { impl_->list = static_cast<QListWidget*>(nativeControl); }

} // namespace platform
