#pragma once
// 8-bit text files in text mode: each character is written as one byte
// (characters above 0xFF become '?'), each line feed as CR LF, no BOM.
//
// Replace mode writes a whole new content: the text goes to a temporary file
// beside the target, named <file name>.vantrel-XXXXXX, that is synced to the
// device and renamed over the target on Close, so a program reading the file
// only ever sees a complete document, also after a crash or a power cut. If
// any step fails (open, a write or a short write, sync, close, rename), the
// temporary file is removed at once and the old file stays byte for byte.
// A process killed between the temporary file's creation and its rename
// leaves it behind; RemoveInterruptedSaves clears those at the next start.
// The file a rename replaces is freed a moment later: on the event loop's
// next turn, or at the next Open if that comes first.
//
// Append mode opens the file for writing at its end, creating it if missing
// and keeping its content. Each WriteString is one record: a record that
// cannot be written whole is cut back, so the file ends where it ended
// before it.
//
// Every step's result is checked on the system call itself (there is no
// buffer between WriteString and the system), and the steps go through
// platform::FileSystem so tests can make any of them fail.

#include <memory>
#include <string>

namespace platform {

class TextFile {
public:
  enum class Mode { Replace, Append };

  TextFile();
  ~TextFile(); // closes (and for Replace commits) an open file
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool Open(const std::wstring& path, Mode mode);
  bool IsOpen() const;
  bool WriteString(const std::wstring& text);
  // Returns false when any write or the final replace failed.
  bool Close();
  // Why the last operation failed, for messages: the path, ": " and the
  // reason.
  std::wstring ErrorText() const;

  // Removes the temporary files an interrupted Replace of |path| left in its
  // folder: exactly the names Replace makes for |path|, regular files only.
  // Returns how many were removed.
  static int RemoveInterruptedSaves(const std::wstring& path);
  // The part of a temporary file's name that follows the target's name.
  static constexpr const char* TemporaryInfix = ".vantrel-";

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Folders for the files. FolderExists is true for an existing folder only.
// CreateFolder makes one folder whose parent exists (no parents are made);
// on failure |error| gets the reason.
bool FolderExists(const std::wstring& path);
bool CreateFolder(const std::wstring& path, std::wstring& error);

} // namespace platform
