#include "processing/OutputRecordBuilder.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "processing/OutputDocuments.h"
#include "processing/QueryParser.h"
#include "processing/UploadTime.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::BuildOutputRecord;
using processing::OutputRecord;
using processingtest::UploadWithQuery;
using processingtest::WorkedExampleTime;

class OutputRecordTest : public testing::Test {
protected:
  static OutputRecord Build(const std::wstring& query, std::int64_t time = WorkedExampleTime) {
    return BuildOutputRecord(processing::ParseUpload(UploadWithQuery(query)).readings, time);
  }

  static std::vector<std::wstring> Names(const OutputRecord& record) {
    std::vector<std::wstring> names;
    for (const auto& member : record)
      names.push_back(member.first);
    return names;
  }

  // The member's value, or "(absent)".
  static std::wstring Value(const OutputRecord& record, const wchar_t* name) {
    const std::wstring* value = record.Find(name);
    return value == nullptr ? L"(absent)" : *value;
  }

  processingtest::ScopedTimeZone zone_{processingtest::WorkedExampleZone};
};

TEST_F(OutputRecordTest, ComfortIndices) {
  const struct {
    const wchar_t* query;
    const wchar_t* realfeel;
    const wchar_t* heatindex;
    const wchar_t* indoorfeel;
  } cases[] = {
      // Below the heat the heat index is the simple value, as "realfeel".
      {L"tempf=70.5&humidity=50", L"69.6", L"69.6", L"(absent)"},
      {L"tempf=80&humidity=45", L"79.8", L"79.8", L"(absent)"},
      {L"tempf=92&humidity=50", nullptr, L"98.5", L"(absent)"},
      // Cold air gives no regression values (-42.4 and 327.7).
      {L"tempf=0&humidity=0", L"-10.3", L"-10.3", L"(absent)"},
      {L"tempf=0&humidity=50", L"-7.9", L"-7.9", L"(absent)"},
      {L"indoortempf=72.0&indoorhumidity=40", L"(absent)", L"(absent)", L"70.8"},
      // Conversion stops at the first character that is not part of a number.
      {L"tempf=71.5F&humidity=50", L"70.7", L"70.7", L"(absent)"},
      {L"tempf=abc&humidity=abc", L"-10.3", L"-10.3", L"(absent)"},
      // Without both inputs the station's own values stay.
      {L"humidity=50&realfeel=65&heatindex=77", L"65", L"77", L"(absent)"},
      {L"tempf=-9999&humidity=50&realfeel=65", L"65", L"(absent)", L"(absent)"},
      {L"indoortempf=72&indoorfeel=50", L"(absent)", L"(absent)", L"50"},
      // With both, the computed values replace them.
      {L"tempf=70.5&humidity=50&realfeel=65&heatindex=1&indoortempf=72.0&indoorhumidity=40&indoorfeel=3",
       L"69.6", L"69.6", L"70.8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.query)));
    const OutputRecord record = Build(c.query);
    if (c.realfeel != nullptr) {
      EXPECT_EQ(Value(record, L"realfeel"), c.realfeel);
    }
    EXPECT_EQ(Value(record, L"heatindex"), c.heatindex);
    EXPECT_EQ(Value(record, L"indoorfeel"), c.indoorfeel);
  }
}

TEST_F(OutputRecordTest, HeatIndexAcrossTheHeatBoundary) {
  // S = ((T - 68) * 1.2 + (T + 61) + RH * 0.094) * 0.5 is the simple value;
  // the regression R is used when (S + T) / 2 >= 80. R's eight terms are
  // written a b c d e f g h in the order of the regression:
  //   a = 2.04901523 T - 42.379   b = 10.14333127 RH   c = 0.22475541 T RH
  //   d = 0.00683783 T^2   e = 0.05481717 RH^2   f = 0.00122874 T^2 RH
  //   g = 0.00085282 T RH^2   h = 0.00000199 T^2 RH^2
  //   R = a + b - c - d - e + f + g - h
  // (terms rounded to four places below, so a sum may differ in the last one).
  // Dry (RH < 13, 80 <= T <= 112): R - (13 - RH) / 4 * sqrt((17 - |T - 95|) / 17).
  // Humid (RH > 85, 80 <= T <= 87): R + (RH - 85) / 10 * (87 - T) / 5.
  const struct {
    const wchar_t* query;
    const wchar_t* heatindex;
  } cases[] = {
      // S = (3.0 + 131.5 + 4.7) / 2 = 69.6; mean 70.05: S (the regression gave 76.9).
      {L"tempf=70.5&humidity=50", L"69.6"},
      // S = (-43.2 + 93 + 7.52) / 2 = 28.66; mean 30.33: S (the regression gave 163.7).
      {L"tempf=32&humidity=80", L"28.7"},
      // S = (-81.6 + 61 + 0) / 2 = -10.3: S (the regression gave -42.4).
      {L"tempf=0&humidity=0", L"-10.3"},
      // S = (14.4 + 141 + 4.23) / 2 = 79.815; mean 79.9075, just below: S.
      {L"tempf=80&humidity=45", L"79.8"},
      // S = (14.4 + 141 + 4.512) / 2 = 79.956; mean 79.978, just below: S.
      {L"tempf=80&humidity=48", L"80.0"},
      // S = (14.4 + 141 + 4.606) / 2 = 80.003; mean 80.0015, just above: R =
      // 121.5422 + 497.0232 - 881.0412 - 43.7621 - 131.6160 + 385.3329 + 163.8097 - 30.5791 = 80.7095.
      {L"tempf=80&humidity=49", L"80.7"},
      // S = 80.05; mean 80.025: R =
      // 121.5422 + 507.1666 - 899.0216 - 43.7621 - 137.0429 + 393.1968 + 170.5640 - 31.8400 = 80.8029.
      {L"tempf=80&humidity=50", L"80.8"},
      // S = (13.2 + 140 + 8.93) / 2 = 81.065; mean 80.0325: R, and T < 80 takes no humid correction
      // (it would add 1.6): 119.4932 + 963.6165 - 1686.7894 - 42.6749 - 494.7250 + 728.5138
      // + 608.0393 - 112.0868 = 83.3868.
      {L"tempf=79&humidity=95", L"83.4"},
      // S = 93.25: R = 146.1304 + 507.1666 - 1033.8749 - 57.8754 - 137.0429 + 520.0028 + 196.1486
      // - 42.1084 = 98.5467.
      {L"tempf=92&humidity=50", L"98.5"},
      // Dry: R = 152.2774 + 50.7167 - 106.7588 - 61.7114 - 1.3704 + 55.4469 + 2.0254 - 0.4490
      // = 90.1768, less (13 - 5) / 4 * sqrt(17 / 17) = 2: 88.1768.
      {L"tempf=95&humidity=5", L"88.2"},
      // Dry: R = 162.5225 + 101.4333 - 224.7554 - 68.3783 - 5.4817 + 122.8740 + 8.5282 - 1.9900
      // = 94.7526, less 3 / 4 * sqrt(12 / 17) = 0.75 * 0.84017 = 0.63013: 94.1225.
      {L"tempf=100&humidity=10", L"94.1"},
      // T > 112 takes no dry correction (its square root would be of -1 / 17): R =
      // 189.1597 + 50.7167 - 126.9868 - 87.3123 - 1.3704 + 78.4489 + 2.4092 - 0.6353 = 104.4298.
      {L"tempf=113&humidity=5", L"104.4"},
      // Humid: R = 131.7873 + 912.8998 - 1719.3789 - 49.4033 - 444.0191 + 798.9882 + 587.1666
      // - 116.4598 = 101.5808, plus (90 - 85) / 10 * (87 - 85) / 5 = 0.5 * 0.4 = 0.2: 101.7808.
      {L"tempf=85&humidity=90", L"101.8"},
      // Humid: R = 121.5422 + 1014.3331 - 1798.0433 - 43.7621 - 548.1717 + 786.3936 + 682.2560
      // - 127.3600 = 87.1879, plus 15 / 10 * 7 / 5 = 2.1: 89.2879.
      {L"tempf=80&humidity=100", L"89.3"},
      // T > 87 takes no humid correction (it would subtract 0.1): R = 137.9343 + 912.8998
      // - 1780.0628 - 52.9522 - 444.0191 + 856.3826 + 607.8901 - 124.8255 = 113.2473.
      {L"tempf=88&humidity=90", L"113.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.query)));
    EXPECT_EQ(Value(Build(c.query), L"heatindex"), c.heatindex);
  }
}

TEST_F(OutputRecordTest, HalfwayResultRoundsAsTheCLibraryDoes) {
  // 92 °F at 50 % gives exactly 93.25 for the simple formula.
  ASSERT_EQ(processing::SimpleHeatIndex(92, 50), 93.25);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%.1f", 93.25);
  EXPECT_EQ(Value(Build(L"tempf=92&humidity=50"), L"realfeel"),
            std::wstring(expected, expected + std::strlen(expected)));
}

TEST_F(OutputRecordTest, ValuesAreCopiedVerbatimAndComputedMembersKeepTheirPlace) {
  const OutputRecord record = Build(L"tempf=71.5F&humidity=%2050&realfeel=65");
  EXPECT_EQ(Value(record, L"outsideTemp"), L"71.5F");
  EXPECT_EQ(Value(record, L"trendTemp"), L"71.5F");
  EXPECT_EQ(Value(record, L"outsideHumidity"), L"%2050");
  // "realfeel" was copied in the mapping step, before the time members; the
  // computed value replaces it in that place.
  const std::vector<std::wstring> names = {L"outsideTemp", L"outsideHumidity", L"humiditytrend", L"realfeel",
                                           L"trendTemp",   L"updated",         L"month",         L"year",
                                           L"day",         L"heatindex"};
  EXPECT_EQ(Names(record), names);
}

TEST_F(OutputRecordTest, EveryParameterReachesItsMembers) {
  // Each mapped parameter with a value that names it. Written out here from
  // the member list the weather program reads, independently of the tables.
  const std::vector<std::pair<std::wstring, std::wstring>> members = {
      {L"outsideTemp", L"tempf"},
      {L"outsideHumidity", L"humidity"},
      {L"humiditytrend", L"humidity"},
      {L"dewpoint", L"dewptf"},
      {L"dewpointtrend", L"dewptf"},
      {L"windchill", L"windchillf"},
      {L"heatindex", L"heatindex"},
      {L"realfeel", L"realfeel"},
      {L"windDir", L"winddir"},
      {L"windSpeed", L"windspeedmph"},
      {L"windGust", L"windgustmph"},
      {L"rainrate", L"rainin"},
      {L"raintoday", L"dailyrainin"},
      {L"rainweek", L"weeklyrainin"},
      {L"rainmonth", L"monthlyrainin"},
      {L"rainyear", L"yearlyrainin"},
      {L"radiation", L"solarradiation"},
      {L"UV", L"UV"},
      {L"UVtrend", L"UV"},
      {L"indoorTemp", L"indoortempf"},
      {L"indoorfeel", L"indoorfeel"},
      {L"indoorHumidity", L"indoorhumidity"},
      {L"barometer", L"baromin"},
      {L"absbarometer", L"absbaromin"},
      {L"indoortrendTemp", L"indoortempf"},
      {L"indoortrendHumidity", L"indoorhumidity"},
      {L"trendTemp", L"tempf"},
      {L"windtrend", L"windspeedmph"},
      {L"windgusttrend", L"windgustmph"},
      {L"trendbarometer", L"baromin"},
      {L"solartrend", L"solarradiation"},
      {L"softwaretype", L"softwaretype"},
      {L"realtime", L"realtime"},
      {L"rtfreq", L"rtfreq"},
      {L"status", L"action"},
      {L"timeutc", L"dateutcaction"},
  };
  ASSERT_EQ(members.size(), processing::OutputKeys.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(processing::OutputKeys[i], members[i].first) << "row " << i;
    EXPECT_EQ(processing::SourceKeys[i], members[i].second) << "row " << i;
  }

  processing::RawReadings readings;
  for (const auto& [member, parameter] : members)
    readings[parameter] = L"v-" + parameter;
  readings[L"dateutc"] = L"2020-07-15%2010:10:40";
  const OutputRecord record = BuildOutputRecord(readings, WorkedExampleTime);

  std::vector<std::wstring> expectedNames;
  for (const auto& [member, parameter] : members) {
    expectedNames.push_back(member);
    // The computed indices replace the copies (the values read as 0).
    std::wstring expected = L"v-" + parameter;
    if (member == L"realfeel" || member == L"indoorfeel" || member == L"heatindex")
      expected = L"-10.3";
    EXPECT_EQ(Value(record, member.c_str()), expected) << "member " << testing::PrintToString(member);
  }
  // An "action" other than updateraw: no "power".
  for (const wchar_t* time : {L"updated", L"month", L"year", L"day"})
    expectedNames.push_back(time);
  EXPECT_EQ(Names(record), expectedNames);
  EXPECT_EQ(std::set<std::wstring>(expectedNames.begin(), expectedNames.end()).size(), expectedNames.size());
}

TEST_F(OutputRecordTest, PowerAndStatus) {
  const struct {
    const wchar_t* query;
    const wchar_t* power;
    const wchar_t* status;
  } cases[] = {
      {L"action=updateraw", L"true", L"updateraw"},
      {L"action=UpdateRaw", L"(absent)", L"UpdateRaw"},
      {L"action=updateraw%20", L"(absent)", L"updateraw%20"},
      {L"action=", L"(absent)", L""},
      {L"Action=updateraw", L"(absent)", L"(absent)"},
      {L"action=updateraw&action=-9999", L"true", L"updateraw"},
      {L"tempf=70", L"(absent)", L"(absent)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.query)));
    const OutputRecord record = Build(c.query);
    EXPECT_EQ(Value(record, L"power"), c.power);
    EXPECT_EQ(Value(record, L"status"), c.status);
  }
}

TEST_F(OutputRecordTest, UvFeedsBothMembersAndIsCaseSensitive) {
  const OutputRecord upper = Build(L"UV=3");
  EXPECT_EQ(Value(upper, L"UV"), L"3");
  EXPECT_EQ(Value(upper, L"UVtrend"), L"3");
  const OutputRecord lower = Build(L"uv=3");
  EXPECT_FALSE(lower.Contains(L"UV"));
  EXPECT_FALSE(lower.Contains(L"UVtrend"));
}

TEST_F(OutputRecordTest, TimeUtcComesOnlyFromDateutcaction) {
  const OutputRecord withDate = Build(L"dateutc=2020-07-15%2010:10:40");
  EXPECT_FALSE(withDate.Contains(L"timeutc"));
  for (const auto& member : withDate)
    EXPECT_NE(member.second, L"2020-07-15%2010:10:40") << "in " << testing::PrintToString(member.first);

  EXPECT_EQ(Value(Build(L"dateutcaction=2020-07-15%2010:10:40"), L"timeutc"), L"2020-07-15%2010:10:40");
}

TEST_F(OutputRecordTest, UploadWithoutKnownParameterHasTheFourTimeMembers) {
  for (const wchar_t* query : {L"foo=1&bar=2&TempF=70", L""}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(query)));
    const OutputRecord record = Build(query);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"updated", L"14:03:09"}, {L"month", L"05"}, {L"year", L"2024"}, {L"day", L"17"}};
    EXPECT_EQ(std::vector<OutputRecord::Member>(record.begin(), record.end()), expected);
  }
}

TEST_F(OutputRecordTest, TimeMembersAtTheTurnOfTheYearComeFromOneLocalReading) {
  // West of Greenwich the local year ends hours after the UTC one, so a
  // member taken in UTC or from another reading would show 2024.
  processingtest::ScopedTimeZone newYork("EST5EDT,M3.2.0,M11.1.0");
  const std::int64_t lastSecond = 1704085199; // 2024-01-01 04:59:59 UTC
  const processing::RawReadings none;

  const OutputRecord record = BuildOutputRecord(none, lastSecond);
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"updated", L"23:59:59"}, {L"month", L"12"}, {L"year", L"2023"}, {L"day", L"31"}};
  EXPECT_EQ(std::vector<OutputRecord::Member>(record.begin(), record.end()), expected);
  EXPECT_EQ(processing::BuildCsvRecord(none, lastSecond).substr(0, 35), L"1, 2023, 12, 31, 23, 59, 59, windsp");

  const OutputRecord next = BuildOutputRecord(none, lastSecond + 1);
  const std::vector<std::pair<std::wstring, std::wstring>> expectedNext = {
      {L"updated", L"00:00:00"}, {L"month", L"01"}, {L"year", L"2024"}, {L"day", L"01"}};
  EXPECT_EQ(std::vector<OutputRecord::Member>(next.begin(), next.end()), expectedNext);
}

TEST(OutputRecordTimeZone, TimeMembersFollowTheZonesSummerTimeRules) {
  if (!processingtest::CentralEuropeRulesHonoured())
    GTEST_SKIP() << "this C library does not apply the summer-time rules of TZ=" << processingtest::CentralEurope
                 << " (Windows' C runtime ignores its dates); the rules are tested where the C library applies them";
  processingtest::ScopedTimeZone zone(processingtest::CentralEurope);
  const struct {
    std::int64_t utc;
    const wchar_t* updated;
    const wchar_t* day;
    const wchar_t* month;
  } cases[] = {
      {1704085199, L"05:59:59", L"01", L"01"},        // winter time, one hour east
      {1711846799, L"01:59:59", L"31", L"03"},        // the last second before the change
      {1711846800, L"03:00:00", L"31", L"03"},        // 02:00 is skipped
      {WorkedExampleTime, L"14:03:09", L"17", L"05"}, // summer time, two hours east
      {1729990799, L"02:59:59", L"27", L"10"},        // the last second of summer time
      {1729990800, L"02:00:00", L"27", L"10"},        // the hour from 02:00 comes twice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    const OutputRecord record = BuildOutputRecord({}, c.utc);
    ASSERT_NE(record.Find(L"updated"), nullptr);
    EXPECT_EQ(*record.Find(L"updated"), c.updated);
    EXPECT_EQ(*record.Find(L"day"), c.day);
    EXPECT_EQ(*record.Find(L"month"), c.month);
    EXPECT_EQ(*record.Find(L"year"), L"2024");
    const std::wstring csv = processing::BuildCsvRecord({}, c.utc);
    EXPECT_EQ(csv.substr(0, 29), L"1, 2024, " + std::wstring(c.month) + L", " + c.day + L", " +
                                     std::wstring(c.updated).replace(5, 1, L", ").replace(2, 1, L", ") + L", ");
  }
}

TEST_F(OutputRecordTest, ClockValueThatCannotBeLocalTimeRaisesInvalidArgument) {
  const auto readings = processing::ParseUpload(UploadWithQuery(L"tempf=70.5&humidity=50&action=updateraw")).readings;
  for (const std::int64_t bad : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(bad);
    try {
      BuildOutputRecord(readings, bad);
      ADD_FAILURE() << "BuildOutputRecord did not throw";
    } catch (const processing::TimeConversionError& e) {
      EXPECT_EQ(static_cast<std::uint32_t>(e.Code()), 0x80070057u);
      EXPECT_LT(e.Code(), 0) << "a Windows result code is a negative 32-bit value";
    }
    EXPECT_THROW(processing::BuildCsvRecord(readings, bad), processing::TimeConversionError);
    EXPECT_THROW(processing::LocalTime(bad), processing::TimeConversionError);
  }
}

TEST_F(OutputRecordTest, FormatTimeGivesEmptyTextWhenNothingFits) {
  const std::tm local = processing::LocalTime(WorkedExampleTime);
  EXPECT_EQ(processing::FormatTime(local, L"%H:%M:%S"), L"14:03:09");
  EXPECT_EQ(processing::FormatTime(local, L""), L"");
  // 128 characters do not fit the buffer of 128 (one is the terminator).
  const std::wstring tooLong(128, L'x');
  EXPECT_EQ(processing::FormatTime(local, tooLong.c_str()), L"");
  const std::wstring longest(127, L'x');
  EXPECT_EQ(processing::FormatTime(local, longest.c_str()), longest);
}

// The dialog refills one record upload after upload: whatever the upload
// before left in it, the result is the record built afresh.
TEST_F(OutputRecordTest, RecordRefilledAfterAnyUploadIsTheFreshOne) {
  const std::wstring queries[] = {
      L"tempf=70.5&humidity=50&windspeedmph=3.4&winddir=180&baromin=29.92&indoortempf=72.0&indoorhumidity=40"
      L"&action=updateraw",
      L"",
      L"indoortempf=101.5&indoorhumidity=12&UV=3&softwaretype=a%22b&dateutcaction=now",
      L"tempf=92&humidity=50&realfeel=1&heatindex=2&rtfreq=5&realtime=1&action=other",
      L"humidity=5",
  };
  const std::int64_t times[] = {WorkedExampleTime, WorkedExampleTime + 86400 * 200 + 3600 * 9 + 61};
  for (const std::wstring& before : queries) {
    for (const std::wstring& after : queries) {
      SCOPED_TRACE(testing::PrintToString(before) + " then " + testing::PrintToString(after));
      const std::tm beforeTime = processing::LocalTime(times[0]);
      const std::tm afterTime = processing::LocalTime(times[1]);
      OutputRecord record;
      BuildOutputRecord(processing::ParseUpload(UploadWithQuery(before)).readings, beforeTime, record);
      const auto readings = processing::ParseUpload(UploadWithQuery(after)).readings;
      BuildOutputRecord(readings, afterTime, record);
      const OutputRecord fresh = BuildOutputRecord(readings, afterTime);
      EXPECT_EQ(std::vector<OutputRecord::Member>(record.begin(), record.end()),
                std::vector<OutputRecord::Member>(fresh.begin(), fresh.end()));
      EXPECT_EQ(record.Size(), fresh.Size());
      EXPECT_EQ(processing::BuildJsonDocument(record), processing::BuildJsonDocument(fresh));
    }
  }
}

// Each field as the C library formats its own conversion, from far in the
// past (a year of one digit) to a year of five digits.
TEST_F(OutputRecordTest, TimeFieldsAreEachConversionOnItsOwn) {
  const std::int64_t times[] = {WorkedExampleTime, 0, -62135596800 + 86400 * 40, 253402300799 + 86400 * 400,
                                1704067199, 1704067200};
  for (const std::int64_t time : times) {
    SCOPED_TRACE(time);
    std::tm local{};
    try {
      local = processing::LocalTime(time);
    } catch (const processing::TimeConversionError&) {
      continue; // a 32-bit clock of the C runtime: not every one of these exists there
    }
    const processing::TimeFields fields(local);
    using F = processing::TimeFields;
    const std::pair<F::Field, const wchar_t*> conversions[] = {{F::Year, L"%Y"},   {F::Month, L"%m"},
                                                               {F::Day, L"%d"},    {F::Hour, L"%H"},
                                                               {F::Minute, L"%M"}, {F::Second, L"%S"}};
    for (const auto& [field, format] : conversions)
      EXPECT_EQ(fields[field], processing::FormatTime(local, format)) << testing::PrintToString(format);
  }
}

TEST(OutputRecordDictionary, ReplacingKeepsThePlace) {
  OutputRecord record;
  EXPECT_TRUE(record.Empty());
  EXPECT_EQ(record.Find(L"a"), nullptr);
  record.Set(L"b", L"1");
  record.Set(L"a", L"2");
  record.Set(L"b", L"3");
  record.Set(L"B", L"4");
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"b", L"3"}, {L"a", L"2"}, {L"B", L"4"}};
  EXPECT_EQ(std::vector<OutputRecord::Member>(record.begin(), record.end()), expected);
  EXPECT_EQ(record.Size(), 3u);
  ASSERT_NE(record.Find(L"a"), nullptr);
  EXPECT_EQ(*record.Find(L"a"), L"2");
}

} // namespace
