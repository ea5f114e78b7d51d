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

class LineList final : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

  // The list box's operations, by their names.
  int GetCount() const { return static_cast<int>(lines_.size()); }
  void ResetContent();
  // Returns the row the line went to.
  int AddString(const std::wstring& text);
  // Empty for a row that does not exist.
  std::wstring GetText(int row) const;
  // The same as ResetContent and one AddString per line. Where the list
  // keeps its number of lines, only the rows whose text changed are
  // reported (a station sends the same names every time).
  void SetContent(const std::vector<std::wstring>& lines);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
  QStringList lines_;
};

} // namespace ui
