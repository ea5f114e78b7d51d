#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "processing/MqttPayloads.h"
#include "processing/QueryParser.h"
#include "processing/Readings.h"
#include "processing/StationUpload.h"
#include "support/HttpProbe.h"
#include "support/TestSupport.h"
#include "web/ApiJson.h"
#include "web/ApiRequests.h"
#include "web/Page.h"
#include "web/QualityApi.h"

#include "StrictJson.h"

namespace {

using testsupport::HttpAnswerSeen;
using testsupport::HttpProbe;
using testsupport::WaitUntil;

// Sixteen seconds past noon, so 1766577600 in the cases below is that noon and 1766534400 the
// midnight before it.
constexpr std::int64_t Now = 1766577616; // 2025-12-24T12:00:16Z

// Stands in for the history store: answers every query with buckets as the
// store plans them, the bucket's start as temperature and nothing else, and
// remembers what it was asked and on which thread.
struct FakeHistory {
  struct Seen {
    processing::HistoryQuery query;
    std::thread::id thread;
    bool csv = false;
    // Stays -1 for a JSON query, which sets it apart from 0, the step of a raw export.
    std::int64_t step = -1; // the CSV's
  };
  std::mutex mutex;
  std::condition_variable released;
  bool hold = false;
  std::string failure;
  std::vector<Seen> seen;
  std::vector<std::pair<std::string, std::int64_t>> stations; // what the store holds
  // /api/quality: what it was asked, on which thread, and what it holds.
  struct LeftOutAsked {
    std::int64_t from, to;
    std::optional<std::string> station;
    std::size_t limit;
    std::thread::id thread;
  };
  std::vector<LeftOutAsked> leftOutAsked;
  std::vector<processing::LeftOutReading> leftOut;
  bool leftOutMore = false;

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
  // Returns a copy, so the caller can read it without the lock while other threads append and the
  // vector moves its elements. An index past the end throws.
  Seen At(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.at(i);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    // Several threads may be held at the same time, so all of them are woken. Calling Release
    // again with nobody waiting does no harm.
    released.notify_all();
  }
};

class FakeSource : public web::HistorySource {
public:
  explicit FakeSource(std::shared_ptr<FakeHistory> fake) : fake_(std::move(fake)) {}
  // Builds its answer from the real PlanHistoryQuery, so the bucket times in the tests come from
  // the program's own planning; only the values are invented. A failure returns before result is
  // touched.
  bool Query(const processing::HistoryQuery& q, processing::HistoryResult& result, std::string& error) override {
    if (!Record(q, false, error))
      return false;
    // For 1766577600 to 1766578000 with 4 points this gives a step of 100 s and buckets starting
    // at 1766577600, 1766577700, 1766577800 and 1766577900.
    processing::HistoryPlan plan = processing::PlanHistoryQuery(q.from, q.to, q.points);
    result.step = plan.step;
    for (std::size_t i = 0; i < plan.buckets; ++i)
      result.time.push_back(plan.firstBucket + static_cast<std::int64_t>(i) * plan.step);
    for (const std::string& name : q.names) {
      processing::HistorySeries s;
      s.name = name;
      for (std::size_t i = 0; i < plan.buckets; ++i) {
        // Only temperature has data, and only in even buckets, so gaps show up as nulls. Buckets 0
        // and 2 hold 20.125 and 22.125, which the JSON rounds to 20.13 and 22.13; both are exact
        // in binary, so the halves are real halves.
        bool has = name == "temperature" && i % 2 == 0;
        s.value.push_back(has ? std::optional<double>(20.125 + static_cast<double>(i)) : std::nullopt);
        // Without a band min and max stay empty; with one they get an entry per bucket, null
        // wherever the value is null, so the three lists keep the same length.
        if (q.band) {
          s.min.push_back(has ? std::optional<double>(-1.5) : std::nullopt);
          s.max.push_back(has ? std::optional<double>(30) : std::nullopt);
        }
      }
      result.series.push_back(std::move(s));
    }
    return true;
  }
  // The text is the same for any range and step; the tests compare it byte for byte and check the
  // arguments through the record.
  bool Csv(const processing::HistoryQuery& range, std::int64_t step, std::string& csv, std::string& error) override {
    if (!Record(range, true, error, step))
      return false;
    csv = "time,station,temperature\n2025-12-24T12:00:00Z,KTEST1,21.4\n";
    return true;
  }

  bool Stations(std::vector<std::pair<std::string, std::int64_t>>& stations, std::string& error) override {
    std::lock_guard<std::mutex> lock(fake_->mutex);
    if (!fake_->failure.empty()) {
      error = fake_->failure;
      return false;
    }
    stations = fake_->stations;
    return true;
  }

  bool LeftOut(std::int64_t from, std::int64_t to, const std::optional<std::string>& station, std::size_t limit,
               std::vector<processing::LeftOutReading>& entries, bool& more, std::string& error) override {
    std::lock_guard<std::mutex> lock(fake_->mutex);
    fake_->leftOutAsked.push_back({from, to, station, limit, std::this_thread::get_id()});
    if (!fake_->failure.empty()) {
      error = fake_->failure;
      return false;
    }
    entries = fake_->leftOut;
    more = fake_->leftOutMore;
    return true;
  }

private:
  bool Record(const processing::HistoryQuery& q, bool csv, std::string& error, std::int64_t step = -1) {
    std::unique_lock<std::mutex> lock(fake_->mutex);
    // Recorded before the wait, so a test can tell from Count that a query has reached the store
    // while it is still held there.
    fake_->seen.push_back({q, std::this_thread::get_id(), csv, step});
    // The wait gives up the mutex, so Count works and further queries can enter while this one is
    // held. The predicate covers spurious wakeups and lets the query straight through when hold is
    // false.
    fake_->released.wait(lock, [this] { return !fake_->hold; });
    if (!fake_->failure.empty()) {
      error = fake_->failure;
      return false;
    }
    return true;
  }
  std::shared_ptr<FakeHistory> fake_;
};

class PageTest : public ::testing::Test {
protected:
  void SetUp() override { platform::SetTimeForTesting(Now); }
  // Held queries are let go before the page is destroyed, since a thread waiting in Record would
  // otherwise not come back. The real clock returns last, when the page is gone.
  void TearDown() override {
    if (fake)
      fake->Release();
    page.reset();
    platform::SetTimeForTesting(std::nullopt);
  }

  void Start(bool withHistory = true, int idleMs = 30000, int maxConnections = 64, web::ReadingLabels labels = {}) {
    web::PageOptions o;
    o.labels = std::move(labels);
    o.address = "127.0.0.1";
    o.port = 0;
    o.idleMs = idleMs;
    o.maxConnections = maxConnections;
    fake = std::make_shared<FakeHistory>();
    web::HistorySourceFactory factory;
    if (withHistory)
      factory = [f = fake] { return std::make_unique<FakeSource>(f); };
    page = std::make_unique<web::Page>(o, factory);
    std::wstring error;
    ASSERT_TRUE(page->Listen(&error));
  }

  // Opens a new connection for the request, so no state of an earlier one can influence the
  // answer.
  HttpAnswerSeen Get(const std::string& target, const std::string& method = "GET") {
    HttpProbe probe(page->Port());
    return probe.Get(target, method);
  }

  // Takes the way of a real upload through ParseUpload, percent escapes included. The time of
  // arrival is passed in, independent of the frozen clock.
  void Upload(const std::wstring& query, std::int64_t at) {
    page->Upload(processing::ParseUpload(L"GET /w?" + query + L" HTTP/1.1").readings, at);
  }

  std::shared_ptr<FakeHistory> fake;
  std::unique_ptr<web::Page> page;
};

TEST_F(PageTest, ServesThePageItsFilesAndTheRightStatusForEverythingElse) {
  Start();
  struct Case {
    std::string method, target;
    int status;
    std::string type; // start of Content-Type
  };
  const std::vector<Case> cases = {
      {"GET", "/", 200, "text/html; charset=utf-8"},
      {"GET", "/?x=1", 200, "text/html"},
      {"GET", "/page.css", 200, "text/css"},
      {"GET", "/page.js", 200, "text/javascript"},
      {"GET", "/favicon.svg", 200, "image/svg+xml"},
      {"GET", "/api/current", 200, "application/json; charset=utf-8"},
      {"GET", "/index.html/../etc/passwd", 404, "application/json"},
      {"GET", "/page.js.map", 404, "application/json"},
      {"GET", "/API/current", 404, "application/json"},
      {"POST", "/api/current", 405, "application/json"},
      {"PUT", "/", 405, "application/json"},
      {"DELETE", "/api/history", 405, "application/json"},
      {"OPTIONS", "/", 405, "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    HttpAnswerSeen a = Get(c.target, c.method);
    EXPECT_EQ(a.status, c.status);
    // rfind with position 0 matches only at the very start, so this tests a prefix; some cases
    // leave out the charset.
    EXPECT_EQ(a.headers["content-type"].rfind(c.type, 0), 0u) << a.headers["content-type"];
    EXPECT_EQ(a.headers["content-security-policy"], "default-src 'self'");
    EXPECT_EQ(a.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(a.headers["referrer-policy"], "no-referrer");
    if (c.status == 405) {
      // HTTP requires a 405 answer to list the methods that are allowed.
      EXPECT_EQ(a.headers["allow"], "GET, HEAD");
    }
    if (c.status >= 400) {
      EXPECT_NE(a.body.find("\"error\":"), std::string::npos) << a.body;
    }
  }
  // HEAD: the same head, no body.
  HttpAnswerSeen get = Get("/");
  HttpAnswerSeen head = Get("/", "HEAD");
  EXPECT_EQ(head.status, 200);
  // A HEAD answer states the length the GET body would have, although no body follows.
  EXPECT_EQ(head.headers["content-length"], get.headers["content-length"]);
  EXPECT_TRUE(head.body.empty());
  EXPECT_NE(get.body.find("<script type=\"module\" src=\"/page.js\"></script>"), std::string::npos);
}

TEST_F(PageTest, ThePageStaysUnderItsWeightAndLoadsNothingFromElsewhere) {
  Start();
  std::size_t total = 0;
  for (const char* path : {"/", "/page.css", "/page.js", "/favicon.svg"}) {
    HttpAnswerSeen a = Get(path);
    ASSERT_EQ(a.status, 200) << path;
    total += a.body.size();
    // No address of another host and no inline script or handler.
    EXPECT_EQ(a.body.find("src=\"http"), std::string::npos) << path;
    EXPECT_EQ(a.body.find("href=\"http"), std::string::npos) << path;
    EXPECT_EQ(a.body.find("@import"), std::string::npos) << path;
  }
  // The limit of 150 KiB, 153600 bytes, holds for the four bodies together.
  EXPECT_LT(total, 150u * 1024u);
  HttpAnswerSeen html = Get("/");
  // A script tag without attributes would hold inline code, which the policy "default-src 'self'"
  // makes browsers refuse.
  EXPECT_EQ(html.body.find("<script>"), std::string::npos);
  EXPECT_EQ(html.body.find("onclick"), std::string::npos);
  HttpAnswerSeen js = Get("/page.js");
  // Assigning innerHTML would have the browser parse station texts as markup.
  EXPECT_EQ(js.body.find("innerHTML"), std::string::npos);
}

// The weather networks as their sinks keep them: none configured is an
// empty list; a name and a failure with a quote are escaped.
TEST_F(PageTest, ServicesAreEachConfiguredNetworkWithItsLastTakenAndLastFailure) {
  Start();
  EXPECT_EQ(Get("/api/services").body, "{\"services\":[]}");
  page->SetServices([] {
    processing::ServiceState windy;
    windy.name = L"Windy";
    windy.lastTakenAt = Now - 300;
    processing::ServiceState wow;
    wow.name = L"WOW";
    wow.lastFailureAt = Now - 5;
    wow.lastFailure = L"HTTP 401 \"Unauthorized\" (the station ID or key is wrong)";
    wow.failing = true;
    return std::vector<processing::ServiceState>{windy, wow};
  });
  const HttpAnswerSeen a = Get("/api/services");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"services\":[{\"name\":\"Windy\",\"lastTaken\":" + std::to_string(Now - 300) +
                        ",\"lastFailure\":null,\"failure\":null,\"failing\":false},"
                        "{\"name\":\"WOW\",\"lastTaken\":null,\"lastFailure\":" + std::to_string(Now - 5) +
                        ",\"failure\":\"HTTP 401 \\\"Unauthorized\\\" (the station ID or key is wrong)\",\"failing\":true}]}");
}

TEST_F(PageTest, CurrentIsTheLatestUploadInMetricUnitsWithItsTextsAsText) {
  Start();
  // Before the first upload there is no station, and the answer says so with null instead of an
  // error.
  EXPECT_EQ(Get("/api/current").body, "{\"station\":null}");
  // The units are converted and rounded to two places: 70.5 °F is (70.5 - 32) * 5 / 9 = 21.39 °C,
  // 10 mph is 16.09 km/h and 0.12 in of rain is 3.05 mm. The upload is dated 12 s before Now,
  // hence the age of 12.
  Upload(L"ID=KTEST1&PASSWORD=hunter2&tempf=70.5&humidity=50&baromin=29.92&windspeedmph=10&dailyrainin=0.12"
         L"&dateutc=2025-12-24%2012:00:04&softwaretype=EasyWeatherV1.6.4",
         Now - 12);
  EXPECT_EQ(Get("/api/current").body,
            "{\"station\":\"KTEST1\",\"time\":\"2025-12-24T12:00:04Z\",\"age_s\":12,"
            "\"software\":\"EasyWeatherV1.6.4\",\"readings\":{\"temperature\":21.39,\"humidity\":50,"
            "\"pressure\":1013.21,\"wind_speed\":16.09,\"rain_day\":3.05,\"feels_like\":20.89,"
            "\"heat_index\":20.89}}");

  // The probes: markup, quotes and a backslash arrive as JSON text, with
  // '<', '>' and '&' escaped so no reader can take the document as markup.
  Upload(L"ID=%3Cscript%3Ealert(1)%3C/script%3E&tempf=50&softwaretype=%22%3E%3Cimg%20src=x%20onerror=alert(1)%3E%27%5C",
         Now);
  std::string body = Get("/api/current").body;
  EXPECT_NE(body.find("\"station\":\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"software\":\"\\\"\\u003e\\u003cimg src=x onerror=alert(1)\\u003e'\\\\\""), std::string::npos)
      << body;
  EXPECT_EQ(body.find('<'), std::string::npos);

  // Something that reached the station's port without a reading keeps the
  // last upload; no secret is ever in the answer.
  Upload(L"favicon.ico", Now);
  body = Get("/api/current").body;
  // This text comes from the upload before, which shows that the one without readings did not
  // replace it.
  EXPECT_NE(body.find("alert(1)"), std::string::npos);
  Upload(L"ID=KTEST1&PASSWORD=hunter2&PASSKEY=ABCDEF&tempf=70.5", Now);
  body = Get("/api/current").body;
  EXPECT_EQ(body.find("hunter2"), std::string::npos);
  EXPECT_EQ(body.find("ABCDEF"), std::string::npos);
  // Looks for the start of both key names, so even a name without its value would be noticed.
  EXPECT_EQ(body.find("PASS"), std::string::npos);
  // No software sent: null, not an empty text.
  EXPECT_NE(body.find("\"software\":null"), std::string::npos) << body;
}

// Every real upload in tests/data gives /api/current the readings the MQTT
// state has, each the same number to the precision either publishes: the
// two are consumers of one table and must not drift apart.
TEST_F(PageTest, CurrentHasTheReadingsOfTheMqttStateForEveryRealUpload) {
  Start();
  // (observerip-2.2.3.txt is left out: its request has no query, so no
  // readings at all.)
  const char* files[] = {"wh2600-2.2.5.txt",
                         "acurite-hub-224-wu.txt",
                         "ecowitt-gw1000b-1.6.3.txt",
                         "ecowitt-gw1100b-2.0.3.txt",
                         "ecowitt-gw2000a-3.3.1.txt",
                         "ecowitt-gw2000b-2.1.4.txt",
                         "ecowitt-wh2650a-1.6.8.txt",
                         "ambient-ambweather-4.2.9.txt",
                         "ambient-ambweather-4.3.7.txt",
                         "ambient-ambweatherpro-5.2.5.txt",
                         "ambient-ws1965b-1.1.4.txt"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string bytes = testsupport::ReadTestData(file);
    ASSERT_FALSE(bytes.empty());
    std::wstring request;
    for (const char c : bytes)
      request.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    const processing::RawReadings readings = processing::ReadStationUpload(request, request.size()).parsed.readings;
    page->Upload(readings, Now);

    std::string error;
    const std::optional<strictjson::Json> current = strictjson::JsonReader(Get("/api/current").body).Read(&error);
    ASSERT_TRUE(current) << error;
    const strictjson::Json* values = current->Member("readings");
    ASSERT_TRUE(values != nullptr);
    const std::optional<strictjson::Json> state =
        strictjson::JsonReader(processing::MqttStateJson(readings, Now)).Read(&error);
    ASSERT_TRUE(state) << error;

    std::size_t compared = 0;
    for (const processing::Reading& r : processing::Readings()) {
      const strictjson::Json* a = values->Member(r.name);
      const strictjson::Json* b = state->Member(r.name);
      EXPECT_EQ(a != nullptr, b != nullptr) << r.name;
      if (!a || !b || b->type != strictjson::Json::Type::Number)
        continue;
      ASSERT_EQ(a->type, strictjson::Json::Type::Number) << r.name;
      // Each rounds to the table's decimals at most.
      EXPECT_NEAR(a->number, b->number, std::pow(10.0, -r.decimals)) << r.name;
      ++compared;
    }
    EXPECT_GE(compared, 5u) << "too few readings to say anything";
  }
}

TEST_F(PageTest, TwoStationsUploadingAtOnceAreKeptApart) {
  Start();
  // A console and a gateway: each keeps its own latest upload.
  Upload(L"ID=CONSOLE&humidity=87&tempf=50&dateutc=2025-12-24%2012:00:00", Now - 16);
  Upload(L"ID=GATEWAY&humidity=25&dateutc=2025-12-24%2012:00:10", Now - 6);
  const std::string console = Get("/api/current?station=CONSOLE").body;
  EXPECT_EQ(console.rfind("{\"station\":\"CONSOLE\",\"time\":\"2025-12-24T12:00:00Z\",\"age_s\":16,\"software\":null,"
                          "\"readings\":{\"temperature\":10,\"humidity\":87,",
                          0),
            0u)
      << console;
  EXPECT_NE(Get("/api/current?station=GATEWAY").body.find("\"readings\":{\"humidity\":25}"), std::string::npos);
  // Without a station: the latest upload of any, as before.
  EXPECT_NE(Get("/api/current").body.find("\"station\":\"GATEWAY\""), std::string::npos);
  // A station that sends no ID is the station "".
  Upload(L"humidity=40", Now - 30);
  EXPECT_NE(Get("/api/current?station=").body.find("{\"station\":\"\",\"time\""), std::string::npos);
  // One not heard from since the start has nothing to show.
  EXPECT_EQ(Get("/api/current?station=GARDEN").body, "{\"station\":null}");
  Upload(L"ID=CONSOLE&humidity=88", Now);
  EXPECT_NE(Get("/api/current").body.find("\"station\":\"CONSOLE\""), std::string::npos);
  EXPECT_NE(Get("/api/current?station=GATEWAY").body.find("\"humidity\":25"), std::string::npos);

  // The stations: the store's and the uploads' since the start, each once
  // with its latest time, the most recent first.
  fake->stations = {{"CONSOLE", Now - 100}, {"GARDEN", Now - 86400}};
  HttpAnswerSeen stations = Get("/api/stations");
  EXPECT_EQ(stations.status, 200);
  EXPECT_EQ(stations.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(stations.body, "{\"stations\":["
                           "{\"station\":\"CONSOLE\",\"last\":1766577616,\"time\":\"2025-12-24T12:00:16Z\",\"age_s\":0},"
                           "{\"station\":\"GATEWAY\",\"last\":1766577610,\"time\":\"2025-12-24T12:00:10Z\",\"age_s\":6},"
                           "{\"station\":\"\",\"last\":1766577586,\"time\":\"2025-12-24T11:59:46Z\",\"age_s\":30},"
                           "{\"station\":\"GARDEN\",\"last\":1766491216,\"time\":\"2025-12-23T12:00:16Z\",\"age_s\":86400}]}");

  // Each history request names its station, and the store is asked for that one.
  ASSERT_EQ(Get("/api/history?names=humidity&station=GATEWAY").status, 200);
  ASSERT_EQ(fake->Count(), 1u);
  EXPECT_EQ(fake->At(0).query.station, std::optional<std::string>("GATEWAY"));

  // Bad parameters are named; a store that fails says so.
  struct Case {
    std::string target, error;
  };
  for (const Case& c : std::vector<Case>{
           {"/api/current?station=" + std::string(257, 'x'), "station: a station ID (at most 256 bytes)"},
           {"/api/current?from=1", "\\\"from\\\" is not a parameter (station)"},
           {"/api/current?station=A&station=B", "station: given twice"},
           {"/api/stations?station=A", "\\\"station\\\" is not a parameter (there are none)"},
       }) {
    SCOPED_TRACE(c.target);
    HttpAnswerSeen a = Get(c.target);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "{\"error\":\"" + c.error + "\"}");
  }
  fake->failure = "disk I/O error";
  EXPECT_EQ(Get("/api/stations").body, "{\"error\":\"the history cannot be read: disk I/O error\"}");
}

TEST_F(PageTest, WithoutAHistoryTheStationsAreThoseUploadingAndTheKeptOnesAreBounded) {
  Start(false);
  EXPECT_EQ(Get("/api/stations").body, "{\"stations\":[]}");
  // More stations than are kept: the one heard from longest ago makes room.
  for (std::size_t i = 0; i <= web::MaxStationsKept; ++i)
    Upload(L"ID=S" + std::to_wstring(i) + L"&tempf=50", Now - 100 + static_cast<std::int64_t>(i));
  std::string body = Get("/api/stations").body;
  EXPECT_EQ(body.find("\"S0\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"S1\""), std::string::npos) << body;
  EXPECT_EQ(body.rfind("{\"stations\":[{\"station\":\"S" + std::to_string(web::MaxStationsKept) + "\"", 0), 0u) << body;
  EXPECT_EQ(Get("/api/current?station=S0").body, "{\"station\":null}");
  // Probes in a station ID stay text.
  Upload(L"ID=%3Cb%3E%22&tempf=50", Now);
  EXPECT_NE(Get("/api/stations").body.find("{\"station\":\"\\u003cb\\u003e\\\"\""), std::string::npos);
}

// The number after "\"<key>\":" in |json| from |at| on.
double NumberAfter(const std::string& json, const std::string& key, std::size_t at) {
  const std::size_t found = json.find("\"" + key + "\":", at);
  return found == std::string::npos ? std::nan("") : std::strtod(json.c_str() + found + key.size() + 3, nullptr);
}

TEST_F(PageTest, TheReadingsAreTheTablesWithTheOwnersLabelsAndExactConversions) {
  Start(true, 30000, 64, {{"temperature_1", "Green<house> \"A\""}, {"soil_moisture_2", "Beds"}});
  HttpAnswerSeen a = Get("/api/readings");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.headers["content-type"], "application/json; charset=utf-8");
  const std::string& json = a.body;
  EXPECT_EQ(json.find('<'), std::string::npos);
  // Every reading once, in the table's order, in a group the answer names.
  std::size_t at = json.find("\"readings\":[");
  ASSERT_NE(at, std::string::npos);
  for (const processing::Reading& r : processing::Readings()) {
    SCOPED_TRACE(r.name);
    const std::size_t found = json.find("{\"name\":\"" + r.name + "\",", at);
    ASSERT_NE(found, std::string::npos);
    at = found + 1;
    const std::string group = "{\"name\":\"" + std::string(processing::GroupName(r.group)) + "\",\"label\":\"";
    EXPECT_LT(json.find(group), json.find("\"readings\":["));
    const std::size_t end = json.find('}', found);
    const std::string entry = json.substr(found, json.find("}", end + 1) - found);
    // The label: the owner's where given, else the table's.
    const std::string label = r.name == "temperature_1"     ? "Green\\u003chouse\\u003e \\\"A\\\""
                              : r.name == "soil_moisture_2" ? "Beds"
                                                            : r.label;
    EXPECT_NE(entry.find("\"label\":\"" + label + "\""), std::string::npos) << entry;
    EXPECT_NE(entry.find(r.unit ? "\"unit\":\"" + std::string(r.unit) + "\"" : std::string("\"unit\":null")),
              std::string::npos)
        << entry;
    EXPECT_EQ(NumberAfter(json, "decimals", found), r.decimals);
    // The imperial conversion as exact as the table's: the page converts
    // with these numbers, not with ones of its own.
    if (r.imperial.unit) {
      const std::size_t imperial = json.find("\"imperial\":{", found);
      ASSERT_LT(imperial, json.find("{\"name\":", found + 1));
      EXPECT_EQ(NumberAfter(json, "factor", imperial), r.imperial.factor);
      EXPECT_EQ(NumberAfter(json, "offset", imperial), r.imperial.offset);
    }
  }
  // A US unit ten times larger or more shows a decimal more.
  struct Decimals {
    const char* name;
    double metric, imperial;
  };
  for (const Decimals& d : std::vector<Decimals>{{"pressure", 1, 2}, {"wind_speed", 1, 1}, {"temperature", 1, 1}}) {
    SCOPED_TRACE(d.name);
    const std::size_t found = json.find(std::string("{\"name\":\"") + d.name + "\",", json.find("\"readings\":["));
    EXPECT_EQ(NumberAfter(json, "decimals", found), d.metric);
    EXPECT_EQ(NumberAfter(json, "decimals", json.find("\"imperial\":{", found)), d.imperial);
  }
  EXPECT_EQ(Get("/api/readings?units=imperial").status, 400);
}

TEST(PageLabelsTest, TheSettingsLabelsAreTrimmedCutAndLeftOutWhenBlank) {
  const web::ReadingLabels labels = web::LabelsOf({{"temperature_1", L"  Greenhouse\t"},
                                                   {"humidity_1", L" \t "},
                                                   {"humidity_2", L"Gew\u00e4chshaus"},
                                                   {"temperature_2", std::wstring(80, L'\u00e9')}});
  std::string e64;
  for (int i = 0; i < 64; ++i)
    e64 += "\xc3\xa9";
  const web::ReadingLabels expected = {
      {"temperature_1", "Greenhouse"}, {"humidity_2", "Gew\xc3\xa4" "chshaus"}, {"temperature_2", e64}};
  EXPECT_EQ(labels, expected);
}

TEST_F(PageTest, EveryBadHistoryParameterGets400NamingIt) {
  Start();
  struct Case {
    std::string query;
    std::string named; // the error starts with this
  };
  const std::vector<Case> cases = {
      {"points=0", "points:"},
      {"points=5001", "points:"},
      {"points=12x", "points:"},
      {"points=-3", "points:"},
      {"points=", "points:"},
      {"from=yesterday", "from:"},
      {"to=2025-02-30", "to:"},
      {"from=2025-12-24T25:00", "from:"},
      {"from=2025-12-24T12:00%2B25:00", "from:"},
      {"from=1766577600&to=1766577599", "from: after to"},
      {"names=temperature,snow", "names: \\\"snow\\\""},
      {"names=", "names: \\\"\\\""},
      {"names=temperature,", "names: \\\"\\\""},
      {"band=yes", "band:"},
      {"station=" + std::string(257, 'K'), "station:"},
      {"from=1&from=2", "from: given twice"},
      {"colour=red", "\\\"colour\\\" is not a parameter"},
      {"names=temp%2", "a broken percent escape"},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/api/history?", "/api/history.csv?"}) {
      SCOPED_TRACE(path + c.query);
      HttpAnswerSeen a = Get(path + c.query);
      EXPECT_EQ(a.status, 400);
      EXPECT_EQ(a.headers["content-type"], "application/json; charset=utf-8");
      EXPECT_EQ(a.body.rfind("{\"error\":\"" + c.named, 0), 0u) << a.body;
    }
  }
  EXPECT_EQ(fake->Count(), 0u);
}

TEST_F(PageTest, HistoryAsksTheStoreWhatTheParametersSayOffTheGuiThread) {
  Start();
  struct Case {
    std::string query;
    std::int64_t from, to;
    std::vector<std::string> names; // empty: every reading
    int points;
    std::optional<std::string> station;
    bool band;
  };
  const std::vector<Case> cases = {
      {"", Now + 1 - 86400, Now + 1, {}, 1000, std::nullopt, false},
      {"from=1766534400&to=1766577600&names=humidity,temperature,humidity&points=5000&station=K%20T%C3%A9st&band=1",
       1766534400, 1766577600, {"humidity", "temperature"}, 5000, "K T\xc3\xa9st", true},
      // ISO times, UTC unless an offset is given; '+' of an offset sent
      // unescaped arrives as a blank.
      {"from=2025-12-24&to=2025-12-24T13:00:00%2B01:00", 1766534400, 1766577600, {}, 1000, std::nullopt, false},
      {"from=2025-12-24T12:00+01:00&to=2025-12-24T12:00Z", 1766574000, 1766577600, {}, 1000, std::nullopt, false},
      {"from=2025-12-24T07:00:00-0500&to=1766577600", 1766577600, 1766577600, {}, 1000, std::nullopt, false},
      // Only a start: up to now; only an end: the 24 hours before it.
      {"from=1766577000", 1766577000, Now + 1, {}, 1000, std::nullopt, false},
      {"to=1766577600", 1766577600 - 86400, 1766577600, {}, 1000, std::nullopt, false},
      {"points=1&band=0", Now + 1 - 86400, Now + 1, {}, 1, std::nullopt, false},
      // A station that sends no ID is kept under "".
      {"station=", Now + 1 - 86400, Now + 1, {}, 1000, "", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.query);
    HttpAnswerSeen a = Get("/api/history?" + c.query);
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(fake->Count(), i + 1);
    FakeHistory::Seen seen = fake->At(i);
    EXPECT_FALSE(seen.csv);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.query.from, c.from);
    EXPECT_EQ(seen.query.to, c.to);
    EXPECT_EQ(seen.query.presentOnly, c.names.empty());
    if (c.names.empty()) {
      EXPECT_EQ(seen.query.names.size(), processing::MetricReadingCount);
    } else {
      EXPECT_EQ(seen.query.names, c.names);
    }
    EXPECT_EQ(seen.query.points, c.points);
    EXPECT_EQ(seen.query.station, c.station);
    EXPECT_EQ(seen.query.band, c.band);
  }
}

TEST_F(PageTest, HistoryJsonHasTheBucketsNullsAndTheBandAtTheRangeEdges) {
  Start();
  struct Case {
    std::string query;
    std::string body;
  };
  const std::vector<Case> cases = {
      // Four buckets of 100 s from a multiple of 100; even buckets have data.
      {"from=1766577600&to=1766578000&names=temperature,uv&points=4",
       "{\"time\":[1766577600,1766577700,1766577800,1766577900],\"temperature\":[20.13,null,22.13,null],"
       "\"uv\":[null,null,null,null]}"},
      {"from=1766577600&to=1766577700&names=temperature&points=4&band=1",
       "{\"time\":[1766577600,1766577625,1766577650,1766577675],\"temperature\":[20.13,null,22.13,null],"
       "\"temperature_min\":[-1.5,null,-1.5,null],\"temperature_max\":[30,null,30,null]}"},
      // Naming no reading: those with a value in the range; a reading named
      // is there even when it has none.
      {"from=1766577600&to=1766578000&points=4",
       "{\"time\":[1766577600,1766577700,1766577800,1766577900],\"temperature\":[20.13,null,22.13,null]}"},
      {"from=1766577600&to=1766577700&points=4&band=1",
       "{\"time\":[1766577600,1766577625,1766577650,1766577675],\"temperature\":[20.13,null,22.13,null],"
       "\"temperature_min\":[-1.5,null,-1.5,null],\"temperature_max\":[30,null,30,null]}"},
      // An empty range has no buckets; one second has one.
      {"from=1766577600&to=1766577600&names=temperature", "{\"time\":[],\"temperature\":[]}"},
      {"from=1766577600&to=1766577601&names=temperature", "{\"time\":[1766577600],\"temperature\":[20.13]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    HttpAnswerSeen a = Get("/api/history?" + c.query);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["cache-control"], "no-store");
    EXPECT_EQ(a.body, c.body);
  }
}

TEST_F(PageTest, TheCsvIsADownloadOfTheRange) {
  Start();
  HttpAnswerSeen a = Get("/api/history.csv?from=2025-12-24&to=2025-12-25&station=KTEST1");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.headers["content-type"], "text/csv; charset=utf-8");
  EXPECT_EQ(a.headers["content-disposition"], "attachment; filename=\"vantrel-history.csv\"");
  EXPECT_EQ(a.body, "time,station,temperature\n2025-12-24T12:00:00Z,KTEST1,21.4\n");
  ASSERT_EQ(fake->Count(), 1u);
  FakeHistory::Seen seen = fake->At(0);
  EXPECT_TRUE(seen.csv);
  EXPECT_EQ(seen.query.from, 1766534400);
  // A bare date means midnight UTC, so the two dates span exactly one day: 1766534400 + 86400 =
  // 1766620800.
  EXPECT_EQ(seen.query.to, 1766620800);
  EXPECT_EQ(seen.query.station, std::optional<std::string>("KTEST1"));
  // Without a step parameter the export is raw, which is passed on as 0.
  EXPECT_EQ(seen.step, 0);

  // The export's steps; only the download takes one.
  struct Step {
    const char* text;
    std::int64_t seconds;
  };
  for (const Step& st : std::vector<Step>{{"raw", 0}, {"5m", 300}, {"1h", 3600}, {"1d", 86400}}) {
    SCOPED_TRACE(st.text);
    // Earlier requests are on record too, so the new entry is the one at the old count.
    const std::size_t before = fake->Count();
    EXPECT_EQ(Get(std::string("/api/history.csv?step=") + st.text).status, 200);
    ASSERT_EQ(fake->Count(), before + 1);
    EXPECT_EQ(fake->At(before).step, st.seconds);
  }
  HttpAnswerSeen bad = Get("/api/history.csv?step=2h");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"step: raw, 5m, 1h or 1d\"}");
  // The JSON address refuses the parameter, as its bucket width follows from the range and points.
  EXPECT_EQ(Get("/api/history?step=1h").status, 400);
}

TEST_F(PageTest, WithoutAHistoryOrWhenTheStoreFailsTheHistoryAnswers503) {
  Start(false);
  EXPECT_EQ(Get("/api/history").status, 503);
  EXPECT_EQ(Get("/api/history.csv").status, 503);
  EXPECT_EQ(Get("/api/current").status, 200);
  // Ends the first page before the second Start replaces both it and the fake.
  page.reset();

  Start(true);
  // Set after Start, which creates a new FakeHistory, and before the first request, so no other
  // thread reads it meanwhile.
  fake->failure = "database is locked";
  HttpAnswerSeen a = Get("/api/history");
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.body, "{\"error\":\"the history cannot be read: database is locked\"}");
  EXPECT_EQ(Get("/api/history.csv").status, 503);
}

TEST_F(PageTest, QualityListsWhatWasLeftOutFromTheStoreOffTheGuiThreadAndNamesABadParameter) {
  Start();
  struct Bad {
    std::string query;
    std::string named;
  };
  const std::vector<Bad> bad = {
      {"from=yesterday", "from:"},
      {"to=2025-02-30", "to:"},
      {"from=1766577600&to=1766577599", "from: after to"},
      {"station=" + std::string(257, 'K'), "station:"},
      {"station=a&station=b", "station: given twice"},
      {"names=temperature", "\\\"names\\\" is not a parameter (from, to, station)"},
      {"station=K%G1", "a broken percent escape"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.query);
    HttpAnswerSeen a = Get("/api/quality?" + c.query);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(a.body.rfind("{\"error\":\"" + c.named, 0), 0u) << a.body;
  }
  EXPECT_TRUE(fake->leftOutAsked.empty());

  using processing::LeftOutReason;
  fake->leftOut = {{1799032320, "KX1", processing::ReadingIndex("temperature"), -40.0, LeftOutReason::Step},
                   {1799032336, "K<1>", processing::ReadingIndex("humidity"), 255.0, LeftOutReason::Range}};
  struct Good {
    std::string query;
    std::int64_t from, to;
    std::optional<std::string> station;
  };
  const std::vector<Good> good = {
      {"", Now + 1 - 86400, Now + 1, std::nullopt},
      {"from=2025-12-24&to=2025-12-24T13:00:00%2B01:00&station=KX1", 1766534400, 1766577600, "KX1"},
      {"to=1766577600&station=", 1766577600 - 86400, 1766577600, ""},
  };
  for (std::size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(good[i].query);
    HttpAnswerSeen a = Get("/api/quality?" + good[i].query);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["cache-control"], "no-store");
    EXPECT_EQ(a.body, "{\"left_out\":[{\"time\":\"2027-01-04T03:12:00Z\",\"station\":\"KX1\",\"reading\":"
                      "\"temperature\",\"value\":-40,\"reason\":\"step\"},{\"time\":\"2027-01-04T03:12:16Z\","
                      "\"station\":\"K\\u003c1\\u003e\",\"reading\":\"humidity\",\"value\":255,\"reason\":\"range\"}]}");
    ASSERT_EQ(fake->leftOutAsked.size(), i + 1);
    const FakeHistory::LeftOutAsked asked = fake->leftOutAsked[i];
    EXPECT_EQ(asked.from, good[i].from);
    EXPECT_EQ(asked.to, good[i].to);
    EXPECT_EQ(asked.station, good[i].station);
    EXPECT_EQ(asked.limit, web::MaxLeftOutEntries);
    EXPECT_NE(asked.thread, std::this_thread::get_id());
  }
  fake->leftOut.clear();
  fake->leftOutMore = true;
  EXPECT_EQ(Get("/api/quality").body, "{\"left_out\":[],\"more\":true}");

  fake->failure = "database is locked";
  HttpAnswerSeen failed = Get("/api/quality");
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.body, "{\"error\":\"the history cannot be read: database is locked\"}");
  page.reset();
  Start(false);
  EXPECT_EQ(Get("/api/quality").status, 503);
}

TEST_F(PageTest, SlowHistoryQueriesHoldUpNeitherCurrentNorOtherClientsAndCannotPileUp) {
  Start();
  fake->hold = true;
  std::vector<std::unique_ptr<HttpProbe>> waiting;
  auto ask = [&] {
    waiting.push_back(std::make_unique<HttpProbe>(page->Port()));
    waiting.back()->Send("GET /api/history?names=temperature HTTP/1.1\r\nHost: t\r\n\r\n");
  };
  ask();
  ASSERT_TRUE(WaitUntil([&] { return fake->Count() == 1; }));
  for (int i = 0; i < 14; ++i)
    ask();
  // While the store is busy, the GUI thread answers at once.
  Upload(L"ID=KTEST1&tempf=70.5", Now);
  EXPECT_NE(Get("/api/current").body.find("KTEST1"), std::string::npos);
  // Three run (a thread each), three wait for each thread; the other three
  // are told to come back, not queued.
  int refused = 0;
  ASSERT_TRUE(WaitUntil([&] {
    refused = 0;
    for (auto& p : waiting) {
      std::vector<HttpAnswerSeen> a = p->Answers(0);
      // Told when to ask again, which the page's script waits for.
      refused += !a.empty() && a[0].status == 503 && a[0].headers.count("retry-after") &&
                 a[0].headers.at("retry-after") == "1";
    }
    return refused == 3;
  }));
  fake->Release();
  int served = 0;
  ASSERT_TRUE(WaitUntil([&] {
    served = 0;
    for (auto& p : waiting) {
      std::vector<HttpAnswerSeen> a = p->Answers(0);
      served += !a.empty() && a[0].status == 200;
    }
    return served == 12;
  }));
  // Every thread ran queries, none on the GUI thread.
  std::set<std::thread::id> threads;
  for (std::size_t i = 0; i < fake->Count(); ++i)
    threads.insert(fake->At(i).thread);
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(PageTest, APageClosedWhileItsQueryRunsIsHarmless) {
  Start();
  fake->hold = true;
  {
    HttpProbe probe(page->Port());
    probe.Send("GET /api/history HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return fake->Count() == 1; }));
  }
  // Its end may have been only the end of its sending: the connection waits
  // for the answer, and ends with it.
  testsupport::Pump(50);
  EXPECT_EQ(page->OpenConnections(), 1);
  fake->Release();
  ASSERT_TRUE(WaitUntil([&] { return page->OpenConnections() == 0; }));
  EXPECT_EQ(Get("/api/history?names=uv").status, 200);
  // And a page that goes away with a query still running.
  fake->hold = true;
  HttpProbe probe(page->Port());
  probe.Send("GET /api/history HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(WaitUntil([&] { return fake->Count() == 3; }));
  std::thread release([f = fake] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f->Release();
  });
  page.reset();
  release.join();
}

TEST_F(PageTest, TheConnectionCapAndTheIdleDropHoldForThePage) {
  Start(true, 300, 2);
  HttpProbe a(page->Port());
  HttpProbe b(page->Port());
  // Both connections have to be counted before the third is opened, or the refusal could meet one
  // of these two.
  ASSERT_TRUE(WaitUntil([&] { return page->OpenConnections() == 2; }));
  HttpProbe c(page->Port());
  // This probe sends nothing: the refusal comes for the connection itself, not for a request.
  std::vector<HttpAnswerSeen> refused = c.Answers(1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 503);
  EXPECT_EQ(refused[0].headers["x-content-type-options"], "nosniff");
  // Two idle ones, gone at the deadline; room again afterwards.
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(b.WaitClosed());
  // The cap is 2 and both probes still exist, so this works only because the page itself closed
  // their connections and freed the places.
  EXPECT_EQ(Get("/api/current").status, 200);
}

TEST(ApiJsonTest, ErrorsQuotingARequestsBytesAndStationTextsStayUtf8) {
  // An error quotes what the request sent; bytes that are not UTF-8 (or
  // are UTF-8's overlong forms and surrogates, which strict readers refuse)
  // come out as Latin-1, and a quote cut at 64 bytes is cut between
  // characters.
  struct Case {
    std::string query;
    std::string json;
  };
  // Forty "é" asked for, 80 bytes: the quote keeps 32 of them.
  std::string escaped40, e32;
  for (int i = 0; i < 40; ++i)
    escaped40 += "%C3%A9";
  for (int i = 0; i < 32; ++i)
    e32 += "\xc3\xa9";
  // A byte that is not part of valid UTF-8 becomes the character of the same number: FF turns into
  // U+00FF, written as C3 BF. ED A0 80 would be the surrogate U+D800 and E0 80 80 an overlong
  // zero, so their bytes are converted one by one. The quote of "é" ends after 64 / 2 = 32
  // characters.
  const std::vector<Case> cases = {
      {"%FF=1", "{\"error\":\"\\\"\xc3\xbf\\\" is not a parameter (from, to, names, points, station, band)\"}"},
      {"names=%ED%A0%80", "{\"error\":\"names: \\\"\xc3\xad\xc2\xa0\xc2\x80\\\" is not a reading\"}"},
      {"names=%E0%80%80", "{\"error\":\"names: \\\"\xc3\xa0\xc2\x80\xc2\x80\\\" is not a reading\"}"},
      {"names=" + escaped40, "{\"error\":\"names: \\\"" + e32 + "\\\" is not a reading\"}"},
      {"names=%3Cb%3E", "{\"error\":\"names: \\\"\\u003cb\\u003e\\\" is not a reading\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::string error;
    EXPECT_FALSE(web::ParseHistoryQuery(c.query, Now, &error));
    // The parser's message holds the quoted text as it is; quotes and markup characters are
    // escaped only by ErrorJson.
    EXPECT_EQ(web::ErrorJson(error), c.json);
  }
  // A station's model in surrogates is no UTF-8 either.
  const processing::RawReadings readings = {{L"model", L"%ED%BA%BAx"}};
  // The reading still carries its percent escapes and StationText decodes them. ED BA BA would be
  // the surrogate U+DEBA, so it becomes three characters of two bytes, followed by the plain x.
  EXPECT_EQ(web::StationText(readings, L"model"), std::optional<std::string>("\xc3\xad\xc2\xba\xc2\xba" "x"));
}

TEST(ParseTimeTest, TakesEpochSecondsAndTheExportsIsoTimes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> time;
  };
  // Date and time may be joined by a blank instead of T, and a blank before the offset counts as a
  // plus: 13:00 01:00 is 12:00 UTC. Epoch seconds are plain digits, so a sign or a fraction is
  // refused, as is an hour without minutes or text after the Z.
  const std::vector<Case> cases = {
      {"1766577600", 1766577600},
      {"0", 0},
      {"2025-12-24", 1766534400},
      {"2025-12-24T12:00", 1766577600},
      {"2025-12-24 12:00:16", 1766577616},
      {"2025-12-24T12:00:16Z", 1766577616},
      {"2025-12-24T13:00:00+01:00", 1766577600},
      {"2025-12-24T13:00 01:00", 1766577600},
      {"2025-12-24T07:00-0500", 1766577600},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1766577600.5", std::nullopt},
      {"9999999999999", std::nullopt},
      {"12:00", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-12-24T12", std::nullopt},
      {"2025-12-24T12:00Zulu", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(web::ParseTime(c.text), c.time);
  }
}

} // namespace

namespace {

TEST(ApiJsonTest, NumbersAndTextsAreWrittenTheSameWhateverTheyHold) {
  struct Number {
    double value;
    const char* text;
  };
  // Values are rounded to two places: 1013.256 gives 1013.26, and -0.004 gives 0 without a minus
  // sign. JSON has no infinity, so null stands for it. For 1e307 a rounding by way of value * 100
  // would exceed the largest double, about 1.8e308.
  for (const Number& n : std::vector<Number>{{21.4, "21.4"}, {-3, "-3"}, {1013.256, "1013.26"}, {-0.004, "0"},
                                            {0.005, "0.01"}, {1e6, "1000000"}, {1.0 / 0.0, "null"},
                                            // Too large to round: as they are, never "inf" nor cut off.
                                            {1e307, "1e+307"}, {-1.7e308, "-1.7e+308"}, {2.5e16, "2.5e+16"}}) {
    SCOPED_TRACE(n.text);
    EXPECT_EQ(web::JsonNumber(n.value), n.text);
  }
  // The escaping of every JSON the program writes (DEL needs none), and
  // the markup characters as escapes besides.
  EXPECT_EQ(web::JsonText("a\"b\\c\n\t\x01\x7f<>&\xc3\xa9"), "a\\\"b\\\\c\\n\\t\\u0001\x7f\\u003c\\u003e\\u0026\xc3\xa9");
}

} // namespace
