#pragma once
// The file-open dialog of "File Path": Qt's own dialog (the same on every
// desktop), modal, with a nested event loop like the message boxes.

#include <QString>

#include <optional>

class QWidget;

namespace ui {

struct FileOpenOptions {
  QString initialPath;      // initial folder and file name
  QString defaultExtension; // added to a name given without one ("json")
  bool acceptNewFile = true; // a name that does not exist yet is fine
};

class FileDialog {
public:
  // The full path of the chosen file (native separators), or nothing when
  // cancelled.
  static std::optional<QString> ChooseFileToOpen(QWidget* parent, const FileOpenOptions& options);

  // Test seam: the next ChooseFileToOpen shows no dialog and returns
  // |answer| (a path, or nothing for a cancel), once.
  static void SetNextAnswerForTesting(std::optional<QString> answer);
};

} // namespace ui
