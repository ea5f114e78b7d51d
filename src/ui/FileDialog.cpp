#include "ui/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace ui {
namespace {

struct NextAnswer {
  bool set = false;
  std::optional<QString> answer;
};

NextAnswer& Next() {
  static NextAnswer next;
  return next;
}

} // namespace

void FileDialog::SetNextAnswerForTesting(std::optional<QString> answer) {
  NextAnswer& next = Next();
  next.set = true;
  next.answer = std::move(answer);
}

std::optional<QString> FileDialog::ChooseFileToOpen(QWidget* parent, const FileOpenOptions& options) {
  if (NextAnswer& next = Next(); next.set) {
    next.set = false;
    std::optional<QString> answer;
    answer.swap(next.answer);
    return answer;
  }
  QPointer<QFileDialog> dialog = new QFileDialog(parent);
  dialog->setObjectName(QStringLiteral("fileDialog"));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(options.acceptNewFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt's dialog has no read-only check box to hide.
  QString suffix = options.defaultExtension;
  while (suffix.startsWith(QLatin1Char('.')))
    suffix.remove(0, 1);
  dialog->setDefaultSuffix(suffix);

  const QString initial = QDir::fromNativeSeparators(options.initialPath);
  if (!initial.isEmpty()) {
    const QFileInfo info(initial);
    if (QDir(info.absolutePath()).exists())
      dialog->setDirectory(info.absolutePath());
    if (!info.fileName().isEmpty())
      dialog->selectFile(info.fileName());
  }

  const int outcome = dialog->exec();
  if (!dialog)
    return std::nullopt; // went with its parent
  const QStringList files = dialog->selectedFiles();
  delete dialog.data();
  if (outcome != QDialog::Accepted || files.isEmpty())
    return std::nullopt;
  return QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath());
}

} // namespace ui
