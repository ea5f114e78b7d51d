// The text conversions and the text file's own work for one upload's three
// writes. The file system behind the text files takes every write and
// syncs nothing, so the figures are the conversions, the path handling and
// the encoding, not the device.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "processing/TextCodec.h"

#include "StationRequest.h"

namespace {

// The JSON document of the station's upload, about 900 characters, one of them
// outside Latin-1 so the replacement is part of the work.
std::wstring JsonLikeText() {
  std::wstring text = L"{ ";
  while (text.size() < 900)
    text += L" \"outsideTemp\" : \"71.6\", \"windSpeed\" : \"3.4\", \"status\" : \"updateraw\",";
  text += L" \"x\" : \"\u20AC\", }";
  return text;
}

void BM_WidenLatin1(benchmark::State& state) {
  for (auto _ : state) {
    auto text = processing::WidenLatin1(bench::StationRequest);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WidenLatin1);

void BM_NarrowLatin1(benchmark::State& state) {
  const std::wstring text = JsonLikeText();
  for (auto _ : state) {
    auto bytes = processing::NarrowLatin1(text);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_NarrowLatin1);

// Takes everything, keeps nothing.
class NullFileSystem : public platform::FileSystem {
public:
  int CreateNew(const std::string&, int& fd) override { return fd = FakeFd, 0; }
  int OpenAppend(const std::string&, int& fd) override { return fd = FakeFd, 0; }
  int Write(int, const char* data, std::size_t size, std::size_t& written) override {
    benchmark::DoNotOptimize(data);
    written = size;
    return 0;
  }
  int Sync(int) override { return 0; }
  int Close(int) override { return 0; }
  int Rename(const std::string&, const std::string&) override { return 0; }
  int Remove(const std::string&) override { return 0; }
  int Truncate(int, std::int64_t) override { return 0; }
  int Size(int, std::int64_t& size) override { return size = 0, 0; }

private:
  static constexpr int FakeFd = 1 << 20; // no descriptor of ours
};

// The JSON file, the CSV file and the log line of one upload, as the
// output stage opens, writes and closes them.
void BM_TextFileUploadWrites(benchmark::State& state) {
  NullFileSystem fs;
  platform::ScopedFileSystemForTesting scoped(fs);
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vantrel-bench-none-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::wstring json = (folder / "ws1001.json").wstring();
  const std::wstring csv = json + L".csv";
  const std::wstring log = json + L".log";
  const std::wstring document = JsonLikeText();
  const std::wstring line = L"1, 2024, 05, 17, 14, 03, 09, 3.4, 5.8, 225, 11, 45, 13, 71.6, 29.92, 16, 17, "
                            L"0.00, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 71.6, 30, 31, 32, 33, 34, 35, "
                            L"36, 37, 38, 39, 40, 41, \n";
  const std::wstring logLine = L"JSON: " + document + L"\n";
  for (auto _ : state) {
    platform::TextFile jsonFile;
    platform::TextFile csvFile;
    benchmark::DoNotOptimize(jsonFile.Open(json, platform::TextFile::Mode::Replace));
    benchmark::DoNotOptimize(jsonFile.WriteString(document));
    benchmark::DoNotOptimize(csvFile.Open(csv, platform::TextFile::Mode::Replace));
    benchmark::DoNotOptimize(csvFile.WriteString(line));
    {
      platform::TextFile logFile;
      benchmark::DoNotOptimize(logFile.Open(log, platform::TextFile::Mode::Append));
      benchmark::DoNotOptimize(logFile.WriteString(logLine));
      benchmark::DoNotOptimize(logFile.Close());
    }
    benchmark::DoNotOptimize(csvFile.Close());
    benchmark::DoNotOptimize(jsonFile.Close());
  }
}
BENCHMARK(BM_TextFileUploadWrites);

} // namespace
