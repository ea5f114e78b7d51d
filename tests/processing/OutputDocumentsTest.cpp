/*
 * Compares the CSV line and the JSON text built from an upload with expected strings, down to the
 * separators. A query is parsed into readings; the CSV builder takes those readings and a clock
 * value directly, while the JSON builder takes the record that BuildOutputRecord makes from the
 * same two. The fixture holds a fixed time zone, because both outputs carry local date and time.
 * Values are expected unchanged in the CSV but escaped in the JSON.
 */
#include "processing/OutputDocuments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::BuildCsvRecord;
using processing::BuildJsonDocument;
using processing::OutputRecord;
using processingtest::UploadWithQuery;
using processingtest::WorkedExampleTime;

// The -9999 for windchillf is expected to count as no reading: the CSV shows the column's name in
// its place and the JSON has no windchill member.
constexpr const wchar_t* WorkedExampleQuery =
    L"tempf=70.5&humidity=50&windspeedmph=3.4&winddir=180&baromin=29.92&indoortempf=72.0&indoorhumidity=40"
    L"&windchillf=-9999&action=updateraw";

// The fields of a CSV line: every field is followed by ", ".
std::vector<std::wstring> CsvFields(std::wstring line) {
  EXPECT_EQ(line.substr(line.size() >= 3 ? line.size() - 3 : 0), L", \n");
  line.pop_back();
  std::vector<std::wstring> fields;
  std::size_t start = 0;
  // With the newline gone, "1, 2, " gives the fields 1 and 2 and leaves start at 6, the size of
  // the line. A value holding a comma followed by a space would be split in two.
  for (std::size_t end; (end = line.find(L", ", start)) != std::wstring::npos; start = end + 2)
    fields.push_back(line.substr(start, end - start));
  EXPECT_EQ(start, line.size()) << "text after the last separator";
  return fields;
}

class OutputDocumentsTest : public testing::Test {
protected:
  static processing::RawReadings Readings(const std::wstring& query) {
    return processing::ParseUpload(UploadWithQuery(query)).readings;
  }

  // Constructed before each test body and destroyed after it; the expected 14:03:09 depends on
  // this zone.
  processingtest::ScopedTimeZone zone_{processingtest::WorkedExampleZone};
};

TEST_F(OutputDocumentsTest, WorkedExampleByteForByte) {
  const auto readings = Readings(WorkedExampleQuery);

  EXPECT_EQ(BuildCsvRecord(readings, WorkedExampleTime),
            L"1, 2024, 05, 17, 14, 03, 09, 3.4, windgustmph, 180, 11, 50, 13, 70.5, 29.92, 16, 17, rainin, 19, "
            L"20, 21, 22, 23, 24, 25, 26, 27, 28, windchillf, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n");

  const OutputRecord record = processing::BuildOutputRecord(readings, WorkedExampleTime);
  // 13 copied readings, status, power, four time members and three computed indices make 22.
  EXPECT_EQ(record.Size(), 22u);
  EXPECT_EQ(BuildJsonDocument(record),
            L"{  \"outsideTemp\" : \"70.5\", \"outsideHumidity\" : \"50\", \"humiditytrend\" : \"50\", "
            L"\"windDir\" : \"180\", \"windSpeed\" : \"3.4\", \"indoorTemp\" : \"72.0\", \"indoorHumidity\" : "
            L"\"40\", \"barometer\" : \"29.92\", \"indoortrendTemp\" : \"72.0\", \"indoortrendHumidity\" : \"40\", "
            L"\"trendTemp\" : \"70.5\", \"windtrend\" : \"3.4\", \"trendbarometer\" : \"29.92\", \"status\" : "
            L"\"updateraw\", \"power\" : \"true\", \"updated\" : \"14:03:09\", \"month\" : \"05\", \"year\" : "
            L"\"2024\", \"day\" : \"17\", \"realfeel\" : \"69.6\", \"heatindex\" : \"69.6\", \"indoorfeel\" : "
            L"\"70.8\", }");
}

TEST_F(OutputDocumentsTest, UploadWithoutKnownParameter) {
  // Parameter names are case-sensitive, so TempF is as unknown as foo and column 14 keeps its
  // name.
  const auto readings = Readings(L"foo=1&TempF=70");
  const auto fields = CsvFields(BuildCsvRecord(readings, WorkedExampleTime));
  ASSERT_EQ(fields.size(), 41u);
  const std::vector<std::wstring> named = {L"windspeedmph", L"windgustmph", L"winddir", L"humidity",
                                           L"tempf",        L"baromin",     L"rainin",  L"windchillf"};
  // Column numbers count from 1 and pair up with the names above. They must ascend, because the
  // loop moves to the next pair only after a match.
  const std::vector<int> namedColumns = {8, 9, 10, 12, 14, 15, 18, 29};
  // Columns 1 to 7 hold the constant 1 and the time, so the fallback texts start at 8.
  for (int column = 8, n = 0; column <= 41; ++column) {
    const std::wstring& field = fields[static_cast<std::size_t>(column - 1)];
    if (n < static_cast<int>(namedColumns.size()) && namedColumns[static_cast<std::size_t>(n)] == column)
      EXPECT_EQ(field, named[static_cast<std::size_t>(n++)]) << "column " << column;
    else
      EXPECT_EQ(field, std::to_wstring(column)) << "column " << column;
  }

  EXPECT_EQ(BuildJsonDocument(processing::BuildOutputRecord(readings, WorkedExampleTime)),
            L"{  \"updated\" : \"14:03:09\", \"month\" : \"05\", \"year\" : \"2024\", \"day\" : \"17\", }");
}

TEST_F(OutputDocumentsTest, NumberedColumnsAreLookedUpLikeNames) {
  const auto fields = CsvFields(BuildCsvRecord(Readings(L"11=eleven&41=last&7=seven&windchillf=-9999"), WorkedExampleTime));
  ASSERT_EQ(fields.size(), 41u);
  EXPECT_EQ(fields[10], L"eleven");
  EXPECT_EQ(fields[40], L"last");
  EXPECT_EQ(fields[6], L"09") << "column 7 is the second, not a lookup";
  EXPECT_EQ(fields[28], L"windchillf");
  EXPECT_EQ(fields[12], L"13");
}

TEST_F(OutputDocumentsTest, CsvWritesValuesUnchanged) {
  processing::RawReadings readings;
  // The comma has no space after it, so CsvFields keeps this value in one piece.
  readings[L"tempf"] = L"7,0\"\\\r\n";
  // A present but empty value stays empty; the column name stands in only for a missing one.
  readings[L"winddir"] = L"";
  const auto fields = CsvFields(BuildCsvRecord(readings, WorkedExampleTime));
  ASSERT_EQ(fields.size(), 41u);
  EXPECT_EQ(fields[13], L"7,0\"\\\r\n");
  EXPECT_EQ(fields[9], L"");
}

TEST(JsonDocument, EscapesWhatWouldBreakTheLine) {
  // The raw text is a std::wstring because one case starts with a null character, which would end
  // a plain C string.
  const struct {
    std::wstring raw;
    std::wstring written;
  } cases[] = {
      {L"29.92", L"29.92"},
      {L"a\"b", L"a\\\"b"},
      {L"C:\\x", L"C:\\\\x"},
      {L"2\r\nHost:", L"2\\r\\nHost:"},
      {L"\t", L"\\t"},
      {std::wstring(1, L'\0') + L"\x01\b\f\x1f", L"\\u0000\\u0001\\u0008\\u000c\\u001f"},
      {L" \x7f/\u00e9%20+", L" \x7f/\u00e9%20+"},
      // Escapes first, last and side by side, between plain runs.
      {L"\"ab\"\"\\c\n", L"\\\"ab\\\"\\\"\\\\c\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    OutputRecord record;
    // Using the text as both name and value checks the escaping on both sides of the colon.
    record.Set(c.raw, c.raw);
    EXPECT_EQ(BuildJsonDocument(record), L"{  \"" + c.written + L"\" : \"" + c.written + L"\", }");
  }
}

TEST_F(OutputDocumentsTest, ValueRunningIntoHeaderLinesCannotForgeMembers) {
  // No space after the query: the last value runs on into the header lines.
  const auto readings = processing::ParseUpload(
                            L"GET /w?tempf=70.5&rtfreq=5\r\nX-Forged:\"power\":\"true\",\"\r\nHost: x\r\n\r\n")
                            .readings;
  const std::wstring json = BuildJsonDocument(processing::BuildOutputRecord(readings, WorkedExampleTime));
  EXPECT_EQ(json.find_first_of(L"\r\n"), std::wstring::npos);
  EXPECT_NE(json.find(L" \"rtfreq\" : \"5\\r\\nX-Forged:\\\"power\\\":\\\"true\\\",\\\"\\r\\nHost:\","),
            std::wstring::npos);
  // Escaped quotes inside the value have a backslash before them, so this pattern could match only
  // a real member. The query has no action=updateraw, so none is due.
  EXPECT_EQ(json.find(L" \"power\" :"), std::wstring::npos);
}

} // namespace
