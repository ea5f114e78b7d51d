/*
 * Checks how an entry of upload URLs becomes a list of targets, and how a target and a station's
 * query become the bytes of an HTTP request. ParseForwardTargets splits the entry at blanks and
 * sorts each piece into the targets or into one line of the problems; the tests try good and bad
 * pieces apart and then mixed. The request tests hand a parsed target to BuildForwardRequest, so
 * they depend on the parser as well. There the query must arrive unchanged up to its first line
 * break.
 */
#include "processing/ForwardTargets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using processing::BuildForwardRequest;
using processing::ParseForwardTargets;

struct GoodTarget {
  const wchar_t* url;
  bool tls;
  const char* host;
  int port;
  const char* path;
  const char* hostField;
};

TEST(ForwardTargets, TakesHttpAndHttpsUrls) {
  const std::vector<GoodTarget> cases = {
      {L"https://rtupdate.wunderground.com/weatherstation/updateweatherstation.php", true,
       "rtupdate.wunderground.com", 443, "/weatherstation/updateweatherstation.php", "rtupdate.wunderground.com"},
      {L"http://192.0.2.7:8080/wx", false, "192.0.2.7", 8080, "/wx", "192.0.2.7:8080"},
      {L"HTTP://Example.ORG", false, "example.org", 80, "/", "example.org"},
      {L"http://example.org:80/", false, "example.org", 80, "/", "example.org"},
      {L"https://[::1]:8443/up", true, "::1", 8443, "/up", "[::1]:8443"},
      {L"https://host/a%20b/c.php", true, "host", 443, "/a%20b/c.php", "host"},
  };
  for (const GoodTarget& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.url, c.url + std::wcslen(c.url)));
    const auto list = ParseForwardTargets(c.url);
    // Stops here unless there is exactly one target, since its fields are read below.
    ASSERT_EQ(list.targets.size(), 1u);
    EXPECT_TRUE(list.problems.empty());
    const auto& t = list.targets[0];
    EXPECT_EQ(t.tls, c.tls);
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.path, c.path);
    EXPECT_EQ(t.hostField, c.hostField);
  }
}

TEST(ForwardTargets, SkipsWhatIsNoUsableUrlWithOneLineEach) {
  const std::vector<const wchar_t*> bad = {
      L"ftp://example.org/x", L"example.org/wx",  L"mqtt://broker", L"http://",
      L"http://:8080/x",      L"http://host:0/",  L"http://host:65536/", L"http://host:8o/",
      L"http://host:/x",      L"http://h/x?ID=1", L"http://h/x#top",   L"http://user:pw@h/x",
      L"http://h\u00e9/x",    L"http://[::1/x",   L"http://ho$t/x",    L"https://[nothex]/",
  };
  for (const wchar_t* url : bad) {
    const std::wstring entry = url;
    SCOPED_TRACE(testing::Message() << std::string(entry.begin(), entry.end()));
    const auto list = ParseForwardTargets(entry);
    EXPECT_TRUE(list.targets.empty());
    ASSERT_EQ(list.problems.size(), 1u);
    EXPECT_NE(list.problems[0].find(L"\"" + entry + L"\""), std::wstring::npos) << "the line names the entry";
  }
}

TEST(ForwardTargets, SeveralSeparatedByBlanksKeepTheirOrderAndTheBadOnesAreLeftOut) {
  const auto list =
      ParseForwardTargets(L"  https://a.example/up \t ftp://b.example/ http://c.example:81/x  https://a.example/up ");
  // Four entries go in: the ftp one and the repeated a.example one each cost a problem line, which
  // leaves two targets.
  ASSERT_EQ(list.targets.size(), 2u);
  EXPECT_EQ(list.targets[0].name, L"https://a.example/up");
  EXPECT_EQ(list.targets[1].name, L"http://c.example:81/x");
  ASSERT_EQ(list.problems.size(), 2u);
  EXPECT_NE(list.problems[0].find(L"ftp://b.example/"), std::wstring::npos);
  EXPECT_NE(list.problems[1].find(L"listed twice"), std::wstring::npos);
}

TEST(ForwardTargets, EmptyEntryGivesNoTargetAndNoLine) {
  for (const wchar_t* entry : {L"", L"   ", L"\t"}) {
    const auto list = ParseForwardTargets(entry);
    EXPECT_TRUE(list.targets.empty());
    EXPECT_TRUE(list.problems.empty());
  }
}

TEST(ForwardRequest, CarriesTheQueryByteForByte) {
  const auto target = ParseForwardTargets(L"http://192.0.2.7:8080/weatherstation/updateweatherstation.php").targets.at(0);
  // Escapes in either case, '+', raw ':' '/' '|' '#', a high byte: none of
  // them is re-encoded, decoded or cut.
  const std::string query = "ID=KX&PASSWORD=s3cr%2fet&dateutc=2022-11-21%2013:29:52&a=%41%7e+b/c:d|e#f\xe9&";
  EXPECT_EQ(BuildForwardRequest(target, query),
            "GET /weatherstation/updateweatherstation.php?" + query +
                " HTTP/1.1\r\nHost: 192.0.2.7:8080\r\nUser-Agent: Vantrel\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

TEST(ForwardRequest, QueryEndsWhereTheStationsRequestLineEnded) {
  // A request line without " HTTP/1.x" leaves the header lines in the query;
  // they must not become headers of the forwarded request.
  const auto target = ParseForwardTargets(L"https://h/x").targets.at(0);
  const std::string request = BuildForwardRequest(target, "a=1&b=2\r\nHost:");
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /x?a=1&b=2 HTTP/1.1");
  // The target's Host line starts two bytes after the first break, directly behind the CRLF, so
  // nothing of the query's tail got in between.
  EXPECT_EQ(request.find("Host: h\r\n"), request.find("\r\n") + 2);
  // A bare line feed ends the query too; the 16 characters reach up to the slash of HTTP/.
  EXPECT_EQ(BuildForwardRequest(target, "a=1\nb").substr(0, 16), "GET /x?a=1 HTTP/");
}

} // namespace
