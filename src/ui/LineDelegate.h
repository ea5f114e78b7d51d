#pragma once
// How the lists draw their lines: as Qt's standard item delegate does, but
// a line's size is measured once per text. A list view lays itself out
// again after every added line and asks for a line's size each time, and
// measuring a station's raw request (a few hundred characters, over several
// lines) means shaping all of its text; the lines a station sends are much
// the same from one upload to the next.

#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

namespace ui {

class LineDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  static constexpr qsizetype MaxKept = 64; // more than the lines a list holds
  mutable QFont font_;                     // the font the sizes were measured in
  mutable QHash<QString, QSize> sizes_;
};

} // namespace ui
