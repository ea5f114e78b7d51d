// The log written and read back: one to three station requests go through
// what the receiver does with "Save Log." on (the masked request as a "RAW
// received: " record, the JSON document as a "JSON: " record, written as the
// platform's text files write: LF as CR LF, a character beyond one byte as
// '?'), and the log importer must give back, for each, one readable upload
// with the time, the station and the readings the history recorder keeps
// for it when it arrives.
//
// Requests in the Weather Underground form (a GET, or any bytes a station
// might send); a gateway's POST in Ecowitt form goes through the receiver's
// Ecowitt reading, which this model of the receiver does not follow, and is
// left out. A request whose text holds "RAW received: " or "JSON: " itself is covered:
// it must stay one record. Not covered, and left out of the inputs: a request
// in which masking the credentials changes another pair, and one whose pairs
// go on past a line feed (the log's record keeps its first line as the
// request).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "processing/HistoryRow.h"
#include "processing/LogImport.h"
#include "processing/OutputDocuments.h"
#include "processing/OutputFiles.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "processing/RequestGatherer.h"
#include "processing/SecretMask.h"
#include "processing/StationUpload.h"
#include "processing/UploadTime.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& log) {
  std::fprintf(stderr, "log round trip property failed: %s\nlog (%zu bytes):\n", what, log.size());
  std::fwrite(log.data(), 1, std::min<std::size_t>(log.size(), 4000), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// The bytes the platform's text files write for |text|.
void AppendEncoded(std::string& out, const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c == L'\n')
      out += "\r\n";
    else
      out.push_back(static_cast<unsigned>(c) > 0xff ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
  }
}

// Files in memory: the log accumulates, the JSON and CSV files are dropped.
class MemoryFiles : public processing::FileOpener {
public:
  std::string log;

  std::unique_ptr<processing::TextSink> Open(const std::wstring& path, processing::OpenMode,
                                             std::wstring&) override {
    const bool isLog = path.size() > 4 && path.compare(path.size() - 4, 4, L".log") == 0;
    return std::make_unique<Sink>(isLog ? &log : nullptr);
  }

private:
  class Sink : public processing::TextSink {
  public:
    explicit Sink(std::string* target) : target_(target) {}
    bool Write(const std::wstring& text) override {
      if (target_ != nullptr)
        AppendEncoded(*target_, text);
      return true;
    }
    bool Close() override { return true; }
    std::wstring ErrorText() const override { return {}; }

  private:
    std::string* target_;
  };
};

std::wstring WidenLatin1(std::string_view bytes) {
  std::wstring text;
  for (const char c : bytes)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

// The readings the receiver makes of a request, and the text it logs of it.
processing::RawReadings Readings(std::wstring_view text) {
  return processing::ReadStationUpload(text, text.size()).parsed.readings;
}
std::wstring Shown(std::wstring_view text) { return processing::ReadStationUpload(text, text.size()).shownText; }

// Whether the request's pairs all stand in its first line, as a station's
// request line holds its query: the log keeps a record's first line as the
// request and what follows as its header lines.
bool PairsInFirstLine(std::wstring_view request) {
  std::wstring_view first = request.substr(0, request.find(L'\n'));
  while (!first.empty() && first.back() == L'\r')
    first.remove_suffix(1);
  return Readings(first) == Readings(request);
}

// Whether masking the credentials leaves what the history keeps alone. The
// mask works on the text, not on the pairs, so "PASSWORD=..." inside another
// pair's value (the station's ID, say) is masked too: the safe side for a
// secret, and left out here.
bool MaskingKeepsTheRow(std::string_view request) {
  const std::wstring text = WidenLatin1(request);
  const processing::HistoryRow plain = processing::MakeHistoryRow(Readings(text), 0);
  const processing::HistoryRow masked = processing::MakeHistoryRow(Readings(Shown(text)), 0);
  return plain.station == masked.station && plain.values == masked.values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // "updated" and the other time texts are local time; one fixed zone makes
  // the round trip exact whatever machine runs this.
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const int count = provider.ConsumeIntegralInRange<int>(1, 3);
  const bool wrap = provider.ConsumeBool();
  std::vector<std::string> requests;
  for (int i = 0; i < count; ++i) {
    std::string bytes = i + 1 < count ? provider.ConsumeRandomLengthString(2048) : provider.ConsumeRemainingBytesAsString();
    // As the station link hands it on: up to the first zero byte.
    bytes = std::string(processing::UpToFirstZero(bytes));
    if (wrap) // the bytes as a query, in the request a station sends
      bytes = "GET /weatherstation/updateweatherstation.php?" + bytes + " HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n";
    // What the log holds is the masked text; its first line must hold the
    // pairs too (a password that runs over a line feed is masked with it).
    const std::wstring text = WidenLatin1(bytes);
    if (bytes.rfind("POST", 0) == 0 || !processing::ReadStationUpload(text, text.size()).refusal.empty() ||
        !PairsInFirstLine(text) || !PairsInFirstLine(Shown(text)) || !MaskingKeepsTheRow(bytes))
      return 0;
    requests.push_back(std::move(bytes));
  }

  MemoryFiles files;
  const std::wstring path = L"/wd/ws1001.json";
  std::vector<processing::HistoryRow> kept;
  std::int64_t uploadTime = 1700000000; // 2023-11-14
  for (const std::string& request : requests) {
    uploadTime += 1 + provider.ConsumeIntegralInRange<int>(0, 100000);
    // As the receiver takes an upload in.
    const std::wstring uploadText = WidenLatin1(request);
    const processing::StationUpload upload = processing::ReadStationUpload(uploadText, request.size());
    processing::AppendLogLine(files, path,
                              L"RAW received: " + processing::LoggedRequestText(upload.shownText) + L"\n");
    const processing::ParsedUpload& parsed = upload.parsed;
    const std::tm local = processing::LocalTime(uploadTime);
    processing::OutputRecord record;
    processing::BuildOutputRecord(parsed.readings, local, record);
    const std::wstring json = processing::BuildJsonDocument(record);
    const std::wstring csv = processing::BuildCsvRecord(parsed.readings, local);
    processing::WriteOutputFiles(files, path, true, json, csv).Close();
    kept.push_back(processing::MakeHistoryRow(parsed.readings, uploadTime));
  }

  std::vector<processing::LoggedUpload> read;
  processing::LogReader reader;
  reader.Feed(files.log, read);
  reader.Finish(read);
  if (read.size() != kept.size())
    Fail("the log gave another number of uploads", files.log);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!read[i].readable)
      Fail("an upload written whole reads back without its time", files.log);
    const processing::HistoryRow& a = kept[i];
    const processing::HistoryRow& b = read[i].row;
    if (a.time != b.time)
      Fail("an upload reads back with another time", files.log);
    if (a.station != b.station)
      Fail("an upload reads back with another station", files.log);
    if (a.values.size() != b.values.size())
      Fail("an upload reads back with another set of readings", files.log);
    for (std::size_t v = 0; v < a.values.size(); ++v) {
      if (a.values[v].has_value() != b.values[v].has_value() ||
          (a.values[v] && processing::ToStored(*a.values[v]) != processing::ToStored(*b.values[v])))
        Fail("a reading reads back other than it was kept", files.log);
    }
  }
  return 0;
}
