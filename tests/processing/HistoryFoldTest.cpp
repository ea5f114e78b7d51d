#include "processing/HistoryFold.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/HistoryQuery.h"
#include "processing/HistoryRecord.h"
#include "processing/HistoryRow.h"
#include "processing/QueryParser.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::HistoryRow;
using processing::MetricReadingIndex;

const std::size_t Temp = MetricReadingIndex("temperature");
const std::size_t Dir = MetricReadingIndex("wind_direction");
const std::size_t Speed = MetricReadingIndex("wind_speed");
const std::size_t Gust = MetricReadingIndex("wind_gust");
const std::size_t RainDay = MetricReadingIndex("rain_day");
const std::size_t RainRate = MetricReadingIndex("rain_rate");

// The tables fill this by position: time, temperature, direction, speed, gust, daily rain,
// station. A nullopt means the upload did not send that reading. There is no rain rate here, so
// that reading is empty in rows built from a Sample.
struct Sample {
  std::int64_t time;
  std::optional<double> temp, dir, speed, gust, rainDay;
  std::string station = "K1";
};

HistoryRow Row(const Sample& s) {
  HistoryRow row;
  row.time = s.time;
  row.station = s.station;
  row.values[Temp] = s.temp;
  row.values[Dir] = s.dir;
  row.values[Speed] = s.speed;
  row.values[Gust] = s.gust;
  row.values[RainDay] = s.rainDay;
  return row;
}

std::vector<HistoryRow> Rows(const std::vector<Sample>& samples) {
  std::vector<HistoryRow> rows;
  for (const Sample& s : samples)
    rows.push_back(Row(s));
  return rows;
}

// The ASSERT only leaves this helper, not the calling test, and keeps the code below from reading
// an empty optional. Two empty values count as equal.
void ExpectValue(const std::optional<double>& actual, const std::optional<double>& expected, const std::string& what) {
  ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
  if (expected) {
    EXPECT_NEAR(*actual, *expected, 1e-9) << what;
  }
}

TEST(HistoryRowTest, AnUploadBecomesItsTimeStationAndMetricReadings) {
  const processing::RawReadings r =
      processing::ParseUpload(processingtest::StationRequest("wh2600-2.2.5.txt")).readings;
  const HistoryRow row = processing::MakeHistoryRow(r, 1669037392);
  EXPECT_EQ(row.time, 1669037392);
  EXPECT_EQ(row.station, "KXXXX");
  EXPECT_EQ(row.values, processing::MetricReadingValues(r));
  EXPECT_NEAR(*row.values[Temp], -3.111, 0.001);
  // The request sends no absbaromin: that reading stays empty.
  EXPECT_FALSE(row.values[MetricReadingIndex("absolute_pressure")].has_value());
}

// The ID key is case-sensitive: id=lower yields an empty station. Both %20 and + decode to a
// blank. A lone %E9 is not valid UTF-8 and still comes out as the two bytes C3 A9, the same as the
// properly encoded form.
TEST(HistoryRowTest, StationIdAsSentDecoded) {
  struct Case {
    const wchar_t* query;
    const char* expected;
  } cases[] = {
      {L"ID=KTEST1&PASSWORD=x", "KTEST1"}, {L"tempf=1", ""},           {L"ID=", ""},
      {L"ID=my%20station", "my station"},  {L"ID=my+station", "my station"}, {L"ID=a/b", "a/b"},
      {L"ID=caf%C3%A9", "caf\xC3\xA9"},    {L"ID=caf%E9", "caf\xC3\xA9"}, {L"id=lower", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(processing::HistoryStationId(processing::ParseUpload(processingtest::UploadWithQuery(c.query)).readings),
              c.expected)
        << c.query;
  // A station ID is cut to 64 bytes, here from 100.
  EXPECT_EQ(processing::HistoryStationId(
                processing::ParseUpload(processingtest::UploadWithQuery(L"ID=" + std::wstring(100, L'k'))).readings)
                .size(),
            64u);
}

// An upload in Ecowitt form has no ID: it is kept under the configured
// station, else the gateway's model, as MQTT names it.
TEST(HistoryRowTest, AnEcowittUploadIsKeptUnderTheSettingOrItsModel) {
  struct Case {
    const wchar_t* query;
    const wchar_t* setting;
    const char* expected;
  } cases[] = {
      {L"PASSKEY=k&model=GW2000A", L"", "GW2000A"},
      {L"PASSKEY=k&model=GW2000A", L"garden", "garden"},
      {L"PASSKEY=k", L"", "ecowitt"},
      {L"ID=K1&PASSKEY=k&model=GW2000A", L"garden", "K1"},
  };
  // The upload's own ID goes before the setting, the setting before the model, and with none of
  // them the name is ecowitt. The setting is passed to both functions because the row must carry
  // the same station as the direct lookup.
  for (const Case& c : cases) {
    const processing::RawReadings r = processing::ParseUpload(processingtest::UploadWithQuery(c.query)).readings;
    EXPECT_EQ(processing::HistoryStationId(r, c.setting), c.expected) << c.query;
    EXPECT_EQ(processing::MakeHistoryRow(r, 1, c.setting).station, c.expected) << c.query;
  }
}

// Rounding goes to the nearest hundredth, and halves go away from zero: 21.3888 is kept as 2139,
// -0.005 as -1. A value read back can therefore be off by half a hundredth, the tolerance used
// below.
TEST(HistoryRowTest, NumbersAreKeptAsHundredths) {
  struct Case {
    double value;
    std::int64_t stored;
  } cases[] = {{21.3888, 2139}, {-3.111, -311}, {0.004, 0}, {-0.005, -1}, {1013.2079, 101321}, {0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(processing::ToStored(c.value), c.stored) << c.value;
    EXPECT_NEAR(processing::FromStored(c.stored), c.value, 0.005) << c.value;
  }
}

TEST(HistoryFoldTest, BucketsOfFiveMinutes) {
  // Three buckets with a gap between the second and the third: each keeps
  // the mean, lowest and highest temperature, the last daily rain, the
  // highest gust.
  const std::int64_t t0 = 1706702400; // 12:00:00 UTC, a bucket start
  // The row at t0 + 299 is in the last second of the first bucket, t0 + 300 already opens the
  // next. In the first bucket the daily rain ends at 1.2 although 1.5 came before, and the gust is
  // 9 although 7 came last, so last and highest cannot be mixed up.
  const std::vector<HistoryRow> rows = Rows({
      {t0 + 10, 10.0, std::nullopt, std::nullopt, 5.0, 1.0},
      {t0 + 120, 12.0, std::nullopt, std::nullopt, 9.0, 1.5},
      {t0 + 299, 14.0, std::nullopt, std::nullopt, 7.0, 1.2},
      {t0 + 300, 20.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {t0 + 1500, std::nullopt, std::nullopt, std::nullopt, 3.0, 0.0},
      // Another station in the same bucket has a bucket of its own.
      {t0 + 20, 30.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "K2"},
  });
  // Buckets come sorted by start and then by station, so K2, given last, is expected second. The
  // row at t0 + 1500 has no temperature but still counts as a sample.
  const auto buckets = processing::FoldRows(rows, processing::FoldSeconds);
  struct Expected {
    std::int64_t start;
    const char* station;
    std::int64_t samples;
    std::optional<double> mean, min, max, rainDay, gust;
  } expected[] = {
      {t0, "K1", 3, 12.0, 10.0, 14.0, 1.2, 9.0},
      {t0, "K2", 1, 30.0, 30.0, 30.0, std::nullopt, std::nullopt},
      {t0 + 300, "K1", 1, 20.0, 20.0, 20.0, std::nullopt, std::nullopt},
      {t0 + 1500, "K1", 1, std::nullopt, std::nullopt, std::nullopt, 0.0, 3.0},
  };
  ASSERT_EQ(buckets.size(), std::size(expected));
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const auto& b = buckets[i];
    const auto& e = expected[i];
    const std::string what = "bucket " + std::to_string(i);
    EXPECT_EQ(b.start, e.start) << what;
    EXPECT_EQ(b.station, e.station) << what;
    EXPECT_EQ(b.samples, e.samples) << what;
    ExpectValue(b.Value(Temp), e.mean, what + " mean");
    ExpectValue(b.readings[Temp].Min(), e.min, what + " min");
    ExpectValue(b.readings[Temp].Max(), e.max, what + " max");
    ExpectValue(b.Value(RainDay), e.rainDay, what + " rain_day");
    ExpectValue(b.Value(Gust), e.gust, what + " gust");
  }
}

// The stores written so far hold the first twenty folded by these rules.
// Of every later reading: a direction is a vector mean weighted by its
// speed, and a flag is never a mean (a fraction of a leak is no reading).
TEST(HistoryFoldTest, TheAggregateOfEachReading) {
  for (std::size_t i = 0; i < processing::MetricReadingCount; ++i) {
    const processing::Reading& r = processing::Readings()[i];
    const std::string& name = r.name;
    if (i < 20) {
      processing::HistoryAggregate expected = processing::HistoryAggregate::Mean;
      if (name.rfind("rain_", 0) == 0 && name != "rain_rate")
        expected = processing::HistoryAggregate::Last;
      if (name == "rain_rate" || name == "wind_gust")
        expected = processing::HistoryAggregate::Maximum;
      if (name == "wind_direction")
        expected = processing::HistoryAggregate::VectorMean;
      EXPECT_EQ(processing::AggregateOf(i), expected) << name;
    }
    if (r.direction) {
      EXPECT_EQ(processing::AggregateOf(i), processing::HistoryAggregate::VectorMean) << name;
      ASSERT_TRUE(r.weightedBy.has_value()) << name;
      EXPECT_EQ(processing::Readings()[*r.weightedBy].unit, std::string_view("km/h")) << name;
    }
    if (r.kind == processing::ReadingKind::Flag) {
      EXPECT_NE(processing::AggregateOf(i), processing::HistoryAggregate::Mean) << name;
    }
  }
  // The speed that weighs the wind's direction.
  EXPECT_EQ(processing::Readings()[processing::WeightOf(Dir)].name, "wind_speed");
  EXPECT_EQ(processing::WeightOf(Temp), processing::MetricReadingCount);
}

// Each direction counts as a vector as long as the wind speed. With speed 1 at 90 degrees and 3 at
// 270, the sum points to 270 with length 2; at equal speeds the two cancel and no direction is
// left. When speeds are missing or all zero the directions count equally, so calm 90 and 180 give
// 135.
TEST(HistoryFoldTest, WindDirectionIsTheMeanWindVector) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, std::optional<double>>> samples; // direction, speed
    std::optional<double> expected;
  } cases[] = {
      {"across north", {{350, 5.0}, {10, 5.0}}, 0.0},
      {"the stronger wind wins", {{90, 1.0}, {270, 3.0}}, 270.0},
      {"weighted, not halfway", {{0, 3.0}, {90, 1.0}}, std::atan2(1.0, 3.0) * 180 / std::numbers::pi},
      {"without speed each counts once", {{0, std::nullopt}, {90, std::nullopt}}, 45.0},
      {"calm throughout: the directions alone", {{90, 0.0}, {180, 0.0}}, 135.0},
      {"opposite and equal: no direction", {{90, 2.0}, {270, 2.0}}, std::nullopt},
      {"west of north stays below 360", {{300, 1.0}, {340, 1.0}}, 320.0},
      {"no sample", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    processing::WindSummary wind;
    for (const auto& [direction, speed] : c.samples)
      wind.Add(direction, speed);
    const std::optional<double> d = wind.Direction();
    ASSERT_EQ(d.has_value(), c.expected.has_value()) << c.what;
    if (d) {
      // The difference is not taken around the circle, so 350 and 10 have to give 0 and not a
      // value just under 360.
      EXPECT_NEAR(*d, *c.expected, 1e-6) << c.what;
      EXPECT_GE(*d, 0.0) << c.what;
      EXPECT_LT(*d, 360.0) << c.what;
    }
  }
}

// Every direction of the table folds into a bucket by its own vectors,
// weighted by its own speed: the gust's direction by the gust, not by the
// wind speed, and never as the plain mean of the angles.
TEST(HistoryFoldTest, EachDirectionFoldsByItsOwnSpeed) {
  const std::size_t gustDirection = MetricReadingIndex("wind_gust_direction");
  const std::int64_t t0 = 1706702400;
  std::vector<HistoryRow> rows(3);
  const double directions[] = {350, 10, 90}, gusts[] = {6, 6, 0}, speeds[] = {0, 0, 9};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].time = t0 + static_cast<std::int64_t>(i);
    rows[i].station = "K1";
    rows[i].values[gustDirection] = directions[i];
    rows[i].values[Gust] = gusts[i];
    rows[i].values[Speed] = speeds[i];
    rows[i].values[Dir] = 200; // the wind's own direction stays apart
  }
  const processing::HistoryBucket b = processing::FoldRows(rows, processing::FoldSeconds).at(0);
  ASSERT_TRUE(b.Value(gustDirection).has_value());
  EXPECT_NEAR(std::fmod(*b.Value(gustDirection) + 180.0, 360.0) - 180.0, 0.0, 1e-6);
  ASSERT_TRUE(b.Value(Dir).has_value());
  EXPECT_NEAR(*b.Value(Dir), 200.0, 1e-6);
}

TEST(HistoryFoldTest, TwoPartialBucketsMergeIntoWhatOneFoldGives) {
  // Uploads folded in two goes (the upkeep's steps, an import of old
  // uploads) give the same bucket as one fold of them all, whatever the
  // order the parts come in.
  const std::int64_t t0 = 1706702400;
  const std::vector<HistoryRow> early = Rows({{t0 + 1, 5.0, 10.0, 2.0, 4.0, 0.5}, {t0 + 50, 7.0, 20.0, 4.0, 6.0, 0.7}});
  const std::vector<HistoryRow> late = Rows({{t0 + 100, 9.0, 350.0, 1.0, 2.0, 0.9}, {t0 + 200, -1.0, std::nullopt, 3.0, 8.0, std::nullopt}});
  std::vector<HistoryRow> all = early;
  all.insert(all.end(), late.begin(), late.end());
  const auto whole = processing::FoldRows(all, processing::FoldSeconds).at(0);
  // Going late first checks that Merge goes by the time of a reading and not by call order: daily
  // rain must stay 0.9 from t0 + 100, though 0.7 from t0 + 50 is merged last.
  for (bool lateFirst : {false, true}) {
    auto merged = processing::FoldRows(lateFirst ? late : early, processing::FoldSeconds).at(0);
    merged.Merge(processing::FoldRows(lateFirst ? early : late, processing::FoldSeconds).at(0));
    EXPECT_EQ(merged.samples, whole.samples);
    for (std::size_t r : {Temp, Dir, Speed, Gust, RainDay, RainRate}) {
      const std::string what = std::string(processing::MetricReadings()[r].name) + (lateFirst ? " late first" : "");
      ExpectValue(merged.Value(r), whole.Value(r), what);
      ExpectValue(merged.readings[r].Min(), whole.readings[r].Min(), what + " min");
      ExpectValue(merged.readings[r].Max(), whole.readings[r].Max(), what + " max");
    }
  }
  // The last rain value is the latest upload's that has one.
  ExpectValue(whole.Value(RainDay), 0.9, "rain_day");
}

TEST(HistoryFoldTest, SamplesOfTheSameSecondGiveOneLastValueInAnyOrder) {
  // Two stations' uploads of one second in one bucket, met in either order
  // (a fold goes by arrival, a query by time and station): the higher rain
  // total counts as the later, so the store's tiers and a query's own sums
  // agree.
  const std::int64_t t0 = 1706702400;
  const std::vector<HistoryRow> a = Rows({{t0 + 10, 1.0, {}, {}, {}, 2.5, "K1"}, {t0 + 90, 2.0, {}, {}, {}, 3.0, "K1"}});
  const std::vector<HistoryRow> b = Rows({{t0 + 90, 3.0, {}, {}, {}, 7.5, "K2"}, {t0 + 20, 4.0, {}, {}, {}, 9.0, "K2"}});
  std::vector<HistoryRow> ab = a, ba = b;
  ab.insert(ab.end(), b.begin(), b.end());
  ba.insert(ba.end(), a.begin(), a.end());
  std::vector<std::optional<double>> lasts;
  for (const auto* rows : {&ab, &ba}) {
    processing::HistoryBucket one;
    for (const HistoryRow& r : *rows)
      one.Add(r);
    lasts.push_back(one.Value(RainDay));
    // As summaries merged, in either order.
    processing::HistoryBucket first, second;
    for (const HistoryRow& r : a)
      first.Add(r);
    for (const HistoryRow& r : b)
      second.Add(r);
    (rows == &ab ? first : second).Merge(rows == &ab ? second : first);
    lasts.push_back((rows == &ab ? first : second).Value(RainDay));
  }
  for (const auto& last : lasts)
    ExpectValue(last, 7.5, "rain_day");
}

TEST(HistoryRecordTest, RecordsKeepWhatTheRowsAndBucketsHold) {
  // The store's codes, with gaps (a reading the table dropped, codes given
  // out of the table's order) and a code of a name no longer known.
  std::vector<std::string> names(processing::MetricReadingCount + 3);
  for (std::size_t i = 0; i < processing::MetricReadingCount; ++i)
    names[processing::MetricReadingCount - 1 - i + (i % 2) * 2] = processing::MetricReadings()[i].name;
  names.back() = "a_reading_long_gone";
  const processing::HistoryCodes codes(names);
  EXPECT_TRUE(codes.Missing().empty());

  processing::MetricValues values;
  values[Temp] = -12.34;
  values[Dir] = 359.99;
  values[RainDay] = 0;
  values[processing::MetricReadingCount - 1] = 1e9;
  processing::MetricValues back;
  ASSERT_TRUE(codes.DecodeUpload(codes.EncodeUpload(values), back));
  EXPECT_EQ(back, values);
  ASSERT_TRUE(codes.DecodeUpload(codes.EncodeUpload(processing::MetricValues{}), back));
  EXPECT_EQ(back, processing::MetricValues{});

  const std::int64_t t0 = 1706702400;
  const auto bucket =
      processing::FoldRows(Rows({{t0 + 1, 5.25, 10.0, 2.0, 4.0, 0.5},
                                 {t0 + 50, 5.25, 20.0, 4.0, 6.0, 0.5},
                                 {t0 + 100, 5.25, 350.0, std::nullopt, 2.0, 0.75}}),
                           processing::FoldSeconds)
          .at(0);
  processing::HistoryBucket decoded;
  ASSERT_TRUE(codes.DecodeBucket(codes.EncodeBucket(bucket), bucket.lastTime, decoded));
  for (std::size_t r = 0; r < processing::MetricReadingCount; ++r) {
    const std::string what = processing::MetricReadings()[r].name;
    const auto& e = bucket.readings[r];
    const auto& d = decoded.readings[r];
    EXPECT_EQ(d.count, e.count) << what;
    EXPECT_EQ(d.sum, e.sum) << what;
    ExpectValue(d.Min(), e.Min(), what + " min");
    ExpectValue(d.Max(), e.Max(), what + " max");
    ExpectValue(d.Last(), e.Last(), what + " last");
    EXPECT_NEAR(d.vector.x, e.vector.x, 1e-6) << what;
    EXPECT_NEAR(d.vector.uy, e.vector.uy, 1e-6) << what;
    EXPECT_EQ(d.vector.count, e.vector.count) << what;
    if (r != Dir) {
      ExpectValue(decoded.Value(r), bucket.Value(r), what + " value");
    } else {
      // The vectors are kept to a millionth: far below a hundredth of a degree.
      ASSERT_TRUE(decoded.Value(r) && bucket.Value(r));
      EXPECT_NEAR(*decoded.Value(r), *bucket.Value(r), 1e-4);
    }
  }

  // A record cut short is refused; cut at the end of an entry it is the
  // entries before the cut, never a value made of what is left.
  const std::string whole = codes.EncodeBucket(bucket);
  std::size_t refused = 0;
  for (std::size_t n = 1; n < whole.size(); ++n) {
    std::size_t read = 0;
    const bool ok = codes.ForEachSummary(
        whole.substr(0, n), bucket.lastTime, std::numeric_limits<std::uint64_t>::max(),
        [](std::size_t) { return true; },
        [&](std::size_t r, const processing::ReadingSummary& s) {
          ++read;
          EXPECT_EQ(s.count, bucket.readings[r].count) << n;
          EXPECT_EQ(s.sum, bucket.readings[r].sum) << n;
          EXPECT_EQ(s.Max(), bucket.readings[r].Max()) << n;
        });
    refused += ok ? 0 : 1;
    EXPECT_LT(read, 5u) << n;
  }
  EXPECT_GT(refused, whole.size() / 2);
  const std::string upload = codes.EncodeUpload(values);
  EXPECT_FALSE(codes.DecodeUpload(upload.substr(0, upload.size() - 1), back));
}

// The start is rounded down, also before 1970: -1 belongs to the bucket at -300, where a plain
// integer division would lead to 0. A time right on a boundary, like 300 or -300, starts its own
// bucket.
TEST(HistoryFoldTest, BucketStartsAndRetention) {
  struct Case {
    std::int64_t time, width, start;
  } cases[] = {{0, 300, 0},          {299, 300, 0},   {300, 300, 300}, {-1, 300, -300},
               {-300, 300, -300},    {7199, 3600, 3600}, {12345, 1, 12345}};
  for (const Case& c : cases)
    EXPECT_EQ(processing::BucketStart(c.time, c.width), c.start) << c.time << " / " << c.width;
  const std::int64_t now = 1706702400;
  EXPECT_EQ(processing::RetentionStart(now, 30), now - 30 * 86400);
  EXPECT_EQ(processing::RetentionStart(now, 1), now - 86400);
  // Less than a day is not a retention: a day is kept at the least.
  EXPECT_EQ(processing::RetentionStart(now, 0), now - 86400);
  EXPECT_EQ(processing::RetentionStart(now, -5), now - 86400);
}

// The step is the range divided by the points, rounded up, and then up to whole five minutes or
// hours where a coarser tier is read. A day at 1000 points gives 86.4, so 87 seconds; a week gives
// 604.8, so 900. The first bucket is aligned to a multiple of the step and may start before the
// range: 1704067200 % 87 is 27, and 86427 / 87 rounds up to 994 buckets.
TEST(HistoryQueryPlanTest, BucketWidthsAndTiers) {
  using processing::HistoryTier;
  const std::int64_t t0 = 1704067200; // 2024-01-01T00:00:00Z
  struct Case {
    const char* what;
    std::int64_t from, to;
    int points;
    std::int64_t step;
    std::int64_t first;
    std::size_t buckets;
    HistoryTier tier;
  } cases[] = {
      {"a day at 1000", t0, t0 + 86400, 1000, 87, t0 - t0 % 87, 994, HistoryTier::Raw},
      {"an hour at 3600: every second", t0, t0 + 3600, 3600, 1, t0, 3600, HistoryTier::Raw},
      {"a week at 1000: whole five minutes", t0, t0 + 7 * 86400, 1000, 900, t0, 672, HistoryTier::FiveMinutes},
      {"a year at 1000: whole hours", t0, t0 + 365 * 86400, 1000, 32400, t0 - t0 % 32400, 974, HistoryTier::Hourly},
      {"not aligned", t0 + 7, t0 + 7 + 86400 * 2, 100, 1800, t0, 97, HistoryTier::FiveMinutes},
      {"one point", t0, t0 + 600, 1, 600, t0, 1, HistoryTier::FiveMinutes},
      {"empty range", t0, t0, 1000, 1, 0, 0, HistoryTier::Raw},
      {"backwards", t0 + 10, t0, 1000, 1, 0, 0, HistoryTier::Raw},
  };
  for (const Case& c : cases) {
    const processing::HistoryPlan plan = processing::PlanHistoryQuery(c.from, c.to, c.points);
    EXPECT_EQ(plan.buckets, c.buckets) << c.what;
    // For an empty or reversed range only the bucket count is compared, not the other columns of
    // the row.
    if (c.buckets == 0)
      continue;
    EXPECT_EQ(plan.step, c.step) << c.what;
    EXPECT_EQ(plan.firstBucket, c.first) << c.what;
    EXPECT_EQ(plan.tier, c.tier) << c.what;
    // The buckets cover the range and are no more than asked for.
    EXPECT_LE(plan.firstBucket, c.from) << c.what;
    EXPECT_GE(plan.firstBucket + static_cast<std::int64_t>(plan.buckets) * plan.step, c.to) << c.what;
    EXPECT_LE(plan.buckets, static_cast<std::size_t>(c.points)) << c.what;
  }
}

TEST(HistoryQueryPlanTest, PartialSumsBecomeValuesAndBands) {
  const processing::HistoryPlan plan = processing::PlanHistoryQuery(0, 900, 3); // three buckets of 300 s
  processing::HistoryResultBuilder builder(plan, {Temp, RainDay, Dir}, true);
  EXPECT_EQ(builder.BucketOf(0), 0u);
  EXPECT_EQ(builder.BucketOf(899), 2u);
  EXPECT_EQ(builder.BucketOf(900), 3u) << "outside";
  EXPECT_EQ(builder.BucketOf(-1), 3u) << "outside";
  // Bucket 0 from two tiers, bucket 2 empty.
  processing::ReadingSummary a, b;
  a.Add(10, 10);
  a.Add(20, 20);
  b.Add(30, 250);
  builder.Summary(0, 0).Merge(a);
  builder.Summary(0, 0).Merge(b);
  builder.Summary(1, 1).Add(4.0, 400);
  builder.Summary(1, 1).Add(5.0, 500);
  builder.Summary(1, 2).Add(90, 400);
  builder.Summary(1, 2).vector.Add(90, 2.0);
  const processing::HistoryResult result = builder.Finish({"temperature", "rain_day", "wind_direction"});
  EXPECT_EQ(result.step, 300);
  EXPECT_EQ(result.time, (std::vector<std::int64_t>{0, 300, 600}));
  ASSERT_EQ(result.series.size(), 3u);
  EXPECT_EQ(result.series[0].name, "temperature");
  EXPECT_EQ(result.series[0].value, (std::vector<std::optional<double>>{20.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(result.series[0].min, (std::vector<std::optional<double>>{10.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(result.series[0].max, (std::vector<std::optional<double>>{30.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(result.series[1].value, (std::vector<std::optional<double>>{std::nullopt, 5.0, std::nullopt}));
  ASSERT_TRUE(result.series[2].value[1].has_value());
  EXPECT_NEAR(*result.series[2].value[1], 90.0, 1e-9);
  EXPECT_EQ(result.series[2].min, (std::vector<std::optional<double>>(3)));
}

TEST(HistoryQueryPlanTest, ReadingsThatAppearLaterKeepEveryBucketRight) {
  // Four buckets of 300 s. Each bucket holds only the columns known while
  // it filled, so a reading first seen in a later bucket must read as empty
  // before, and summaries reached again after later buckets (one tier's
  // rows, then another's) must keep what they held.
  const std::size_t Humidity = MetricReadingIndex("humidity");
  const processing::HistoryPlan plan = processing::PlanHistoryQuery(0, 1200, 4);
  processing::HistoryResultBuilder builder(plan, {Temp, Humidity, Dir, RainDay}, true);
  auto upload = [&](std::int64_t time, std::optional<double> temp, std::optional<double> humidity,
                    std::optional<double> dir, std::optional<double> speed) {
    processing::MetricValues v;
    v[Temp] = temp;
    v[Humidity] = humidity;
    v[Dir] = dir;
    v[Speed] = speed;
    std::vector<std::size_t> present;
    for (std::size_t r : {Temp, Humidity, Dir, Speed})
      if (v[r])
        present.push_back(r);
    if (time % 2 == 0)
      builder.AddUpload(time, v, present);
    else
      builder.AddUpload(time, v);
  };
  upload(0, 10.0, std::nullopt, std::nullopt, 3.0); // the speed alone shows nothing
  upload(301, 11.0, 50.0, std::nullopt, std::nullopt);
  upload(320, 13.0, std::nullopt, 90.0, 2.0);
  upload(601, std::nullopt, 60.0, std::nullopt, std::nullopt);
  processing::ReadingSummary rain;
  rain.Add(1.5, 650);
  builder.MergeSummary(650, RainDay, rain);
  // Back to the first two buckets, with readings they never held.
  processing::ReadingSummary late;
  late.Add(70, 100);
  builder.MergeSummary(100, Humidity, late);
  builder.MergeSummary(100, Temp, late);
  rain.Add(2.5, 660);
  builder.MergeSummary(310, RainDay, rain);
  builder.MergeSummary(2000, Temp, late); // outside
  builder.MergeSummary(900, Temp, processing::ReadingSummary{}); // empty: adds nothing

  const processing::HistoryResult r = builder.Finish({"temperature", "humidity", "wind_direction", "rain_day"});
  ASSERT_EQ(r.series.size(), 4u);
  using V = std::vector<std::optional<double>>;
  EXPECT_EQ(r.series[0].value, (V{40.0, 12.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(r.series[0].min, (V{10.0, 11.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(r.series[0].max, (V{70.0, 13.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(r.series[1].value, (V{70.0, 50.0, 60.0, std::nullopt}));
  ASSERT_EQ(r.series[2].value.size(), 4u);
  EXPECT_FALSE(r.series[2].value[0].has_value());
  ASSERT_TRUE(r.series[2].value[1].has_value());
  EXPECT_NEAR(*r.series[2].value[1], 90.0, 1e-9);
  EXPECT_FALSE(r.series[2].value[2].has_value());
  EXPECT_EQ(r.series[2].min, V(4));
  EXPECT_EQ(r.series[3].value, (V{std::nullopt, 2.5, 1.5, std::nullopt}));
  for (std::size_t s = 0; s < 4; ++s)
    EXPECT_TRUE(builder.HasSamples(s)) << s;

  // Nothing in the range: every series is there, empty in every bucket.
  processing::HistoryResultBuilder none(plan, {Temp, Dir}, true);
  none.AddUpload(100, processing::MetricValues{});
  none.AddUpload(1300, [] {
    processing::MetricValues v;
    v[Temp] = 1;
    return v;
  }());
  const processing::HistoryResult empty = none.Finish({"temperature", "wind_direction"});
  ASSERT_EQ(empty.series.size(), 2u);
  for (const processing::HistorySeries& s : empty.series) {
    EXPECT_EQ(s.value, V(4)) << s.name;
    EXPECT_EQ(s.min, V(4)) << s.name;
    EXPECT_EQ(s.max, V(4)) << s.name;
  }
  EXPECT_FALSE(none.HasSamples(0));
  EXPECT_FALSE(none.HasSamples(1));
}

TEST(HistoryCsvTest, HeaderAndLines) {
  // The columns of earlier exports first, then every later reading.
  const std::string header = processing::HistoryCsvHeader();
  EXPECT_EQ(header.substr(0, 244),
            "time,station,temperature,indoor_temperature,dew_point,wind_chill,humidity,indoor_humidity,pressure,"
            "wind_speed,wind_gust,wind_direction,rain_rate,rain_day,rain_week,rain_month,rain_year,solar_radiation,"
            "uv,feels_like,heat_index,absolute_pressure,");
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), static_cast<long>(processing::MetricReadingCount) + 1);
  EXPECT_TRUE(header.ends_with(std::string(",") + processing::Readings().back().name + "\n")) << header;
  const std::string later(processing::MetricReadingCount - 20, ',');
  processing::MetricValues v;
  v[Temp] = 21.3888;
  v[Dir] = 270;
  v[RainDay] = -0.001;
  v[MetricReadingIndex("absolute_pressure")] = 1013.2;
  EXPECT_EQ(processing::HistoryCsvLine(1706702400, "KTEST1", v),
            "2024-01-31T12:00:00Z,KTEST1,21.39,,,,,,,,,270,,0,,,,,,,,1013.2" + later + "\n");
  // A station's ID that would break the line is quoted.
  EXPECT_EQ(processing::HistoryCsvLine(0, "a,\"b\"", processing::MetricValues{}),
            "1970-01-01T00:00:00Z,\"a,\"\"b\"\"\"" + std::string(processing::MetricReadingCount, ',') + "\n");
}

// A time without an offset is taken as UTC, and an offset is subtracted: 13:00+01:00, 07:00-0500
// and 14:00+02 are all 12:00 UTC. One second before 1970 is -1, a valid result, so failure has to
// be an empty optional and not a special number.
TEST(HistoryCsvTest, TimesOnTheCommandLine) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"2024-01-31", 1706659200},
      {"2024-01-31T12:00", 1706702400},
      {"2024-01-31T12:00:00", 1706702400},
      {"2024-01-31 12:00:00", 1706702400},
      {"2024-01-31T12:00:00Z", 1706702400},
      {"2024-01-31T13:00:00+01:00", 1706702400},
      {"2024-01-31T07:00-0500", 1706702400},
      {"2024-01-31T14:00+02", 1706702400},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-02-30", std::nullopt},
      {"2024-01-31T24:00", std::nullopt},
      {"2024-1-31", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-01-31T12", std::nullopt},
      {"2024-01-31T12:00:00 UTC", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(processing::ParseIsoTime(c.text), c.expected) << c.text;
  EXPECT_EQ(processing::IsoUtcText(-1), "1969-12-31T23:59:59Z");
  // raw yields 0, which is a valid answer; a width outside the known ones, such as 10m, yields
  // nothing.
  EXPECT_EQ(processing::ParseHistoryStep("raw"), 0);
  EXPECT_EQ(processing::ParseHistoryStep("5m"), 300);
  EXPECT_EQ(processing::ParseHistoryStep("1h"), 3600);
  EXPECT_EQ(processing::ParseHistoryStep("1d"), 86400);
  EXPECT_EQ(processing::ParseHistoryStep("10m"), std::nullopt);
}

} // namespace
