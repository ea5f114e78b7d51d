// The records and the climate reports from a made-up month of uploads with
// known extremes, read from rows handed over directly and from a real
// store where part of the month is folded.
//
// The month: March 2024 in Central Europe (summer time from 31 March,
// 02:00), the day starting at 09:00, one upload every 10 minutes from
// 28 February to 2 April. On climate day d of March the temperature is
// d °C, the humidity 50 + d %, the wind 10 km/h from the east (day 12: from
// the south), gusts 20 km/h. Outside March everything is 0 °C, so a row of
// February 29 or April 1 counted in March would show as a low of 0.0.
// Known extremes: an extra upload of 25.0 °C on 5 March at 15:02:30; a low
// of -7.5 °C at 04:10 on 21 March, which belongs to day 20; a gust of
// 55.5 km/h on 7 March at 16:20. No uploads at all on day 10. Day 30 has 23
// hours (09:00 CET to 09:00 CEST).
// Rain: the station's daily counter goes back to 0 at local midnight; it
// rains 0.1 mm a reading from 22:00 on 3 March to 01:50 on 4 March (24
// readings: 2.4 mm, all of day 3, across the midnight reset) and 0.2 mm a
// reading from 12:00 to 13:50 on 15 March, with the counter reset by the
// station at 13:00 (12 readings: 2.4 mm).
//
// Degree days (base 18.3 °C, 65 °F) from the time-weighted mean, each
// reading holding until the next (at most 600 s):
//   day 1:  mean 1.0 °C -> heat 17.3, cool 0; 33.8 °F -> 31.2
//   day 5:  the 15:00 reading (5) holds 150 s, the extra one (25) 450 s:
//           mean 5 + 20 * 450 / 86400 = 5.104 -> heat 13.196 (13.2);
//           41.19 °F -> 23.81 (23.8)
//   day 20: the 04:10 reading (-7.5 instead of 20) holds 600 s:
//           mean 20 - 27.5 * 600 / 86400 = 19.809 -> heat 0, cool 1.509
//           (1.5); 67.66 °F -> cool 2.66 (2.7)
//   day 19: 19.0 -> cool 0.7; 66.2 °F -> cool 1.2
//   day 30: mean 30 over 23 hours -> cool 11.7; 86 °F -> 21.0
//   month:  heat = sum over the 17 days d = 1..18, d != 10 of (18.3 - d)
//           minus 0.104 on day 5 = 17 * 18.3 - 161 - 0.104 = 149.996
//           (150.0); cool = sum over d = 19..31 of (d - 18.3) - 0.191 on
//           day 20 = 325 - 237.9 - 0.191 = 86.909 (86.9).
//           In °F: heat = sum of (65 - (1.8 d + 32)) over the same days
//           = 17 * 33 - 1.8 * 161 - 0.1875 = 271.0125 (271.0); cool =
//           1.8 * 325 + 13 * (32 - 65) - 0.34375 = 155.656 (155.7).
//   year:   February's 27th (from 01:00, the first upload), 28th and 29th
//           and April's 1st and 2nd at 0 °C add 18.3 each: 54.9 and 36.6.
// The mean of the month weighs the days by their seconds (day 30 has
// 82800): (sum of d * 86400 over the 30 days, 30 * 3600 less for day 30,
// + 20 * 450 - 27.5 * 600) / 2588400 = 16.18 (16.2).

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "../processing/ProcessingTestSupport.h"
#include "outbound/HistoryStore.h"
#include "processing/ClimateRecords.h"
#include "processing/HistoryRow.h"
#include "processing/MetricReadings.h"
#include "support/TestSupport.h"

namespace {

using processing::ClimateRow;
using processing::HistoryRow;

struct Local {
  int year, month, day, hour, minute, second;
};

Local LocalOf(std::int64_t t) {
  const std::time_t clock = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&clock, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void Set(HistoryRow& row, const char* name, double value) {
  row.values[processing::MetricReadingIndex(name)] = value;
}

// 2024-02-28 00:00 UTC to 2024-04-03 00:00 UTC.
constexpr std::int64_t First = 1709078400;
constexpr std::int64_t Last = 1712102400;

std::vector<HistoryRow> MadeUpMonth() {
  std::vector<HistoryRow> rows;
  double counter = 0;
  int counterDay = 0;
  auto add = [&](std::int64_t t, std::optional<double> temperatureOverride) {
    const Local l = LocalOf(t);
    // The climate day: before 09:00 the day before, whose noon is less
    // than 12 hours back at any change of summer time.
    const Local dayOf = l.hour < 9 ? LocalOf(t - 12 * 3600) : l;
    const int day = dayOf.day, month = dayOf.month;
    const bool march = month == 3;
    if (march && day == 10)
      return;
    if (l.day != counterDay)
      counter = 0, counterDay = l.day;
    if (l.month == 3 && l.day == 15 && l.hour == 13 && l.minute == 0 && !temperatureOverride)
      counter = 0;
    if ((l.month == 3 && l.day == 3 && l.hour >= 22) || (l.month == 3 && l.day == 4 && l.hour < 2))
      counter += 0.1;
    if (l.month == 3 && l.day == 15 && (l.hour == 12 || l.hour == 13))
      counter += 0.2;
    HistoryRow row;
    row.time = t;
    row.station = "test";
    double temperature = march ? day : 0.0;
    if (l.month == 3 && l.day == 21 && l.hour == 4 && l.minute == 10)
      temperature = -7.5;
    Set(row, "temperature", temperatureOverride.value_or(temperature));
    Set(row, "dew_point", temperature - 5);
    Set(row, "feels_like", temperature);
    Set(row, "humidity", 50 + (march ? day : 0));
    Set(row, "pressure", 1013.25);
    Set(row, "wind_speed", 10);
    Set(row, "wind_direction", march && day == 12 ? 180 : 90);
    Set(row, "wind_gust", l.month == 3 && l.day == 7 && l.hour == 16 && l.minute == 20 ? 55.5 : 20);
    Set(row, "rain_day", std::round(counter * 100) / 100);
    rows.push_back(row);
  };
  for (std::int64_t t = First; t < Last; t += 600) {
    add(t, std::nullopt);
    const Local l = LocalOf(t);
    if (l.month == 3 && l.day == 5 && l.hour == 15 && l.minute == 0)
      add(t + 150, 25.0);
  }
  return rows;
}

// The rows as the store would hand over its uploads.
processing::ClimateRowSource SourceOf(const std::vector<HistoryRow>& rows) {
  return [&rows](std::int64_t from, std::int64_t to, const std::function<void(const ClimateRow&)>& each,
                 std::string&) {
    for (const HistoryRow& r : rows) {
      if (r.time < from || r.time >= to)
        continue;
      ClimateRow row;
      row.time = r.time;
      for (std::size_t c = 0; c < processing::ClimateReadingCount; ++c) {
        const std::size_t i = processing::ClimateReadingIndex(c);
        if (r.values[i])
          processing::AddSample(row.readings[c], i, r.values, r.time);
      }
      each(row);
    }
    return true;
  };
}

processing::ReportStation Station(bool imperial) {
  processing::StationEntries e;
  e.name = L"Testhügel";
  e.latitude = L"47.5";
  e.longitude = L"-8.25";
  e.altitude = L"420";
  return processing::ReportStationOf(e, {imperial});
}

processing::ReportSettings Settings(bool imperial) {
  processing::ReportsEntries e;
  e.units = imperial ? L"Imperial" : L"metric";
  return processing::ReportSettingsOf(e);
}

std::string Report(const processing::ClimateRowSource& source, bool imperial, processing::ReportPeriod period) {
  std::string text, error;
  EXPECT_TRUE(processing::ClimateReportText(source, processing::ClimateCalendar(9), Settings(imperial),
                                            Station(imperial), period, text, error))
      << error;
  return text;
}

TEST(ClimateRecordsTest, AMonthsReportsMatchTheFilesCheckedByHand) {
  if (!processingtest::CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library does not apply the zone's summer-time rules";
  processingtest::ScopedTimeZone zone(processingtest::CentralEurope);
  const std::vector<HistoryRow> rows = MadeUpMonth();
  const auto source = SourceOf(rows);
  EXPECT_EQ(Report(source, false, {2024, 3}), testsupport::ReadTestData("climate/2024-03-metric.txt"));
  EXPECT_EQ(Report(source, true, {2024, 3}), testsupport::ReadTestData("climate/2024-03-imperial.txt"));
  EXPECT_EQ(Report(source, false, {2024, 0}), testsupport::ReadTestData("climate/2024-metric.txt"));
}

} // namespace

namespace {

// 15 March 2024, 13:30 CET: on day 15, half-way through its rain.
constexpr std::int64_t Now = 1710505800;

QJsonObject Records(const processing::ClimateRowSource& source, processing::ClimateRecordsCache* cache = nullptr,
                    const std::string& station = "test", std::int64_t now = Now) {
  std::string json, error;
  EXPECT_TRUE(processing::ClimateRecordsJson(source, processing::ClimateCalendar(9), station, now, json, error, cache))
      << error;
  return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

struct Expected {
  const char* reading;
  const char* period;
  const char* which;
  double value;
  std::int64_t time;
  const char* precision;
};

void ExpectRecords(const QJsonObject& records, const std::vector<Expected>& expected) {
  for (const Expected& e : expected) {
    const QJsonObject x = records["records"][e.reading][e.period][e.which].toObject();
    EXPECT_DOUBLE_EQ(x["value"].toDouble(), e.value) << e.reading << " " << e.period << " " << e.which;
    EXPECT_EQ(x["time"].toInteger(), e.time) << e.reading << " " << e.period << " " << e.which;
    EXPECT_EQ(x["precision"].toString().toStdString(), e.precision) << e.reading << " " << e.period;
  }
}

TEST(ClimateRecordsTest, RecordsAndRainTotalsOfEachPeriod) {
  if (!processingtest::CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library does not apply the zone's summer-time rules";
  processingtest::ScopedTimeZone zone(processingtest::CentralEurope);
  const std::vector<HistoryRow> rows = MadeUpMonth();
  const auto source = SourceOf(rows);
  const QJsonObject records = Records(source);
  // Day 15 from 09:00 (08:00 UTC); the 25.0 °C of 5 March 15:02:30 CET; the
  // first upload of the year, 28 February 00:00 UTC, at 0 °C.
  ExpectRecords(records, {
                             {"temperature", "today", "high", 15, 1710489600, "second"},
                             {"temperature", "today", "low", 15, 1710489600, "second"},
                             {"temperature", "yesterday", "high", 14, 1710403200, "second"},
                             {"temperature", "month", "high", 25, 1709647350, "second"},
                             {"temperature", "month", "low", 1, 1709280000, "second"},
                             {"temperature", "year", "low", 0, 1709078400, "second"},
                             {"temperature", "all_time", "high", 25, 1709647350, "second"},
                             {"humidity", "month", "low", 51, 1709280000, "second"},
                             {"wind_gust", "month", "high", 55.5, 1709824800, "second"},
                             {"wind_gust", "today", "high", 20, 1710489600, "second"},
                         });
  EXPECT_FALSE(records["records"]["wind_gust"]["month"].toObject().contains("low"));
  // Today 12:00 to 13:30: ten readings of 0.2 mm, the counter reset at
  // 13:00 between them; the last hour's six after 12:30; the week from
  // Monday the 11th (day 10 has no uploads); the month adds day 3's 2.4.
  const QJsonObject rain = records["rain"].toObject();
  EXPECT_DOUBLE_EQ(rain["today"].toDouble(), 2.0);
  EXPECT_DOUBLE_EQ(rain["last_hour"].toDouble(), 1.2);
  EXPECT_DOUBLE_EQ(rain["last_24h"].toDouble(), 2.0);
  EXPECT_DOUBLE_EQ(rain["yesterday"].toDouble(), 0.0);
  EXPECT_DOUBLE_EQ(rain["week"].toDouble(), 2.0);
  EXPECT_DOUBLE_EQ(rain["month"].toDouble(), 4.4);
  EXPECT_DOUBLE_EQ(rain["year"].toDouble(), 4.4);
  EXPECT_DOUBLE_EQ(rain["all_time"].toDouble(), 4.4);

  // The closed days kept between calls give the same, on the first call
  // and on the next.
  processing::ClimateRecordsCache cache;
  EXPECT_EQ(Records(source, &cache)["records"], records["records"]);
  EXPECT_EQ(Records(source, &cache), records);
}

// One cache asked as the days go by, its closed days growing a day at a
// time: every answer as without it, across the rain counter's resets, the
// day without uploads, a week that begins in February, the month's end
// and the day of 23 hours; and rain from 08:00 to midnight on 20 March,
// across the start of day 20, whose first reading's rain is its rise over
// day 19's last.
TEST(ClimateRecordsTest, TheClosedDaysKeptAsTheDaysGoByGiveWhatTheWholeMonthGives) {
  if (!processingtest::CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library does not apply the zone's summer-time rules";
  processingtest::ScopedTimeZone zone(processingtest::CentralEurope);
  std::vector<HistoryRow> rows = MadeUpMonth();
  double shower = 0;
  for (HistoryRow& row : rows)
    if (const Local l = LocalOf(row.time); l.month == 3 && l.day == 20 && l.hour >= 8)
      row.values[processing::MetricReadingIndex("rain_day")] = shower += 0.1;
  processing::ClimateRecordsCache cache;
  // From 29 February 21:00 CET, every 17 hours, to 2 April.
  for (std::int64_t now = 1709236800; now < Last; now += 17 * 3600) {
    std::vector<HistoryRow> sofar = rows;
    std::erase_if(sofar, [&](const HistoryRow& r) { return r.time > now; });
    const auto source = SourceOf(sofar);
    EXPECT_EQ(Records(source, &cache, "test", now), Records(source, nullptr, "test", now)) << now;
  }
}

// Pages of two stations open at once ask in turns; each station keeps its
// closed days, so a call after the other station's reads only the last
// days again, and gets its own records.
TEST(ClimateRecordsTest, TheClosedDaysAreKeptForEachOfTwoStationsAskedInTurns) {
  if (!processingtest::CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library does not apply the zone's summer-time rules";
  processingtest::ScopedTimeZone zone(processingtest::CentralEurope);
  const std::vector<HistoryRow> rows = MadeUpMonth();
  std::vector<HistoryRow> other = rows;
  for (HistoryRow& row : other)
    if (auto& t = row.values[processing::MetricReadingIndex("temperature")])
      *t += 100;
  std::size_t read = 0;
  auto counted = [&](const std::vector<HistoryRow>& rows) {
    const processing::ClimateRowSource inner = SourceOf(rows);
    return [&read, inner](std::int64_t from, std::int64_t to, const std::function<void(const ClimateRow&)>& each,
                          std::string& error) {
      return inner(from, to, [&](const ClimateRow& row) { ++read, each(row); }, error);
    };
  };
  const processing::ClimateRowSource mine = counted(rows), theirs = counted(other);
  processing::ClimateRecordsCache cache;
  const QJsonObject first = Records(mine, &cache, "mine");
  const std::size_t whole = std::exchange(read, 0);
  const QJsonObject others = Records(theirs, &cache, "theirs");
  read = 0;
  EXPECT_EQ(Records(mine, &cache, "mine"), first);
  EXPECT_LT(read * 4, whole) << "the closed days of the first station were read again";
  EXPECT_EQ(Records(theirs, &cache, "theirs")["records"], others["records"]);
  EXPECT_DOUBLE_EQ(others["records"]["temperature"]["month"]["high"]["value"].toDouble(),
                   first["records"]["temperature"]["month"]["high"]["value"].toDouble() + 100);
}

TEST(ClimateRecordsTest, TheStoreGivesTheSameWithTheFoldedDaysAtTheirRowsPrecision) {
  if (!processingtest::CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library does not apply the zone's summer-time rules";
  processingtest::ScopedTimeZone zone(processingtest::CentralEurope);
  QTemporaryDir dir;
  std::string error;
  auto store = outbound::HistoryStore::Open((dir.path() + "/history.sqlite").toStdString(), error);
  ASSERT_TRUE(store) << error;
  std::vector<HistoryRow> rows = MadeUpMonth();
  std::erase_if(rows, [](const HistoryRow& r) { return r.time > Now; });
  ASSERT_TRUE(store->Add(rows, error)) << error;
  // Seven days kept: everything before 8 March 13:30 is folded.
  for (bool more = true; more;)
    ASSERT_TRUE(store->Upkeep(Now, 7, 100000, more, error)) << error;
  ASSERT_LT(store->CountRows("upload"), static_cast<std::int64_t>(rows.size()));
  std::string latest;
  bool found = false;
  ASSERT_TRUE(store->LatestStation(latest, found, error)) << error;
  EXPECT_TRUE(found);
  EXPECT_EQ(latest, "test");
  auto source = [&](std::int64_t from, std::int64_t to, const std::function<void(const ClimateRow&)>& each,
                    std::string& e) { return store->ClimateRows("test", from, to, each, e); };
  const QJsonObject records = Records(source);
  ExpectRecords(records, {
                             {"temperature", "today", "high", 15, 1710489600, "second"},
                             {"temperature", "month", "high", 25, 1709647200, "5min"},
                             {"temperature", "month", "low", 1, 1709280000, "5min"},
                             {"wind_gust", "month", "high", 55.5, 1709824800, "5min"},
                         });
  const QJsonObject rain = records["rain"].toObject();
  EXPECT_DOUBLE_EQ(rain["today"].toDouble(), 2.0);
  EXPECT_DOUBLE_EQ(rain["month"].toDouble(), 4.4);
  // The folded days' report: the same rain, the extra reading's high at
  // its row's start.
  const std::string report = Report(source, false, {2024, 3});
  EXPECT_NE(report.find(" 03    3.0    3.0  09:00    3.0  09:00   15.3    0.0    2.4"), std::string::npos) << report;
  EXPECT_NE(report.find("   25.0  15:00    5.0  09:00"), std::string::npos) << report;
  EXPECT_NE(report.find(" 10\n"), std::string::npos) << report;
}

// The list of reports comes from a few of the store's hours (the first and
// last of each week), not all of them: still every month that holds a row
// of the station, with the day (and so the month) starting at 09:00, and
// none that only another station's rows fall in.
TEST(ClimateRecordsTest, TheReportsListedAreTheMonthsAndYearsThatHoldARowOfTheStation) {
  if (!processingtest::CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library does not apply the zone's summer-time rules";
  processingtest::ScopedTimeZone zone(processingtest::CentralEurope);
  auto local = [](int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
  };
  std::vector<HistoryRow> rows;
  auto add = [&](std::int64_t t, const char* station) {
    HistoryRow row;
    row.time = t;
    row.station = station;
    Set(row, "temperature", 1);
    rows.push_back(row);
  };
  add(local(2024, 1, 10, 12, 0), "test");
  // To 1 March 08:40, which is still 29 February's day.
  for (std::int64_t t = local(2024, 2, 27, 10, 0); t <= local(2024, 3, 1, 8, 40); t += 1200)
    add(t, "test");
  // Another station's March, hourly, between this one's rows.
  for (std::int64_t t = local(2024, 3, 5, 0, 0); t < local(2024, 3, 20, 0, 0); t += 3600)
    add(t, "other");
  // One week (from Thursday 25 April, UTC): its first row in April, a
  // row in the middle, its last in May.
  for (std::int64_t t : {local(2024, 4, 29, 12, 0), local(2024, 4, 30, 12, 0), local(2024, 5, 1, 10, 0)})
    add(t, "test");
  add(local(2025, 6, 15, 12, 0), "test");
  std::sort(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) { return a.time < b.time; });

  QTemporaryDir dir;
  std::string error;
  auto store = outbound::HistoryStore::Open((dir.path() + "/history.sqlite").toStdString(), error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Add(rows, error)) << error;
  for (bool more = true; more;)
    ASSERT_TRUE(store->Upkeep(local(2025, 6, 20, 0, 0), 1, 100000, more, error)) << error;
  ASSERT_EQ(store->CountRows("upload"), 0);
  // An upload not folded yet, the only one of its month.
  std::vector<HistoryRow> fresh;
  std::swap(rows, fresh);
  add(local(2025, 7, 2, 10, 30), "test");
  ASSERT_TRUE(store->Add(rows, error)) << error;
  rows.insert(rows.begin(), fresh.begin(), fresh.end());

  std::vector<std::int64_t> hours;
  ASSERT_TRUE(store->ClimateHours("test", hours, error)) << error;
  const processing::ClimateCalendar calendar(9);
  const std::string expected = "2024-01.txt\n2024-02.txt\n2024-04.txt\n2024-05.txt\n2025-06.txt\n2025-07.txt\n"
                               "2024.txt\n2025.txt\n";
  EXPECT_EQ(processing::ReportListText(processing::ReportPeriodsOf(hours, calendar)), expected);
  // Each hour given holds a row of the station, in time order; the same
  // list comes from every hour of its rows, in any order.
  std::vector<std::int64_t> all;
  for (const HistoryRow& r : rows)
    if (r.station == "test")
      all.push_back(r.time / 3600 * 3600);
  EXPECT_TRUE(std::is_sorted(hours.begin(), hours.end()));
  for (std::int64_t h : hours)
    EXPECT_NE(std::find(all.begin(), all.end(), h), all.end()) << h;
  EXPECT_LT(hours.size(), all.size());
  std::reverse(all.begin(), all.end());
  EXPECT_EQ(processing::ReportListText(processing::ReportPeriodsOf(all, calendar)), expected);
}

} // namespace
