#include "processing/InfluxWrite.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/HistoryQuery.h"
#include "processing/HistoryRow.h"
#include "processing/Readings.h"
#include "processing/TextCodec.h"

namespace {

using processing::ChooseInfluxTarget;
using processing::InfluxEntries;
using processing::InfluxVerdict;

// The fields of a point: "name=value" pairs between the first and the last blank.
std::map<std::string, std::string> Fields(const std::string& point) {
  std::map<std::string, std::string> out;
  const std::size_t from = point.find(' ') + 1;
  const std::string text = point.substr(from, point.rfind(' ') - from);
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string pair = text.substr(at, end - at);
    out[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    at = end + 1;
  }
  return out;
}

TEST(InfluxWriteTest, TheSectionChoosesTheApiAndAnythingUnclearIsSkippedWithOneLine) {
  InfluxEntries v1;
  v1.url = L"http://nas.local:8086";
  v1.database = L"weather station";
  v1.user = L"vantrel";
  v1.password = L"s3cret";
  auto a = ChooseInfluxTarget(v1);
  ASSERT_TRUE(a.target) << processing::WideToUtf8(a.problem);
  EXPECT_EQ(a.target->host, "nas.local");
  EXPECT_EQ(a.target->port, 8086);
  EXPECT_FALSE(a.target->tls);
  EXPECT_EQ(a.target->target, "/write?db=weather%20station&precision=s");
  EXPECT_EQ(a.target->authorization, "Basic dmFudHJlbDpzM2NyZXQ=");
  EXPECT_EQ(a.target->hostField, "nas.local:8086");

  InfluxEntries v2;
  v2.url = L"https://[::1]:8443/influx/";
  v2.org = L"home&lab";
  v2.bucket = L"wx";
  v2.token = L"abc==";
  auto b = ChooseInfluxTarget(v2);
  ASSERT_TRUE(b.target) << processing::WideToUtf8(b.problem);
  EXPECT_EQ(b.target->host, "::1");
  EXPECT_TRUE(b.target->tls);
  EXPECT_EQ(b.target->target, "/influx/api/v2/write?org=home%26lab&bucket=wx&precision=s");
  EXPECT_EQ(b.target->authorization, "Token abc==");

  EXPECT_FALSE(ChooseInfluxTarget(InfluxEntries{}).target);
  EXPECT_TRUE(ChooseInfluxTarget(InfluxEntries{}).problem.empty()) << "no Url: nothing runs, nothing is said";

  struct Case {
    const char* why;
    InfluxEntries entries;
    const wchar_t* says;
  };
  const auto with = [](auto change) {
    InfluxEntries e;
    e.url = L"http://127.0.0.1:8086";
    change(e);
    return e;
  };
  const Case cases[] = {
      {"neither API", with([](InfluxEntries&) {}), L"no Database (InfluxDB 1.x) or Org and Bucket (2.x)"},
      {"both APIs", with([](InfluxEntries& e) { e.database = L"a", e.org = L"o", e.bucket = L"b"; }),
       L"Database is for InfluxDB 1.x"},
      {"a bucket without its org", with([](InfluxEntries& e) { e.bucket = L"b"; }), L"Bucket without Org"},
      {"a token for 1.x", with([](InfluxEntries& e) { e.database = L"a", e.token = L"t"; }), L"Token goes with"},
      {"a password for 2.x", with([](InfluxEntries& e) { e.org = L"o", e.bucket = L"b", e.password = L"p"; }),
       L"User and Password go with Database"},
      {"a user without a password", with([](InfluxEntries& e) { e.database = L"a", e.user = L"u"; }),
       L"User without Password"},
      {"not a URL", with([](InfluxEntries& e) { e.url = L"nas:8086", e.database = L"a"; }),
       L"Url: not an http or https URL"},
      {"a bad port", with([](InfluxEntries& e) { e.url = L"http://nas:99999", e.database = L"a"; }),
       L"Url: the port is not between 1 and 65535"},
      {"two URLs", with([](InfluxEntries& e) { e.url = L"http://a:1 http://b:2", e.database = L"a"; }),
       L"Url: not one http or https URL"},
  };
  for (const Case& c : cases) {
    const auto choice = ChooseInfluxTarget(c.entries);
    EXPECT_FALSE(choice.target) << c.why;
    EXPECT_EQ(choice.problem.rfind(L"Influx: skipping [Influx] (Url=", 0), 0u) << c.why;
    EXPECT_NE(choice.problem.find(c.says), std::wstring::npos)
        << c.why << ": " << processing::WideToUtf8(choice.problem);
  }
}

TEST(InfluxWriteTest, TheRequestCarriesTheBatchWithItsLengthAndCredentials) {
  InfluxEntries e;
  e.url = L"http://127.0.0.1:8086";
  e.org = L"o";
  e.bucket = L"b";
  e.token = L"T0k";
  const auto target = *ChooseInfluxTarget(e).target;
  const std::string body = "weather,station=A t=1 1\nweather,station=A t=2 2\n";
  const std::string r = processing::BuildInfluxRequest(target, body);
  EXPECT_EQ(r.substr(0, r.find("\r\n")), "POST /api/v2/write?org=o&bucket=b&precision=s HTTP/1.1");
  const std::string head = r.substr(0, r.find("\r\n\r\n") + 4);
  EXPECT_NE(head.find("\r\nAuthorization: Token T0k\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nHost: 127.0.0.1:8086\r\n"), std::string::npos);
  EXPECT_EQ(r.substr(head.size()), body);

  e.token.clear();
  EXPECT_EQ(processing::BuildInfluxRequest(*ChooseInfluxTarget(e).target, body).find("Authorization"),
            std::string::npos);
}

TEST(InfluxWriteTest, AnUploadsPointHasTheHistorysFieldsAsFloatsAndNothingItLacks) {
  const processing::RawReadings upload = {{L"ID", L"KX1"},        {L"tempf", L"70.52"},    {L"humidity", L"56"},
                                          {L"baromin", L"-9999"}, {L"windspeedmph", L"x"}, {L"dateutc", L"now"}};
  const processing::HistoryRow row = processing::MakeHistoryRow(upload, 1798027200);
  const std::string point = processing::InfluxPoint(row.station, row.values, row.time);
  EXPECT_EQ(point.rfind("weather,station=KX1 ", 0), 0u) << point;
  EXPECT_EQ(point.substr(point.rfind(' ')), " 1798027200\n");
  const auto fields = Fields(point);
  EXPECT_EQ(fields.at("temperature"), "21.4");
  EXPECT_EQ(fields.at("humidity"), "56") << "a float without the integer suffix";
  EXPECT_FALSE(fields.contains("pressure")) << "the absent-value marker is no value";
  EXPECT_FALSE(fields.contains("wind_speed")) << "nor is a value that is not a number";
  for (const auto& [name, value] : fields) {
    EXPECT_NE(processing::FindReading(name), nullptr) << name << " is not a reading of the table";
    EXPECT_NE(value.back(), 'i') << name;
  }
  EXPECT_EQ(processing::InfluxPoint("KX1", processing::ReadingValues{}, 1), "") << "nothing to write";
}

TEST(InfluxWriteTest, TheHistorysExportBecomesTheSamePointsAsWereSentLive) {
  processing::ReadingValues values{};
  values[processing::ReadingIndex("temperature")] = 21.4;
  values[processing::ReadingIndex("humidity")] = 56;
  values[processing::ReadingIndex("rain_day")] = 0;
  processing::ReadingValues other{};
  other[processing::ReadingIndex("pressure")] = 1013.25;

  processing::HistoryCsvToLineProtocol convert;
  EXPECT_EQ(convert.Convert(processing::HistoryCsvHeader()), "");
  const std::string csv = processing::HistoryCsvLine(1798027200, "KX1", values);
  EXPECT_EQ(convert.Convert(csv), processing::InfluxPoint("KX1", values, 1798027200));
  // A station whose name the CSV has to quote, and one the line protocol
  // has to escape.
  const std::string quoted = processing::HistoryCsvLine(1798027260, "Garden, \"north\"", other);
  EXPECT_EQ(convert.Convert(quoted), processing::InfluxPoint("Garden, \"north\"", other, 1798027260));
  EXPECT_NE(convert.Convert(quoted).find("station=Garden\\,\\ \"north\""), std::string::npos);
  EXPECT_EQ(convert.Convert("2024-01-01T00:00:00Z,KX1,1\n"), "") << "not a row of the header's form";
  EXPECT_EQ(convert.Convert(processing::HistoryCsvLine(1, "KX1", processing::ReadingValues{})), "")
      << "a row without a reading is no point";
}

TEST(InfluxWriteTest, AnswersDecideWhetherTheBatchIsDoneDroppedOrKept) {
  struct Case {
    int status;
    const char* reason;
    const char* body;
    InfluxVerdict verdict;
  };
  const Case cases[] = {
      {204, "No Content", "", InfluxVerdict::Written},
      {200, "OK", "", InfluxVerdict::Written},
      {400, "Bad Request", "{\"code\":\"invalid\",\"message\":\"unable to parse 'weather x': missing fields\"}",
       InfluxVerdict::Malformed},
      {400, "Bad Request", "{\"error\":\"partial write: field type conflict: input field \\\"t\\\"\"}",
       InfluxVerdict::Malformed},
      {422, "Unprocessable Entity", "", InfluxVerdict::Malformed},
      {401, "Unauthorized", "{\"error\":\"authorization failed\"}", InfluxVerdict::Refused},
      {403, "Forbidden", "", InfluxVerdict::Refused},
      {404, "Not Found", "{\"error\":\"database not found: \\\"weather\\\"\"}", InfluxVerdict::Failed},
      {500, "Internal Server Error", "{\"error\":\"timeout\"}", InfluxVerdict::Failed},
      {503, "Service Unavailable", "", InfluxVerdict::Failed},
  };
  for (const Case& c : cases) {
    const auto answer = processing::JudgeInfluxAnswer(c.status, c.reason, c.body);
    EXPECT_EQ(answer.verdict, c.verdict) << c.status << " " << c.body;
    if (c.verdict != InfluxVerdict::Written) {
      EXPECT_EQ(answer.reason.rfind(std::to_wstring(c.status) + L" ", 0), 0u) << c.status;
    }
  }
  EXPECT_EQ(processing::JudgeInfluxAnswer(404, "Not Found", "{\"error\":\"database not found\"}\nmore").reason,
            L"404 Not Found: {\"error\":\"database not found\"}");
}

TEST(InfluxWriteTest, Base64MatchesTheRfcsVectors) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xff\xfe", "//4="}};
  for (const auto& [in, out] : vectors)
    EXPECT_EQ(processing::Base64(in), out) << in;
}

} // namespace
