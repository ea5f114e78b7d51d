/*
 * Runs the output writer against an in-memory file store that records each step and can be told to
 * fail for chosen paths. WriteOutputFiles writes the JSON and CSV texts, appends the JSON to the
 * log when asked, and returns a PendingOutputs that keeps the first two files open. Their new
 * contents appear once they are closed, by Close, by assigning over the object or by its
 * destruction. The log is opened, written and closed within the call.
 */
#include "processing/OutputFiles.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/OutputDocuments.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::AppendLogLine;
using processing::PendingOutputs;
using processing::WriteOutputFiles;
using processingtest::MemoryFiles;

const std::wstring JsonPath = L"/data/WeatherDisplay/ws1001.json";
// The suffixes are added to the full JSON path, not swapped for its extension: ws1001.json.csv and
// ws1001.json.log.
const std::wstring CsvPath = JsonPath + L".csv";
const std::wstring LogPath = JsonPath + L".log";

// Drops the events that start with the prefix. rfind with position 0 looks at the start alone, so
// a match further inside an event does not count.
std::vector<std::wstring> Without(const std::vector<std::wstring>& events, const std::wstring& prefix) {
  std::vector<std::wstring> kept;
  std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
               [&](const std::wstring& e) { return e.rfind(prefix, 0) != 0; });
  return kept;
}

TEST(OutputFiles, WorkedExampleWithLogging) {
  processingtest::ScopedTimeZone zone(processingtest::WorkedExampleZone);
  const std::wstring upload = processingtest::UploadWithQuery(
      L"tempf=70.5&humidity=50&windspeedmph=3.4&winddir=180&baromin=29.92&indoortempf=72.0&indoorhumidity=40"
      L"&windchillf=-9999&action=updateraw");
  const auto readings = processing::ParseUpload(upload).readings;
  const std::wstring json =
      processing::BuildJsonDocument(processing::BuildOutputRecord(readings, processingtest::WorkedExampleTime));
  const std::wstring csv = processing::BuildCsvRecord(readings, processingtest::WorkedExampleTime);

  MemoryFiles files;
  // Earlier contents in all three files show the difference between replacing (JSON and CSV) and
  // appending (log).
  files.contents[JsonPath] = L"previous json";
  files.contents[CsvPath] = L"previous csv\n";
  files.contents[LogPath] = L"JSON: earlier\n";
  // The station link logs the raw text before processing starts.
  AppendLogLine(files, JsonPath, L"RAW received: " + upload + L"\n");
  // Forgets the steps of the log line just added, so that the list compared below starts with
  // WriteOutputFiles.
  files.events.clear();

  // The result must be kept in a variable: a discarded temporary would close both files at the end
  // of this statement.
  PendingOutputs pending = WriteOutputFiles(files, JsonPath, true, json, csv);
  const std::vector<std::wstring> whileOpen = {
      L"open " + JsonPath, L"write " + JsonPath, L"open " + CsvPath,  L"write " + CsvPath,
      L"open " + LogPath,  L"write " + LogPath,  L"close " + LogPath,
  };
  EXPECT_EQ(files.events, whileOpen) << "the JSON and CSV files stay open until the panel is filled";
  // The log is already complete here, before Close, with the new line after the earlier ones.
  EXPECT_EQ(files.Content(LogPath), L"JSON: earlier\nRAW received: " + upload + L"\nJSON: " + json + L"\n");

  pending.Close();
  std::vector<std::wstring> all = whileOpen;
  all.push_back(L"close " + CsvPath);
  all.push_back(L"close " + JsonPath);
  EXPECT_EQ(files.events, all) << "CSV closed first, then JSON";
  EXPECT_EQ(files.Content(JsonPath), json);
  EXPECT_EQ(files.Content(CsvPath), csv);
  EXPECT_TRUE(files.reports.empty());

  pending.Close();
  EXPECT_EQ(files.events, all) << "a second Close does nothing";
}

TEST(OutputFiles, WithoutLoggingTheLogIsNotTouched) {
  MemoryFiles files;
  WriteOutputFiles(files, JsonPath, false, L"{ }", L"1, \n").Close();
  // The JSON path is the start of the log path, not the reverse, so events of the JSON and CSV
  // files cannot match this search.
  for (const auto& event : files.events)
    EXPECT_EQ(event.find(LogPath), std::wstring::npos) << testing::PrintToString(event);
  EXPECT_FALSE(files.Exists(LogPath));
  EXPECT_EQ(files.Content(JsonPath), L"{ }");
  EXPECT_EQ(files.Content(CsvPath), L"1, \n");
}

TEST(OutputFiles, FailedFilesAreSkippedAndReported) {
  // Each row names the paths whose open, write or close fails, which files should then hold new
  // text, and which paths should be reported. One file's failure must not stop the others: when
  // the JSON cannot be opened, the log still receives its text.
  const struct {
    const char* what;
    std::set<std::wstring> failOpen, failWrite, failClose;
    bool jsonWritten, csvWritten, logWritten;
    std::vector<std::wstring> reported;
  } cases[] = {
      {"JsonPathCannotBeOpened", {JsonPath}, {}, {}, false, true, true, {JsonPath}},
      {"MissingFolder", {JsonPath, CsvPath, LogPath}, {}, {}, false, false, false, {JsonPath, CsvPath, LogPath}},
      {"LogCannotBeOpened", {LogPath}, {}, {}, true, true, false, {LogPath}},
      {"CsvWriteFails", {}, {CsvPath}, {}, true, false, true, {CsvPath}},
      {"JsonAndLogWritesFail", {}, {JsonPath, LogPath}, {}, false, true, false, {JsonPath, LogPath}},
      {"JsonCannotBeFinished", {}, {}, {JsonPath}, false, true, true, {JsonPath}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFiles files;
    files.contents = {{JsonPath, L"old json"}, {CsvPath, L"old csv\n"}, {LogPath, L"old log\n"}};
    files.failOpen = c.failOpen;
    files.failWrite = c.failWrite;
    files.failClose = c.failClose;
    {
      // The inner scope destroys the object before the checks, so anything its destructor does is
      // in the event list too.
      PendingOutputs pending = WriteOutputFiles(files, JsonPath, true, L"new json", L"new csv\n");
      pending.Close();
    }
    // A failure at any of the three steps must leave the old content whole, neither emptied nor
    // half replaced.
    EXPECT_EQ(files.Content(JsonPath), c.jsonWritten ? L"new json" : L"old json");
    EXPECT_EQ(files.Content(CsvPath), c.csvWritten ? L"new csv\n" : L"old csv\n");
    EXPECT_EQ(files.Content(LogPath), c.logWritten ? L"old log\nJSON: new json\n" : L"old log\n");

    // A vector rather than a set, so that a path reported twice fails the comparison. Sorting both
    // sides leaves the order of reports open.
    std::vector<std::wstring> reported;
    for (const auto& [path, why] : files.reports) {
      reported.push_back(path);
      EXPECT_FALSE(why.empty()) << "no reason given for " << testing::PrintToString(path);
    }
    std::sort(reported.begin(), reported.end());
    auto expected = c.reported;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reported, expected);

    // Every opened file is closed, none is dropped while open, and a file
    // whose write failed is not written to again later.
    for (const auto& event : files.events)
      EXPECT_NE(event.rfind(L"abandon ", 0), 0u) << testing::PrintToString(event);
    for (const std::wstring& path : {JsonPath, CsvPath, LogPath}) {
      const auto opens = std::count(files.events.begin(), files.events.end(), L"open " + path);
      const auto closes = std::count(files.events.begin(), files.events.end(), L"close " + path);
      // A path that failed to open must have no close at all; for the others the two counts must
      // agree.
      EXPECT_EQ(closes, c.failOpen.count(path) != 0 ? 0 : opens) << testing::PrintToString(path);
    }
  }
}

TEST(OutputFiles, TwoUploadsInARow) {
  MemoryFiles files;
  // Close ends the first upload before the second opens the same paths.
  WriteOutputFiles(files, JsonPath, true, L"first json", L"first csv\n").Close();
  WriteOutputFiles(files, JsonPath, true, L"second json", L"second csv\n").Close();
  EXPECT_EQ(files.Content(JsonPath), L"second json");
  EXPECT_EQ(files.Content(CsvPath), L"second csv\n");
  EXPECT_EQ(files.Content(LogPath), L"JSON: first json\nJSON: second json\n");
}

TEST(OutputFiles, PendingFilesAreClosedOnceWhenTheyGoOutOfScope) {
  MemoryFiles files;
  {
    // Ownership passes from first to second to third. Closing the two moved-from objects must do
    // nothing, so the JSON does not exist until third is destroyed at the end of the block.
    PendingOutputs first = WriteOutputFiles(files, JsonPath, false, L"j", L"c\n");
    PendingOutputs second = std::move(first);
    PendingOutputs third;
    third = std::move(second);
    first.Close();
    second.Close();
    EXPECT_FALSE(files.Exists(JsonPath));
  }
  const std::vector<std::wstring> closes = {L"close " + CsvPath, L"close " + JsonPath};
  // Filtering out opens and writes leaves any other kind of event in the list, so an abandoned
  // file or a second close would show up here.
  EXPECT_EQ(Without(Without(files.events, L"open "), L"write "), closes);
  EXPECT_EQ(files.Content(JsonPath), L"j");

  // Assigning over pending files finishes them first.
  files.events.clear();
  PendingOutputs pending = WriteOutputFiles(files, JsonPath, false, L"j1", L"c1\n");
  // The right-hand side runs first, so the files of /other.json are opened before the assignment
  // closes the earlier pair. Afterwards j1 is in place while j2 is still pending.
  pending = WriteOutputFiles(files, L"/other.json", false, L"j2", L"c2\n");
  EXPECT_EQ(files.Content(JsonPath), L"j1");
  EXPECT_FALSE(files.Exists(L"/other.json"));
  pending.Close();
  EXPECT_EQ(files.Content(L"/other.json"), L"j2");
  EXPECT_EQ(files.Content(L"/other.json.csv"), L"c2\n");
}

TEST(OutputFiles, AppendLogLineKeepsEarlierLines) {
  MemoryFiles files;
  // The function takes the JSON path and derives the log path from it. The text goes in as given,
  // so the caller supplies the label and the newline.
  AppendLogLine(files, JsonPath, L"RAW received: a\n");
  AppendLogLine(files, JsonPath, L"RAW received: b\n");
  EXPECT_EQ(files.Content(LogPath), L"RAW received: a\nRAW received: b\n");
  // Each call opens and closes the log itself, so nothing stays open between two lines.
  const std::vector<std::wstring> events = {L"open " + LogPath,  L"write " + LogPath, L"close " + LogPath,
                                            L"open " + LogPath,  L"write " + LogPath, L"close " + LogPath};
  EXPECT_EQ(files.events, events);
}

} // namespace
