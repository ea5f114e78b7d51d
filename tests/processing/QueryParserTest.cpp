/*
 * Pins down how upload text is cut to its query and how the query is split into name and value
 * pairs. Text goes through ExtractQuery for the slice alone, and through ParseUpload for the pairs
 * and the list lines built from the same text. A table of edge cases drives one parameterized
 * test. Two further tests use a typical request and requests read from disk with StationRequest.
 * The tests share no state, so they can run in any order.
 */
#include "processing/QueryParser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include "ProcessingTestSupport.h"

namespace {

using processing::ExtractQuery;
using processing::ParseUpload;
using processing::RawReadings;
using processingtest::StationRequest;

// The two results differ when a name repeats: tempf=70&tempf=71 leaves one reading, 71, but two
// list lines.
struct ParseCase {
  const char* what;
  std::wstring uploadText;
  // The slice starts after the first '?', or at the start of the text without one, and ends before
  // the next space; with no such space it is empty.
  std::wstring query;
  RawReadings readings;
  std::vector<std::wstring> listLines; // in query order
};

// The case's name, not its bytes, in test names and messages.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class QueryParsing : public testing::TestWithParam<ParseCase> {};

// The slice is checked apart from the pairs, so a failure shows whether cutting or splitting
// changed. EXPECT keeps going, so one run reports all three results.
TEST_P(QueryParsing, FindsQueryAndStoresPairsAsSent) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(ExtractQuery(c.uploadText), c.query);
  const auto parsed = ParseUpload(c.uploadText);
  EXPECT_EQ(parsed.readings, c.readings);
  EXPECT_EQ(parsed.listLines, c.listLines);
}

// The text in what becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores. The -9999 marker is compared as text with the whole value: of
// the six pairs in OnlyTheExactMarkerIsDropped, tempf, the empty name and w go, while -9999.0,
// -99990 and -9999%20 stay. A dropped pair leaves neither a reading nor a list line, so an earlier
// tempf=70 survives a later tempf=-9999.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, QueryParsing,
    testing::Values(
        ParseCase{"NoQuestionMarkQueryRunsFromStartToFirstSpace", L"GET /status HTTP/1.1\r\nHost: x\r\n\r\n",
                  L"GET", {{L"", L"GET"}}, {L" = GET"}},
        ParseCase{"NoSpaceAfterQuestionMarkGivesEmptyQuery", L"GET /w?tempf=70.5&humidity=50", L"", {}, {}},
        ParseCase{"QuestionMarkAsLastCharacter", L"GET /w ?", L"", {}, {}},
        ParseCase{"EmptyText", L"", L"", {}, {}},
        ParseCase{"QueryRunsIntoHeaderLinesUpToTheirFirstSpace",
                  L"GET /w?a=1&b=2\r\nHost: station\r\n\r\n", L"a=1&b=2\r\nHost:",
                  {{L"a", L"1"}, {L"b", L"2\r\nHost:"}}, {L"a = 1", L"b = 2\r\nHost:"}},
        ParseCase{"TabDoesNotEndQuery", L"GET /?a=1\tb HTTP/1.1", L"a=1\tb", {{L"a", L"1\tb"}}, {L"a = 1\tb"}},
        ParseCase{"RepeatedAmpersandsGiveNoEmptyToken", L"GET /?a=1&&b=2 HTTP/1.1", L"a=1&&b=2",
                  {{L"a", L"1"}, {L"b", L"2"}}, {L"a = 1", L"b = 2"}},
        ParseCase{"LeadingAndTrailingAmpersands", L"GET /?&a=1& HTTP/1.1", L"&a=1&", {{L"a", L"1"}}, {L"a = 1"}},
        ParseCase{"OnlyAmpersands", L"GET /?&&& HTTP/1.1", L"&&&", {}, {}},
        ParseCase{"TokenThatIsOnlyEquals", L"GET /?= HTTP/1.1", L"=", {{L"", L""}}, {L" = "}},
        ParseCase{"EmptyValue", L"GET /?a= HTTP/1.1", L"a=", {{L"a", L""}}, {L"a = "}},
        ParseCase{"EmptyName", L"GET /?=5 HTTP/1.1", L"=5", {{L"", L"5"}}, {L" = 5"}},
        ParseCase{"FurtherEqualsBelongsToValue", L"GET /?a=b=c HTTP/1.1", L"a=b=c", {{L"a", L"b=c"}}, {L"a = b=c"}},
        ParseCase{"OnlyTheExactMarkerIsDropped",
                  L"GET /?tempf=-9999&x=-9999.0&y=-99990&z=-9999%20&=-9999&w=-9999 HTTP/1.1",
                  L"tempf=-9999&x=-9999.0&y=-99990&z=-9999%20&=-9999&w=-9999",
                  {{L"x", L"-9999.0"}, {L"y", L"-99990"}, {L"z", L"-9999%20"}},
                  {L"x = -9999.0", L"y = -99990", L"z = -9999%20"}},
        ParseCase{"MarkerReplacesNothing", L"GET /?tempf=70&tempf=-9999 HTTP/1.1", L"tempf=70&tempf=-9999",
                  {{L"tempf", L"70"}}, {L"tempf = 70"}},
        ParseCase{"LastValueWinsButBothAreListed", L"GET /?tempf=70&tempf=71 HTTP/1.1", L"tempf=70&tempf=71",
                  {{L"tempf", L"71"}}, {L"tempf = 70", L"tempf = 71"}},
        ParseCase{"NamesAreCaseSensitive", L"GET /?TempF=70&tempf=60 HTTP/1.1", L"TempF=70&tempf=60",
                  {{L"TempF", L"70"}, {L"tempf", L"60"}}, {L"TempF = 70", L"tempf = 60"}},
        ParseCase{"NothingIsDecoded", L"GET /?d=2020-07-15+10:10:40&e=2020-07-15%2010:10:40 HTTP/1.1",
                  L"d=2020-07-15+10:10:40&e=2020-07-15%2010:10:40",
                  {{L"d", L"2020-07-15+10:10:40"}, {L"e", L"2020-07-15%2010:10:40"}},
                  {L"d = 2020-07-15+10:10:40", L"e = 2020-07-15%2010:10:40"}},
        ParseCase{"OnlyTheFirstQuestionMarkStartsTheQuery", L"GET /x?a=?b HTTP/1.1", L"a=?b", {{L"a", L"?b"}},
                  {L"a = ?b"}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.what); });

TEST(QueryParser, WorkedExampleGivesEightPairsThatListSorted) {
  // The time must keep its %20: a real space there would end the query and lose action, realtime
  // and rtfreq.
  const std::wstring text =
      L"GET /weather?tempf=71.6&humidity=45&windspeedmph=3.4&baromin=29.92&dateutc=2020-07-15%2010:10:40"
      L"&action=updateraw&realtime=1&rtfreq=5 HTTP/1.1\r\nHost: 192.168.1.2\r\nConnection: close\r\n\r\n";
  const auto parsed = ParseUpload(text);
  const RawReadings expected = {{L"tempf", L"71.6"},    {L"humidity", L"45"},
                                {L"windspeedmph", L"3.4"}, {L"baromin", L"29.92"},
                                {L"dateutc", L"2020-07-15%2010:10:40"}, {L"action", L"updateraw"},
                                {L"realtime", L"1"},      {L"rtfreq", L"5"}};
  EXPECT_EQ(parsed.readings, expected);
  // ASSERT stops the test here on a wrong count, because front() and back() below are undefined on
  // an empty vector.
  ASSERT_EQ(parsed.listLines.size(), 8u);
  EXPECT_EQ(parsed.listLines.front(), L"tempf = 71.6");
  EXPECT_EQ(parsed.listLines.back(), L"rtfreq = 5");

  // Sorts a copy, so the parsed lines keep their query order. The order is by character code,
  // which puts "action" first and "windspeedmph" last.
  auto sorted = parsed.listLines;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::wstring> shown = {
      L"action = updateraw", L"baromin = 29.92", L"dateutc = 2020-07-15%2010:10:40", L"humidity = 45",
      L"realtime = 1",       L"rtfreq = 5",      L"tempf = 71.6",                    L"windspeedmph = 3.4"};
  EXPECT_EQ(sorted, shown);
}

TEST(QueryParser, RealStationRequests) {
  struct Fixture {
    const char* file;
    // One number serves for readings and list lines because no name repeats among the pairs kept;
    // a fixture with a repeated name would need two counts.
    std::size_t pairs;
    // A sample of the pairs, looked up by exact name; the rest are covered by the count alone.
    std::vector<std::pair<std::wstring, std::wstring>> some;
  };
  const Fixture fixtures[] = {
      {"acurite-hub-224.txt", 16,
       {{L"dateutc", L"now"}, {L"mt", L"5N1x31"}, {L"tempf", L"59.2"}, {L"rssi", L"3"}}},
      // ID and id are two parameters.
      {"acurite-hub-224-wu.txt", 19,
       {{L"ID", L"KXXXX"}, {L"id", L"XXXXXXXXXXXX"}, {L"PASSWORD", L"XXXX"}, {L"baromin", L"29.35"}}},
      // No '?': the method is the whole query.
      {"observerip-2.2.3.txt", 1, {{L"", L"GET"}}},
      {"wh2600-2.2.5.txt", 25,
       {{L"dateutc", L"2022-11-21%2013:29:52"}, {L"UV", L"0"}, {L"softwaretype", L"WH2600GEN_V2.2.5"},
        {L"rtfreq", L"5"}}},
  };
  for (const Fixture& f : fixtures) {
    // All fixtures share the checks below, so the trace is what names the file in a failure.
    SCOPED_TRACE(f.file);
    const std::wstring text = StationRequest(f.file);
    // StationRequest returns empty text when the file can't be opened. ASSERT leaves the whole
    // test, so later fixtures are not run either.
    ASSERT_FALSE(text.empty()) << "fixture missing";
    const auto parsed = ParseUpload(text);
    EXPECT_EQ(parsed.readings.size(), f.pairs);
    EXPECT_EQ(parsed.listLines.size(), f.pairs);
    for (const auto& [name, value] : f.some) {
      const auto found = parsed.readings.find(name);
      // Must stay an ASSERT: found is dereferenced next, which is invalid for end().
      ASSERT_NE(found, parsed.readings.end()) << "no parameter named '" << testing::PrintToString(name) << "'";
      EXPECT_EQ(found->second, value);
    }
  }
}

} // namespace
