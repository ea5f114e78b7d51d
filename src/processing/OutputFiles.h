#pragma once
// Writing the output files through a small file interface, so the logic
// can be tested in memory and the real files come from the platform layer.

#include <memory>
#include <string>

namespace processing {

enum class OpenMode {
  Replace, // the whole content is replaced when the file is closed
  Append,  // created when missing, existing content kept, writes at the end
};

class TextSink {
public:
  virtual ~TextSink() = default;
  // False when the text could not be written; ErrorText then says why.
  virtual bool Write(const std::wstring& text) = 0;
  // Finishes the file. For Replace, this is when the new content appears;
  // after a failed Write the earlier content stays and Close returns false.
  virtual bool Close() = 0;
  virtual std::wstring ErrorText() const = 0;
};

class FileOpener {
public:
  virtual ~FileOpener() = default;
  // Null when the file cannot be opened; |error| then says why.
  virtual std::unique_ptr<TextSink> Open(const std::wstring& path, OpenMode mode,
                                         std::wstring& error) = 0;
  // Told about every file that could not be opened or written. The default
  // says nothing.
  virtual void ReportFailure(const std::wstring& path, const std::wstring& why);
  // Removes what an interrupted replace of |path| left beside it (a kill
  // between writing the new content and putting it in place). The default
  // has nothing to remove.
  virtual void RemoveInterruptedSaves(const std::wstring& path);
};

// At start: clears the leftovers of interrupted saves of the JSON and CSV
// files of |outputPath|. The log is only ever appended to and has none.
void RemoveInterruptedSaves(FileOpener& files, const std::wstring& outputPath);

// Appends |line| (which ends with its own "\n") to OutputPath + ".log":
// open, write, close at once. A log that cannot be opened is skipped.
void AppendLogLine(FileOpener& files, const std::wstring& outputPath, const std::wstring& line);

// The JSON and CSV files of one upload, written but not yet closed. Close
// finishes the CSV file first, then the JSON file; the destructor closes
// whatever is still open.
class PendingOutputs {
public:
  PendingOutputs() = default;
  PendingOutputs(FileOpener* files, std::wstring outputPath, std::unique_ptr<TextSink> json,
                 std::unique_ptr<TextSink> csv);
  PendingOutputs(PendingOutputs&&) noexcept;
  PendingOutputs& operator=(PendingOutputs&&) noexcept;
  ~PendingOutputs();
  void Close();

private:
  FileOpener* files_ = nullptr;
  std::wstring outputPath_;
  std::unique_ptr<TextSink> json_;
  std::unique_ptr<TextSink> csv_;
};

// Writes |json| to |outputPath| and |csv| to |outputPath| + ".csv" (both
// left open in the result), then, when |saveLog|, appends "JSON: " + json +
// "\n" to the log. A file that cannot be opened is skipped; the others are
// still written. Every failed open, write or close is told to
// FileOpener::ReportFailure; a file whose write failed is closed at once
// and is not part of the result.
PendingOutputs WriteOutputFiles(FileOpener& files, const std::wstring& outputPath, bool saveLog,
                                const std::wstring& json, const std::wstring& csv);

} // namespace processing
