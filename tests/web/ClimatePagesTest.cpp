// /api/records and /reports/ over loopback, with a stand-in for the store
// that hands over a few uploads of one station.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProcessingTestSupport.h"
#include "StrictJson.h"
#include "platform/Clock.h"
#include "processing/MetricReadings.h"
#include "support/HttpProbe.h"
#include "web/Page.h"

namespace {

constexpr std::int64_t Now = 1766577616; // 2025-12-24T12:00:16Z
constexpr std::int64_t November30 = 1764504000; // 2025-11-30T12:00:00Z

struct Upload {
  std::int64_t time;
  double temperature, rain;
};
// Today: 3.0, 8.5 and -1.25 °C; the daily counter from 1.0 to 1.5, then
// reset and at 0.2. A month earlier one upload at 12 °C with 0 mm.
const std::vector<Upload> Uploads = {
    {November30, 12.0, 0.0}, {Now - 7200, 3.0, 1.0}, {Now - 3600, 8.5, 1.5}, {Now - 60, -1.25, 0.2}};

struct Asked {
  std::mutex mutex;
  std::vector<std::string> stations;
  std::vector<std::thread::id> threads;
};

class RowsSource : public web::HistorySource {
public:
  explicit RowsSource(std::shared_ptr<Asked> asked) : asked_(std::move(asked)) {}
  bool Query(const processing::HistoryQuery&, processing::HistoryResult&, std::string& error) override {
    error = "not asked here";
    return false;
  }
  bool Csv(const processing::HistoryQuery&, std::int64_t, std::string&, std::string& error) override {
    error = "not asked here";
    return false;
  }
  bool Stations(std::vector<std::pair<std::string, std::int64_t>>& stations, std::string&) override {
    stations = {{"KTEST1", Now - 60}, {"OLD", November30}};
    return true;
  }
  bool ClimateRows(const std::string& station, std::int64_t from, std::int64_t to,
                   const std::function<void(const processing::ClimateRow&)>& each, std::string&) override {
    {
      std::lock_guard<std::mutex> lock(asked_->mutex);
      asked_->stations.push_back(station);
      asked_->threads.push_back(std::this_thread::get_id());
    }
    if (station != "KTEST1")
      return true;
    for (const Upload& u : Uploads) {
      if (u.time < from || u.time >= to)
        continue;
      processing::ClimateRow row;
      row.time = u.time;
      processing::MetricValues values;
      values[processing::MetricReadingIndex("temperature")] = u.temperature;
      values[processing::MetricReadingIndex("rain_day")] = u.rain;
      processing::AddSample(row.readings[processing::ClimateTemperature],
                            processing::MetricReadingIndex("temperature"), values, u.time);
      processing::AddSample(row.readings[processing::ClimateRainDay], processing::MetricReadingIndex("rain_day"),
                            values, u.time);
      each(row);
    }
    return true;
  }
  bool ClimateHours(const std::string& station, std::vector<std::int64_t>& hours, std::string&) override {
    hours.clear();
    if (station == "KTEST1")
      hours = {November30, Now - Now % 3600};
    return true;
  }

private:
  std::shared_ptr<Asked> asked_;
};

// The member at |path|, or a null value when there is none.
const strictjson::Json& At(const strictjson::Json& json, std::initializer_list<std::string_view> path) {
  static const strictjson::Json none;
  const strictjson::Json* at = &json;
  for (std::string_view name : path) {
    at = at->Member(name);
    if (!at)
      return none;
  }
  return *at;
}
double NumberAt(const strictjson::Json& json, std::initializer_list<std::string_view> path) {
  const strictjson::Json& at = At(json, path);
  EXPECT_EQ(at.type, strictjson::Json::Type::Number);
  return at.number;
}

class ClimatePagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform::SetTimeForTesting(Now);
    web::PageOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    page = std::make_unique<web::Page>(o, [a = asked] { return std::make_unique<RowsSource>(a); });
    std::wstring error;
    ASSERT_TRUE(page->Listen(&error));
  }
  void TearDown() override {
    page.reset();
    platform::SetTimeForTesting(std::nullopt);
  }
  testsupport::HttpAnswerSeen Get(const std::string& target) {
    testsupport::HttpProbe probe(page->Port());
    return probe.Get(target, "GET");
  }

  processingtest::ScopedTimeZone zone{"UTC0"};
  std::shared_ptr<Asked> asked = std::make_shared<Asked>();
  std::unique_ptr<web::Page> page;
};

TEST_F(ClimatePagesTest, RecordsOfTheLatestStationOnTheWorkerThread) {
  const testsupport::HttpAnswerSeen a = Get("/api/records");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.headers.at("content-type"), "application/json; charset=utf-8");
  std::string error;
  const std::optional<strictjson::Json> json = strictjson::JsonReader(a.body).Read(&error);
  ASSERT_TRUE(json) << error << "\n" << a.body;
  const strictjson::Json& j = *json;
  EXPECT_EQ(j.String("station"), "KTEST1");
  EXPECT_EQ(NumberAt(j, {"records", "temperature", "today", "high", "value"}), 8.5);
  EXPECT_EQ(NumberAt(j, {"records", "temperature", "today", "high", "time"}), static_cast<double>(Now - 3600));
  EXPECT_EQ(At(j, {"records", "temperature", "today", "high"}).String("precision"), "second");
  EXPECT_EQ(NumberAt(j, {"records", "temperature", "today", "low", "value"}), -1.25);
  EXPECT_EQ(NumberAt(j, {"records", "temperature", "today", "low", "time"}), static_cast<double>(Now - 60));
  EXPECT_EQ(At(j, {"records", "temperature", "yesterday", "high"}).type, strictjson::Json::Type::Null);
  EXPECT_NE(At(j, {"records", "temperature", "yesterday"}).Member("high"), nullptr);
  EXPECT_EQ(NumberAt(j, {"records", "temperature", "all_time", "high", "value"}), 12.0);
  // The increase from November's 0 to 1.0, then 0.5, then 0.2 after the
  // reset; in the last hour only the reset's 0.2.
  EXPECT_EQ(NumberAt(j, {"rain", "today"}), 1.7);
  EXPECT_EQ(NumberAt(j, {"rain", "last_hour"}), 0.2);
  EXPECT_EQ(NumberAt(j, {"rain", "month"}), 1.7);
  EXPECT_EQ(At(j, {"rain", "yesterday"}).type, strictjson::Json::Type::Null);

  // Another station by name, and one that sent nothing.
  EXPECT_EQ(Get("/api/records?station=OLD").status, 200);
  EXPECT_EQ(Get("/api/records?speed=1").status, 400);
  std::lock_guard<std::mutex> lock(asked->mutex);
  ASSERT_FALSE(asked->stations.empty());
  EXPECT_EQ(asked->stations.front(), "KTEST1");
  EXPECT_EQ(asked->stations.back(), "OLD");
  for (std::thread::id t : asked->threads)
    EXPECT_NE(t, std::this_thread::get_id());
}

TEST_F(ClimatePagesTest, ReportsListedAndServedAsText) {
  const testsupport::HttpAnswerSeen list = Get("/reports/");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.headers.at("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(list.body, "2025-11.txt\n2025-12.txt\n2025.txt\n");

  const testsupport::HttpAnswerSeen month = Get("/reports/2025-12.txt");
  ASSERT_EQ(month.status, 200) << month.body;
  EXPECT_EQ(month.headers.at("content-type"), "text/plain; charset=utf-8");
  EXPECT_NE(month.body.find("MONTHLY CLIMATOLOGICAL SUMMARY for Dec 2025"), std::string::npos) << month.body;
  EXPECT_NE(month.body.find("TEMPERATURE (\xC2\xB0" "C)"), std::string::npos);
  EXPECT_NE(month.body.find("\n 24 "), std::string::npos) << month.body;
  EXPECT_NE(month.body.find("8.5  11:00"), std::string::npos) << month.body;

  const testsupport::HttpAnswerSeen year = Get("/reports/2025.txt");
  ASSERT_EQ(year.status, 200);
  EXPECT_NE(year.body.find("CLIMATOLOGICAL SUMMARY for year 2025"), std::string::npos) << year.body;

  for (const char* missing : {"/reports/2025-13.txt", "/reports/2025-12", "/reports/../page.js", "/reports/x.txt"})
    EXPECT_EQ(Get(missing).status, 404) << missing;
}

} // namespace
