#include "ui/LineList.h"

#include <algorithm>
#include <cstring>

#include "platform/QtStrings.h"

namespace ui {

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

QStringList ToStringList(const std::vector<std::wstring>& lines) {
  QStringList strings;
  strings.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::wstring& line : lines)
    strings.append(platform::ToQString(line));
  return strings;
}

QModelIndex LineList::insertSorted(QString line) {
  const auto at = std::lower_bound(lines_.cbegin(), lines_.cend(), line, LineLess);
  const int row = static_cast<int>(at - lines_.cbegin());
  beginInsertRows(QModelIndex(), row, row);
  lines_.insert(row, std::move(line));
  endInsertRows();
  return index(row);
}

void LineList::setStringList(QStringList lines) {
  std::stable_sort(lines.begin(), lines.end(), LineLess);
  if (lines.size() != lines_.size()) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
    return;
  }
  for (qsizetype row = 0; row < lines.size(); ++row) {
    if (lines[row] == lines_[row])
      continue;
    lines_[row] = std::move(lines[row]);
    const QModelIndex changed = index(static_cast<int>(row));
    emit dataChanged(changed, changed, {Qt::DisplayRole});
  }
}

int LineList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LineList::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= lines_.size())
    return {};
  return lines_[index.row()];
}

} // namespace ui
