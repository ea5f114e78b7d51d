/*
 * Checks that logged station uploads can be read back into history rows: a time, a station, metric
 * values and a flag for records that could not be read. Log text goes into a LogReader in pieces,
 * through ReadAll or by hand, and Finish closes the last record before the LoggedUpload list is
 * compared. The JSON line gives its time as local time, so each test sets a time zone first and
 * its expected UTC seconds hold in that zone alone. The Ecowitt tests take their expected values
 * from ReadStationUpload and MakeHistoryRow, run on the same request that is then logged and
 * imported.
 */
#include "processing/LogImport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessingTestSupport.h"
#include "processing/StationUpload.h"

namespace {

using processing::LoggedUpload;
using processing::MetricReadingIndex;

// One upload as the receiver logs it: the request with its own CR LF line
// ends stored as CR CR LF, then the JSON line.
std::string Record(const std::string& query, const std::string& updated, const std::string& day,
                   const std::string& month, const std::string& year) {
  // The JSON line holds a fixed outsideTemp of 70.5 whatever the query says, so a test that sends
  // another tempf can tell which of the two the reader took. The time comes from the arguments,
  // and dateutc is there only if the query brings one.
  return "RAW received: GET /weatherstation/updateweatherstation.php?" + query +
         " HTTP/1.1\r\r\nHost: 192.0.2.1\r\r\nAccept: */*\r\r\n\r\r\n\r\n"
         "JSON: {  \"outsideTemp\" : \"70.5\", \"status\" : \"updateraw\", \"updated\" : \"" +
         updated + "\", \"month\" : \"" + month + "\", \"year\" : \"" + year + "\", \"day\" : \"" + day +
         "\", \"realfeel\" : \"69.6\", }\r\n";
}

// Feeds the log in pieces of the given length, the last one shorter if need be, so that markers
// and line ends fall across two Feed calls. The piece must be above zero or the loop would not
// advance. An empty log skips the loop and goes straight to Finish.
std::vector<LoggedUpload> ReadAll(const std::string& log, std::size_t piece,
                                  const std::wstring& ecowittStationId = {}) {
  processing::LogReader reader(ecowittStationId);
  std::vector<LoggedUpload> out;
  for (std::size_t at = 0; at < log.size(); at += piece)
    reader.Feed(std::string_view(log).substr(at, piece), out);
  // A last record with no further line after it is still open here. Without this call an upload
  // cut off at the end of the log would not be reported.
  reader.Finish(out);
  return out;
}

// The same two records are read whole, byte by byte and in sevens, and must give the same rows.
// The first is summer time, two hours from UTC: 14:03:09 local is 12:03:09Z. The second is winter
// time: 08:00:00 local is 07:00:00Z, although its dateutc names the year 2000.
TEST(LogImportTest, RecordsWithTheirLocalTimeStationAndReadings) {
  processingtest::ScopedTimeZone zone(processingtest::CentralEurope);
  // The expected times rest on the summer and winter offsets of the zone. Where the C library does
  // not apply them the comparison would say nothing about the reader, so the test is skipped.
  if (!processingtest::CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library ignores the rules of a POSIX TZ string";
  const std::string log =
      Record("ID=KTEST1&PASSWORD=****&tempf=70.5&humidity=50&dateutc=2024-05-17%2012:03:09", "14:03:09", "17", "05",
             "2024") +
      // Winter: one hour from UTC. The JSON's local time wins over dateutc.
      Record("ID=KTEST1&PASSWORD=****&tempf=32&dateutc=2000-01-01%2000:00:00", "08:00:00", "31", "01", "2024");
  for (std::size_t piece : {log.size(), std::size_t{1}, std::size_t{7}}) {
    const std::vector<LoggedUpload> uploads = ReadAll(log, piece);
    // Stops the test here on a wrong count, since the lines below index both uploads.
    ASSERT_EQ(uploads.size(), 2u) << piece;
    EXPECT_TRUE(uploads[0].readable);
    EXPECT_EQ(uploads[0].row.time, 1715947389) << "2024-05-17T12:03:09Z";
    EXPECT_EQ(uploads[0].row.station, "KTEST1");
    ASSERT_TRUE(uploads[0].row.values[MetricReadingIndex("temperature")].has_value());
    // 70.5 °F is (70.5 - 32) / 1.8 = 21.389 °C.
    EXPECT_NEAR(*uploads[0].row.values[MetricReadingIndex("temperature")], 21.39, 0.01);
    EXPECT_NEAR(*uploads[0].row.values[MetricReadingIndex("humidity")], 50, 1e-9);
    EXPECT_TRUE(uploads[1].readable);
    EXPECT_EQ(uploads[1].row.time, 1706684400) << "2024-01-31T07:00:00Z";
    // Zero is tempf=32 from the request. The JSON line of this record says 70.5, so a value near
    // 21.39 would mean that the reader had preferred the JSON line for its readings.
    EXPECT_NEAR(*uploads[1].row.values[MetricReadingIndex("temperature")], 0.0, 1e-9);
  }
}

// Bytes no record holds: a NUL, bytes above 0x7F, a control character.
constexpr char Junk[] = "\x00\xff\xfe garbage \x01\r\n\x80\x81\n";

// A broken record must not take its neighbours with it, and a request that cannot be dated is
// still reported, as not readable. Cutting 40 bytes removes the text from the comma before "day"
// onward, so the time has no day, and the query has no dateutc to stand in. Junk is built with its
// size because its first byte is a NUL, at which a plain C string would end; the 1 taken off is
// the closing NUL.
TEST(LogImportTest, BrokenLogsAreReadAsFarAsTheyGo) {
  processingtest::ScopedTimeZone zone("UTC0");
  const std::string good = Record("ID=K1&tempf=50", "10:00:00", "02", "03", "2024");
  // The record gives 10:00:00 on 2 March as local time, which equals UTC under the UTC0 zone set
  // above. The case with a dateutc of 11:00:00 is therefore expected 3600 seconds later.
  const std::int64_t goodTime = 1709373600; // 2024-03-02T10:00:00Z
  struct Case {
    const char* what;
    std::string log;
    std::vector<std::pair<bool, std::int64_t>> expected; // readable, time
  } cases[] = {
      {"empty", "", {}},
      {"binary junk between records",
       good + std::string(Junk, sizeof Junk - 1) + good, {{true, goodTime}, {true, goodTime}}},
      {"last record cut in its JSON line", good + good.substr(0, good.size() - 40), {{true, goodTime}, {false, 0}}},
      {"last request without a JSON line, with dateutc",
       good + "RAW received: GET /x?ID=K1&tempf=50&dateutc=2024-03-02+11:00:00 HTTP/1.0",
       {{true, goodTime}, {true, goodTime + 3600}}},
      {"last request without a JSON line nor dateutc", good + "RAW received: GET /x?ID=K1&tempf=5",
       {{true, goodTime}, {false, 0}}},
      {"a JSON line without its request", "JSON: {  \"outsideTemp\" : \"50\", \"updated\" : \"10:00:00\", "
                                          "\"month\" : \"03\", \"year\" : \"2024\", \"day\" : \"02\", }\r\n",
       {{true, goodTime}}},
      {"an impossible date", Record("tempf=1", "10:00:00", "31", "04", "2024"), {{false, 0}}},
      {"a record starting inside a junk line", "\x7f\x7fjunk" + good, {{true, goodTime}}},
      {"lines ending in LF only", "RAW received: GET /x?tempf=50 HTTP/1.0\n\nJSON: {  \"updated\" : \"10:00:00\", "
                                  "\"month\" : \"03\", \"year\" : \"2024\", \"day\" : \"02\", }\n",
       {{true, goodTime}}},
  };
  for (const Case& c : cases) {
    // Five bytes are fewer than either record marker has, so "RAW received: " and "JSON: " reach
    // the reader split over several pieces.
    const std::vector<LoggedUpload> uploads = ReadAll(c.log, 5);
    ASSERT_EQ(uploads.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
      EXPECT_EQ(uploads[i].readable, c.expected[i].first) << c.what << " #" << i;
      // A time is compared only for readable uploads; the 0 beside a false in the table is a
      // filler, not an expected time.
      if (c.expected[i].first) {
        EXPECT_EQ(uploads[i].row.time, c.expected[i].second) << c.what << " #" << i;
      }
    }
  }
}

// With no request before it, the JSON line has to supply the readings under its own member names:
// outsideTemp 50 becomes temperature 10 °C, outsideHumidity and windDir keep their numbers. It
// names no station, so the station stays empty.
TEST(LogImportTest, AJsonLineAloneGivesItsReadingsBack) {
  processingtest::ScopedTimeZone zone("UTC0");
  const std::vector<LoggedUpload> uploads =
      ReadAll("JSON: {  \"outsideTemp\" : \"50\", \"outsideHumidity\" : \"40\", \"windDir\" : \"180\", "
              "\"updated\" : \"10:00:00\", \"month\" : \"03\", \"year\" : \"2024\", \"day\" : \"02\", }\r\n",
              64);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].row.station, "");
  EXPECT_NEAR(*uploads[0].row.values[MetricReadingIndex("temperature")], 10.0, 1e-9);
  EXPECT_NEAR(*uploads[0].row.values[MetricReadingIndex("humidity")], 40.0, 1e-9);
  EXPECT_NEAR(*uploads[0].row.values[MetricReadingIndex("wind_direction")], 180.0, 1e-9);
}

TEST(LogImportTest, AStationsQuoteOrBackslashInAValueEndsNothingButItsValue) {
  processingtest::ScopedTimeZone zone("UTC0");
  // As the document is written: '"' and '\\' escaped, a control as \u00XX.
  const std::string json =
      "JSON: {  \"outsideTemp\" : \"50\", \"status\" : \"up\\\",x\\\\\\u0001\", \"updated\" : \"10:00:00\", "
      "\"month\" : \"03\", \"year\" : \"2024\", \"day\" : \"02\", }";
  const processing::RawReadings members = processing::LoggedJsonMembers(json);
  ASSERT_EQ(members.count(L"status"), 1u);
  EXPECT_EQ(members.at(L"status"), L"up\",x\\\x01");
  const std::vector<LoggedUpload> uploads = ReadAll(json + "\r\n", 7);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0].readable) << "the members after the quote still give the time";
  EXPECT_EQ(uploads[0].row.time, 1709373600);
}

// Goes the whole way from a request through LoggedRequestText into the log and back through the
// reader. The headers hold both record markers, and the result must still be one upload with the
// ID and temperature of the request line.
TEST(LogImportTest, ARequestThatHoldsTheRecordWordsStaysOneRecord) {
  processingtest::ScopedTimeZone zone("UTC0");
  // Header lines anyone on the station's network can send, trying to plant
  // records of their own in the history through the log.
  const std::wstring request =
      L"GET /weatherstation/updateweatherstation.php?ID=KREAL1&tempf=50&dateutc=2024-03-02%2010:00:00 HTTP/1.1\r\n"
      L"X-A: RAW received: GET /?ID=KFAKE&tempf=999&dateutc=2024-03-02%2011:00:00\r\n"
      L"JSON: {  \"outsideTemp\" : \"999\", \"updated\" : \"11:00:00\", \"month\" : \"03\", \"year\" : \"2024\", "
      L"\"day\" : \"02\", }\r\n\r\n";
  // The marker words are broken up by a space before the colon, "RAW received : ", so the text
  // stays legible while the reader no longer finds a marker in it.
  const std::wstring logged = processing::LoggedRequestText(request);
  EXPECT_EQ(logged.find(L"RAW received: "), std::wstring::npos);
  EXPECT_EQ(logged.find(L"JSON: "), std::wstring::npos);
  EXPECT_NE(logged.find(L"X-A: RAW received : GET"), std::wstring::npos) << "still readable";
  // Text without a marker in its headers must come back unchanged. The second text has "JSON: " in
  // the request line, which is left as it is.
  for (const wchar_t* kept : {L"GET /?tempf=50 HTTP/1.1\r\nHost: x\r\n\r\n",
                              L"GET /?softwaretype=JSON: x&tempf=50 HTTP/1.1\r\n\r\n"}) // the request line itself
    EXPECT_EQ(processing::LoggedRequestText(kept), kept);

  // Written as the receiver writes it: its CR LF as CR CR LF, then its JSON line.
  std::string log = "RAW received: ";
  // Each LF becomes CR LF, so a CR LF in the request ends up as CR CR LF. The cast to char loses
  // nothing because the request here is plain ASCII.
  for (const wchar_t c : logged) {
    if (c == L'\n')
      log += "\r\n";
    else
      log.push_back(static_cast<char>(c));
  }
  log += "\r\nJSON: {  \"outsideTemp\" : \"50\", \"updated\" : \"10:00:00\", \"month\" : \"03\", \"year\" : \"2024\", "
         "\"day\" : \"02\", }\r\n";
  const std::vector<LoggedUpload> uploads = ReadAll(log, 5);
  // Two uploads here would mean that a header line had been taken for a record.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].row.station, "KREAL1");
  // 50 °F from the request line gives 10 °C; the 999 in the headers must not reach the row.
  EXPECT_NEAR(*uploads[0].row.values[MetricReadingIndex("temperature")], 10.0, 1e-9);
}

// 64 pieces of 65536 bytes make 4194304 bytes in one line. The line end that follows must bring
// the reader back in step, so that the record right after it is read and the long line itself
// gives no upload.
TEST(LogImportTest, AnEndlessLineIsCutAndTheNextRecordStillFound) {
  processingtest::ScopedTimeZone zone("UTC0");
  processing::LogReader reader;
  std::vector<LoggedUpload> out;
  const std::string junk(1 << 16, 'x');
  // Four megabytes without a line end: the reader keeps at most one cut line.
  for (int i = 0; i < 64; ++i)
    reader.Feed(junk, out);
  reader.Feed("\n" + Record("tempf=50", "10:00:00", "02", "03", "2024"), out);
  reader.Finish(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].readable);
  EXPECT_EQ(out[0].row.time, 1709373600);
}

// A request as the receiver logs it: the text it shows (credentials
// masked) after "RAW received: ", each LF stored as CR LF.
std::string LoggedRequest(const std::wstring& request) {
  // The added LF ends the last line of the request, so that a JSON line appended by the caller
  // starts on a line of its own. Using shownText rather than the request puts the masked
  // credentials into the log, as the receiver does.
  const std::wstring shown = processing::ReadStationUpload(request, request.size()).shownText + L"\n";
  std::string out = "RAW received: ";
  for (const wchar_t c : shown) {
    if (c == L'\n')
      out += "\r\n";
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

// The JSON line of an upload received 2026-05-01 14:58:04.
const std::string EcowittJsonLine = "JSON: {  \"outsideTemp\" : \"69.8\", \"updated\" : \"14:58:04\", \"month\" : "
                                    "\"05\", \"year\" : \"2026\", \"day\" : \"01\", }\r\n";
// This is 14:58:04 read as UTC, so it fits EcowittJsonLine only while the zone is UTC0.
constexpr std::int64_t EcowittJsonTime = 1777647484;

// A gateway's POST whose short PASSKEY is masked to a longer placeholder, so
// the logged body outgrows its Content-Length; and no model.
std::wstring ShortPasskeyPost() {
  const std::wstring body =
      L"PASSKEY=ab&stationtype=EasyWeatherV1.6.0&dateutc=2026-05-01+14:58:04&tempf=50.0&humidity=40";
  // The length is taken from the body before masking and so counts the two letters of the PASSKEY.
  // A reader that held the logged body to exactly this length would refuse a whole upload.
  return L"POST /data/report/ HTTP/1.1\r\nHost: 192.0.2.1\r\nContent-Length: " + std::to_wstring(body.size()) +
         L"\r\n\r\n" + body;
}

// An upload in Ecowitt form (a gateway's POST over several lines, or a GET
// with the makers' names in its query) becomes the row the receiver stored.
TEST(LogImportTest, AnUploadInEcowittFormImportsAsTheReceiverStoredIt) {
  // Each request is read twice, once directly and once through its log text, and both ways must
  // end in the same values. The expected station shows the order of choice: the setting if there
  // is one, else the model, else "ecowitt".
  processingtest::ScopedTimeZone zone("UTC0");
  struct Case {
    const char* what;
    std::wstring request;
    std::wstring ecowittStationId; // the setting
    std::string station;
    double temperature; // °C
    double humidity;
  } cases[] = {
      {"GW2000A", processingtest::StationRequest("ecowitt-gw2000a-3.3.1.txt"), L"", "GW2000A", 21.0, 60},
      {"GW2000A, StationId set", processingtest::StationRequest("ecowitt-gw2000a-3.3.1.txt"), L"garden", "garden",
       21.0, 60},
      {"WH2650A", processingtest::StationRequest("ecowitt-wh2650a-1.6.8.txt"), L"", "WH2650", 8.78, 91},
      {"GW1100B", processingtest::StationRequest("ecowitt-gw1100b-2.0.3.txt"), L"", "GW1100B", 33.0, 48},
      {"a short PASSKEY and no model", ShortPasskeyPost(), L"", "ecowitt", 10.0, 40},
      {"AMBWeatherPro GET", processingtest::StationRequest("ambient-ambweatherpro-5.2.5.txt"), L"", "ecowitt", 15.39,
       92},
  };
  // A Weather Underground record follows each Ecowitt upload to show that the reader finds the end
  // of a POST body and goes back to one-line requests.
  const std::string wu = Record("ID=KTEST1&PASSWORD=****&tempf=50", "10:00:00", "02", "03", "2024");
  for (const Case& c : cases) {
    const processing::StationUpload live = processing::ReadStationUpload(c.request, c.request.size());
    ASSERT_TRUE(live.ecowittForm) << c.what;
    // The live row is given the time of the JSON line, as that is the time the import has to find.
    const processing::HistoryRow stored =
        processing::MakeHistoryRow(live.parsed.readings, EcowittJsonTime, c.ecowittStationId);
    const std::string log = LoggedRequest(c.request) + EcowittJsonLine + wu;
    for (std::size_t piece : {log.size(), std::size_t{1}, std::size_t{13}}) {
      const std::vector<LoggedUpload> uploads = ReadAll(log, piece, c.ecowittStationId);
      ASSERT_EQ(uploads.size(), 2u) << c.what << ", pieces of " << piece;
      const processing::HistoryRow& row = uploads[0].row;
      EXPECT_TRUE(uploads[0].readable) << c.what;
      EXPECT_EQ(row.time, EcowittJsonTime) << c.what;
      EXPECT_EQ(row.station, c.station) << c.what;
      // Compares the whole set of values exactly, absent ones included. The short PASSKEY case
      // also shows where they come from: its tempf of 50.0 gives 10 °C, while the shared JSON line
      // says 69.8, which would give 21 °C.
      EXPECT_EQ(row.values, stored.values) << c.what << ": not the readings the receiver stored";
      ASSERT_TRUE(row.values[MetricReadingIndex("temperature")].has_value()) << c.what;
      EXPECT_NEAR(*row.values[MetricReadingIndex("temperature")], c.temperature, 0.01) << c.what;
      ASSERT_TRUE(row.values[MetricReadingIndex("humidity")].has_value()) << c.what;
      EXPECT_NEAR(*row.values[MetricReadingIndex("humidity")], c.humidity, 1e-9) << c.what;
      // Added from the maker's readings, as the receiver adds it.
      EXPECT_TRUE(row.values[MetricReadingIndex("dew_point")].has_value()) << c.what;
      // The Weather Underground record after it is read as ever, the
      // setting naming only uploads in Ecowitt form.
      EXPECT_TRUE(uploads[1].readable) << c.what;
      EXPECT_EQ(uploads[1].row.time, 1709373600) << c.what;
      EXPECT_EQ(uploads[1].row.station, "KTEST1") << c.what;
    }
  }
}

// A POST spread over several lines is taken only when its end is certain, which here means that
// its JSON line follows. A one-line GET is treated more leniently: the broken log test accepts one
// on its dateutc alone. Each refused POST still counts as one unreadable upload, and the record
// after it must be read.
TEST(LogImportTest, AnEcowittPostThatMayNotBeWholeIsNotTaken) {
  processingtest::ScopedTimeZone zone("UTC0");
  const std::string post = LoggedRequest(processingtest::StationRequest("ecowitt-gw2000a-3.3.1.txt"));
  const std::string wu = Record("ID=K1&tempf=50", "10:00:00", "02", "03", "2024");
  const std::int64_t wuTime = 1709373600;
  // Written by hand instead of through LoggedRequest, with 400 header lines of 113 bytes each,
  // about 45 kB. Its body and JSON line are complete, so the number of lines is what makes it
  // unreadable.
  std::string overlong = "RAW received: POST /data/report/ HTTP/1.1\r\r\n";
  for (int i = 0; i < 400; ++i)
    overlong += "X-Filler: " + std::string(100, 'x') + "\r\r\n";
  overlong += "\r\r\nPASSKEY=****&stationtype=GW2000A_V3.3.1&tempf=50\r\n" + EcowittJsonLine;
  struct Case {
    const char* what;
    std::string log;
    std::vector<std::pair<bool, std::int64_t>> expected; // readable, time
  } cases[] = {
      {"cut in its body at the end of the log", post.substr(0, post.size() - 100), {{false, 0}}},
      {"cut in its body, the next record on the next line", post.substr(0, post.size() - 100) + "\r\n" + wu,
       {{false, 0}, {true, wuTime}}},
      {"cut in its body, the next record on the same line", post.substr(0, post.size() - 100) + wu,
       {{false, 0}, {true, wuTime}}},
      {"cut in its head", post.substr(0, 60) + "\r\n" + wu, {{false, 0}, {true, wuTime}}},
      {"whole but its JSON line missing", post + wu, {{false, 0}, {true, wuTime}}},
      {"more lines than a request the receiver logs", overlong + wu, {{false, 0}, {true, wuTime}}},
      {"whole with its JSON line, between records", wu + post + EcowittJsonLine + wu,
       {{true, wuTime}, {true, EcowittJsonTime}, {true, wuTime}}},
  };
  for (const Case& c : cases) {
    // In the case without a line end before the next record, the marker begins in the middle of a
    // body line and is also split between pieces of seven bytes.
    const std::vector<LoggedUpload> uploads = ReadAll(c.log, 7);
    ASSERT_EQ(uploads.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
      EXPECT_EQ(uploads[i].readable, c.expected[i].first) << c.what << " #" << i;
      if (c.expected[i].first) {
        EXPECT_EQ(uploads[i].row.time, c.expected[i].second) << c.what << " #" << i;
      }
    }
  }
}

} // namespace
