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

void LineList::ResetContent() {
  if (lines_.isEmpty())
    return;
  beginResetModel();
  lines_.clear();
  endResetModel();
}

int LineList::AddString(const std::wstring& text) {
  QString line = platform::ToQString(text);
  // Before an equal line, as a list box places it.
  const auto at = std::lower_bound(lines_.cbegin(), lines_.cend(), line, LineLess);
  const int row = static_cast<int>(at - lines_.cbegin());
  beginInsertRows(QModelIndex(), row, row);
  lines_.insert(row, std::move(line));
  endInsertRows();
  return row;
}

std::wstring LineList::GetText(int row) const {
  if (row < 0 || row >= lines_.size())
    return {};
  return lines_[row].toStdWString();
}

void LineList::SetContent(const std::vector<std::wstring>& lines) {
  QStringList sorted;
  sorted.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::wstring& line : lines)
    sorted.append(platform::ToQString(line));
  std::stable_sort(sorted.begin(), sorted.end(), LineLess);
  if (sorted.size() != lines_.size()) {
    beginResetModel();
    lines_ = std::move(sorted);
    endResetModel();
    return;
  }
  for (qsizetype row = 0; row < sorted.size(); ++row) {
    if (sorted[row] == lines_[row])
      continue;
    lines_[row] = std::move(sorted[row]);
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
