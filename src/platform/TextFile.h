#pragma once
// 8-bit text files in text mode: each character is written as one byte
// (characters above 0xFF become '?'), each line feed as CR LF, no BOM.
//
// Replace mode writes a whole new content: the text goes to a temporary file
// in the same folder that is renamed over the target on Close, so a program
// reading the file only ever sees a complete document. If opening, writing or
// the rename fails, the old file stays as it was and no temporary file is
// left behind.
//
// Append mode opens the file for writing at its end, creating it if missing
// and keeping its content.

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
