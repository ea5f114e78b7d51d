#include "platform/ListBox.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QPointer>

namespace platform {
namespace {

// Case-insensitive order; lines that differ only in case keep a fixed
// (case-sensitive) order among themselves. Used by sorted list widgets when
// they place an added item.
class ListBoxItem final : public QListWidgetItem {
public:
  explicit ListBoxItem(const QString& text) : QListWidgetItem(text) {}
  bool operator<(const QListWidgetItem& other) const override {
    const QString a = text();
    const QString b = other.text();
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c != 0)
      return c < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
  }
};

} // namespace

struct ListBox::Impl {
  QPointer<QListWidget> list; // null until attached, or once the window is gone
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
  auto* item = new ListBoxItem(QString::fromStdWString(text));
  list->addItem(item); // a sorting list widget inserts it at its sorted place
  return list->row(item);
}

std::wstring ListBox::GetText(int index) const {
  if (!impl_->list)
    return {};
  const QListWidgetItem* item = impl_->list->item(index);
  return item ? item->text().toStdWString() : std::wstring();
}

void ListBox::Attach(void* nativeControl) { impl_->list = static_cast<QListWidget*>(nativeControl); }

} // namespace platform
