#include "receiver/TextFileOpener.h"

#include "platform/Console.h"
#include "platform/FailureCounts.h"
#include "platform/TextFile.h"
#include "res/Strings.h"

namespace receiver {
namespace {

class TextFileSink : public processing::TextSink {
public:
  bool Open(const std::wstring& path, processing::OpenMode mode) {
    return file_.Open(path, mode == processing::OpenMode::Replace ? platform::TextFile::Mode::Replace
                                                                  : platform::TextFile::Mode::Append);
  }
  bool Write(const std::wstring& text) override { return file_.WriteString(text); }
  bool Close() override { return file_.Close(); }
  std::wstring ErrorText() const override { return file_.ErrorText(); }

private:
  platform::TextFile file_;
};

} // namespace

std::unique_ptr<processing::TextSink> TextFileOpener::Open(const std::wstring& path, processing::OpenMode mode,
                                                           std::wstring& error) {
  auto sink = std::make_unique<TextFileSink>();
  if (!sink->Open(path, mode)) {
    error = sink->ErrorText();
    return nullptr;
  }
  return sink;
}

void TextFileOpener::ReportFailure(const std::wstring& path, const std::wstring& why) {
  platform::CountFileWriteFailure();
  // The text file's reasons name the file already ("path: reason").
  platform::PrintError(res::CannotWriteLine + (why.empty() ? path : why));
}

void TextFileOpener::RemoveInterruptedSaves(const std::wstring& path) {
  platform::TextFile::RemoveInterruptedSaves(path);
}

} // namespace receiver
