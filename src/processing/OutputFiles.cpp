#include "processing/OutputFiles.h"

#include <string_view>
#include <utility>

namespace processing {

void FileOpener::ReportFailure(const std::wstring&, const std::wstring&) {}
void FileOpener::RemoveInterruptedSaves(const std::wstring&) {}

namespace {

constexpr std::wstring_view CsvSuffix = L".csv";
constexpr std::wstring_view LogSuffix = L".log";

std::wstring WithSuffix(const std::wstring& outputPath, std::wstring_view suffix) {
  std::wstring path;
  path.reserve(outputPath.size() + suffix.size());
  path.append(outputPath).append(suffix);
  return path;
}

// Opens |path| and writes |text| to it. A file that cannot be opened or
// written is reported and skipped; a failed write is closed at once, which
// leaves a Replace file as it was.
std::unique_ptr<TextSink> OpenAndWrite(FileOpener& files, const std::wstring& path, OpenMode mode,
                                       const std::wstring& text) {
  std::wstring error;
  std::unique_ptr<TextSink> sink = files.Open(path, mode, error);
  if (sink == nullptr) {
    files.ReportFailure(path, error);
    return nullptr;
  }
  if (!sink->Write(text)) {
    files.ReportFailure(path, sink->ErrorText());
    sink->Close();
    return nullptr;
  }
  return sink;
}

// The path is put together only for a report: closing is the usual case.
void CloseAndReport(FileOpener* files, const std::wstring& outputPath, std::wstring_view suffix,
                    std::unique_ptr<TextSink> sink) {
  if (sink != nullptr && !sink->Close() && files != nullptr)
    files->ReportFailure(WithSuffix(outputPath, suffix), sink->ErrorText());
}

} // namespace

void AppendLogLine(FileOpener& files, const std::wstring& outputPath, const std::wstring& line) {
  CloseAndReport(&files, outputPath, LogSuffix,
                 OpenAndWrite(files, WithSuffix(outputPath, LogSuffix), OpenMode::Append, line));
}

void RemoveInterruptedSaves(FileOpener& files, const std::wstring& outputPath) {
  files.RemoveInterruptedSaves(outputPath);
  files.RemoveInterruptedSaves(WithSuffix(outputPath, CsvSuffix));
}

PendingOutputs::PendingOutputs(FileOpener* files, std::wstring outputPath, std::unique_ptr<TextSink> json,
                               std::unique_ptr<TextSink> csv)
    : files_(files), outputPath_(std::move(outputPath)), json_(std::move(json)), csv_(std::move(csv)) {}

PendingOutputs::PendingOutputs(PendingOutputs&& other) noexcept
    : files_(std::exchange(other.files_, nullptr)),
      outputPath_(std::move(other.outputPath_)),
      json_(std::move(other.json_)),
      csv_(std::move(other.csv_)) {}

PendingOutputs& PendingOutputs::operator=(PendingOutputs&& other) noexcept {
  if (this != &other) {
    try {
      Close();
    } catch (...) {
      // A sink that throws while closing must not take the program down.
    }
    files_ = std::exchange(other.files_, nullptr);
    outputPath_ = std::move(other.outputPath_);
    json_ = std::move(other.json_);
    csv_ = std::move(other.csv_);
  }
  return *this;
}

PendingOutputs::~PendingOutputs() {
  try {
    Close();
  } catch (...) {
    // As in the move assignment: closing is best effort here.
  }
}

void PendingOutputs::Close() {
  // The CSV file first, then the JSON file.
  if (csv_ != nullptr)
    CloseAndReport(files_, outputPath_, CsvSuffix, std::move(csv_));
  if (json_ != nullptr)
    CloseAndReport(files_, outputPath_, {}, std::move(json_));
}

PendingOutputs WriteOutputFiles(FileOpener& files, const std::wstring& outputPath, bool saveLog,
                                const std::wstring& json, const std::wstring& csv) {
  std::unique_ptr<TextSink> jsonFile = OpenAndWrite(files, outputPath, OpenMode::Replace, json);
  std::unique_ptr<TextSink> csvFile =
      OpenAndWrite(files, WithSuffix(outputPath, CsvSuffix), OpenMode::Replace, csv);
  if (saveLog) {
    constexpr std::wstring_view LogPrefix = L"JSON: ";
    std::wstring line;
    line.reserve(LogPrefix.size() + json.size() + 1);
    line.append(LogPrefix).append(json).push_back(L'\n');
    AppendLogLine(files, outputPath, line);
  }
  return PendingOutputs(&files, outputPath, std::move(jsonFile), std::move(csvFile));
}

} // namespace processing
