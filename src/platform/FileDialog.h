#pragma once
// The file-open dialog: modal, with a nested event loop like message boxes.

#include <optional>
#include <string>

namespace platform {

struct FileOpenOptions {
  std::wstring initialPath;      // initial folder and file name
  std::wstring defaultExtension; // added to a name given without one ("json")
  bool acceptNewFile = true;     // a name that does not exist yet is fine
};

// Returns the full path of the chosen file, or nothing when cancelled.
std::optional<std::wstring> ChooseFileToOpen(const FileOpenOptions& options);

} // namespace platform
