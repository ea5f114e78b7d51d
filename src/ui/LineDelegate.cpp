#include "ui/LineDelegate.h"

namespace ui {

QSize LineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  if (option.font != font_ || sizes_.size() >= MaxKept) {
    sizes_.clear();
    font_ = option.font;
  }
  if (const auto it = sizes_.constFind(text); it != sizes_.constEnd())
    return *it;
  const QSize size = QStyledItemDelegate::sizeHint(option, index);
  sizes_.insert(text, size);
  return size;
}

} // namespace ui
