/*
 * Lets the user pick a file through Qt's own dialog and returns its absolute path with native
 * separators. The options prime the dialog, exec then blocks in a nested event loop, and the
 * selection is copied out before the dialog is deleted.
 */
#include "platform/FileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace platform {

std::optional<std::wstring> ChooseFileToOpen(const FileOpenOptions& options) {
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent)
    parent = QApplication::activeWindow();
  // Qt's own dialog, the same on every desktop (and drivable by tests).
  QPointer<QFileDialog> dialog = new QFileDialog(parent);
  dialog->setObjectName(QStringLiteral("fileDialog"));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(options.acceptNewFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt's dialog has no read-only check box to hide.
  QString suffix = QString::fromStdWString(options.defaultExtension);
  // Leading dots go, so both ".json" and "json" give the suffix "json".
  while (suffix.startsWith(QLatin1Char('.')))
    suffix.remove(0, 1);
  dialog->setDefaultSuffix(suffix);

  const QString initial = QDir::fromNativeSeparators(QString::fromStdWString(options.initialPath));
  if (!initial.isEmpty()) {
    const QFileInfo info(initial);
    // A folder that no longer exists is skipped, but the file name is still preselected.
    if (QDir(info.absolutePath()).exists())
      dialog->setDirectory(info.absolutePath());
    if (!info.fileName().isEmpty())
      dialog->selectFile(info.fileName());
  }

  const int outcome = dialog->exec();
  // The nested loop may destroy the parent and this dialog with it; the QPointer is then null and
  // the call counts as cancelled.
  if (!dialog)
    return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  delete dialog.data();
  if (outcome != QDialog::Accepted || files.isEmpty())
    return std::nullopt;
  return QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath()).toStdWString();
}

} // namespace platform
