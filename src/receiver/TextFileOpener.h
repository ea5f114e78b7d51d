#pragma once
// The output and log files of the processing layer, as real 8-bit text
// files of the platform layer. Every file that cannot be opened or written
// is skipped, as the receiver promises, and named on standard error so a user
// can find out why a file is not updated.

#include "processing/OutputFiles.h"

namespace receiver {

class TextFileOpener : public processing::FileOpener {
public:
  std::unique_ptr<processing::TextSink> Open(const std::wstring& path, processing::OpenMode mode,
                                             std::wstring& error) override;
  void ReportFailure(const std::wstring& path, const std::wstring& why) override;
  void RemoveInterruptedSaves(const std::wstring& path) override;
};

} // namespace receiver
