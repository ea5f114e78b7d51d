// Stages 2 and 3 for one ordinary upload: the output record, the two
// documents, and the three file writes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "processing/OutputDocuments.h"
#include "processing/OutputFiles.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"

namespace {

const std::wstring WorkedExample =
    L"GET /weatherstation/updateweatherstation.php?tempf=70.5&humidity=50&windspeedmph=3.4&winddir=180"
    L"&baromin=29.92&indoortempf=72.0&indoorhumidity=40&windchillf=-9999&action=updateraw HTTP/1.1\r\n"
    L"Host: 192.168.1.2\r\n\r\n";

const std::int64_t UploadTime = 1715947389;

processing::RawReadings Readings() {
  return processing::ParseUpload(WorkedExample).readings;
}

void BM_BuildOutputRecord(benchmark::State& state) {
  const auto readings = Readings();
  for (auto _ : state) {
    auto record = processing::BuildOutputRecord(readings, UploadTime);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_BuildOutputRecord);

void BM_BuildCsvAndJson(benchmark::State& state) {
  const auto readings = Readings();
  const auto record = processing::BuildOutputRecord(readings, UploadTime);
  for (auto _ : state) {
    auto csv = processing::BuildCsvRecord(readings, UploadTime);
    auto json = processing::BuildJsonDocument(record);
    benchmark::DoNotOptimize(csv);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_BuildCsvAndJson);

// Keeps each file's text in memory, as a lower bound for the file stage.
class MemoryOpener : public processing::FileOpener {
public:
  std::unique_ptr<processing::TextSink> Open(const std::wstring&, processing::OpenMode, std::wstring&) override {
    return std::make_unique<Sink>();
  }

private:
  class Sink : public processing::TextSink {
  public:
    bool Write(const std::wstring& text) override {
      text_ += text;
      return true;
    }
    bool Close() override {
      benchmark::DoNotOptimize(text_.data());
      return true;
    }
    std::wstring ErrorText() const override { return {}; }

  private:
    std::wstring text_;
  };
};

// Real files through std::ofstream: one byte per character, LF as CR LF.
class StreamOpener : public processing::FileOpener {
public:
  std::unique_ptr<processing::TextSink> Open(const std::wstring& path, processing::OpenMode mode,
                                             std::wstring& error) override {
    auto sink = std::make_unique<Sink>(std::filesystem::path(path), mode);
    if (!sink->IsOpen()) {
      error = L"cannot open";
      return nullptr;
    }
    return sink;
  }

private:
  class Sink : public processing::TextSink {
  public:
    Sink(const std::filesystem::path& path, processing::OpenMode mode)
        : out_(path, std::ios::binary | (mode == processing::OpenMode::Append ? std::ios::app : std::ios::trunc)) {}
    bool IsOpen() const { return out_.is_open(); }
    bool Write(const std::wstring& text) override {
      std::string bytes;
      bytes.reserve(text.size() + 8);
      for (const wchar_t c : text) {
        if (c == L'\n')
          bytes += "\r\n";
        else
          bytes.push_back(c > 0xFF ? '?' : static_cast<char>(c));
      }
      out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return static_cast<bool>(out_);
    }
    bool Close() override {
      out_.close();
      return static_cast<bool>(out_);
    }
    std::wstring ErrorText() const override { return L"write failed"; }

  private:
    std::ofstream out_;
  };
};

void WriteFiles(benchmark::State& state, processing::FileOpener& files, const std::wstring& outputPath) {
  const auto readings = Readings();
  const auto record = processing::BuildOutputRecord(readings, UploadTime);
  const auto csv = processing::BuildCsvRecord(readings, UploadTime);
  const auto json = processing::BuildJsonDocument(record);
  for (auto _ : state)
    processing::WriteOutputFiles(files, outputPath, true, json, csv).Close();
}

void BM_WriteOutputFilesInMemory(benchmark::State& state) {
  MemoryOpener files;
  WriteFiles(state, files, L"/memory/ws1001.json");
}
BENCHMARK(BM_WriteOutputFilesInMemory);

void BM_WriteOutputFilesOnDisk(benchmark::State& state) {
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path(error) /
                      ("vantrel-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  if (error || !std::filesystem::create_directories(folder, error)) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  StreamOpener files;
  WriteFiles(state, files, (folder / "ws1001.json").wstring());
  std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_WriteOutputFilesOnDisk);

} // namespace
