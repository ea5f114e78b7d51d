#pragma once
// The lines of one of the dialog's two lists (RawList, ParsedList), as a
// model its QListView shows. The lines stay sorted as the list box keeps
// them: case-insensitive order, lines that differ only in case in a fixed
// (case-sensitive) order among themselves; an added line takes its sorted
// place. The model reports only what changed, so the view repaints and lays
// out only that.

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace ui {

// The order of the lists' lines.
bool LineLess(const QString& a, const QString& b);

// |lines| as Qt's strings, for LineList::setStringList.
QStringList ToStringList(const std::vector<std::wstring>& lines);

class LineList final : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The line's text for Qt::DisplayRole; nothing for a row that does not
  // exist or another role.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The lines in their order.
  const QStringList& stringList() const { return lines_; }
  // Replaces the lines with |lines|, sorted (an empty list empties it).
  // Where the number of lines stays, only the rows whose text changed are
  // reported (a station sends the same names every time); otherwise the
  // model is reset.
  void setStringList(QStringList lines);
  // Inserts |line| at its sorted row, before any equal line, and returns
  // its index.
  QModelIndex insertSorted(QString line);

private:
  QStringList lines_;
};

} // namespace ui
