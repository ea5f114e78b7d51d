#include "processing/QualityCheck.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/EcowittForm.h"
#include "processing/OutputRecordBuilder.h"

namespace {

using processing::CheckedReading;
using processing::CorrectionKind;
using processing::LeftOutReading;
using processing::LeftOutReason;
using processing::QualityCheck;
using processing::QualityRules;
using processing::SettingEntry;

enum Index : std::size_t { Temperature, Humidity, WindSpeed, WindDirection, RainDay, DewPoint, FeelsLike, Count };

const CheckedReading Table[] = {
    {"temperature", CorrectionKind::Plain, -60.0, 60.0},
    {"humidity", CorrectionKind::Plain, 0.0, 100.0},
    {"wind_speed", CorrectionKind::Plain, 0.0, 324.0},
    {"wind_direction", CorrectionKind::Direction, 0.0, 360.0},
    {"rain_day", CorrectionKind::Total, 0.0, std::nullopt},
    {"dew_point", CorrectionKind::Plain, -60.0, 60.0, true, false},
    {"feels_like", CorrectionKind::Plain, -80.0, 80.0, true, true},
};
static_assert(std::size(Table) == Count);

// Stand-ins for the comfort formulas that show which inputs they were given.
std::optional<double> Difference(double t, double h) { return t - h / 10.0; }
std::optional<double> Sum(double t, double h) { return t + h; }

using Values = std::array<std::optional<double>, Count>;

struct Checker {
  Checker() : Checker({}, {}) {}
  Checker(std::vector<SettingEntry> calibrate, std::vector<SettingEntry> quality)
      : check(Table, processing::ReadQualityRules(Table, calibrate, quality, lines),
              std::vector<processing::Derivation>{{DewPoint, {Temperature, Humidity}, Difference},
                                                  {FeelsLike, {Temperature, Humidity}, Sum}}) {
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
  // One upload; returns the values as checked and keeps what was left out.
  Values Upload(std::int64_t time, Values values, std::array<bool, Count> computed = {}) {
    check.Apply(time, "KX1", values, computed, leftOut);
    return values;
  }
  std::optional<double> Temp(std::int64_t time, double value) {
    Values values{};
    values[Index::Temperature] = value;
    return Upload(time, values)[Index::Temperature];
  }
  std::vector<std::string> lines;
  QualityCheck check;
  std::vector<LeftOutReading> leftOut;
};

TEST(QualityCheckTest, RangesAreInclusiveAndOneStepOutsideIsLeftOut) {
  struct Case {
    Index reading;
    double value;
    bool kept;
  } cases[] = {
      {Temperature, -60.0, true},  {Temperature, 60.0, true},    {Temperature, -60.1, false},
      {Temperature, 60.1, false},  {Humidity, 0.0, true},        {Humidity, 100.0, true},
      {Humidity, 100.1, false},    {Humidity, 255.0, false},     {Humidity, -1.0, false},
      {WindDirection, 0.0, true},  {WindDirection, 360.0, true}, {WindDirection, 361.0, false},
      {WindDirection, -1.0, false}, {RainDay, 0.0, true},        {RainDay, 1e6, true}, // open at the top
      {RainDay, -0.1, false},
  };
  for (const Case& c : cases) {
    Checker checker;
    Values values{};
    values[c.reading] = c.value;
    values[WindSpeed] = 12.0;
    const Values out = checker.Upload(1000, values);
    EXPECT_EQ(out[c.reading].has_value(), c.kept) << Table[c.reading].name << " " << c.value;
    EXPECT_EQ(out[WindSpeed], 12.0) << "the rest of the upload goes on";
    if (c.kept) {
      EXPECT_EQ(out[c.reading], c.value);
      EXPECT_TRUE(checker.leftOut.empty());
    } else {
      ASSERT_EQ(checker.leftOut.size(), 1u);
      EXPECT_EQ(checker.leftOut[0], (LeftOutReading{1000, "KX1", c.reading, c.value, LeftOutReason::Range}));
    }
  }
}

TEST(QualityCheckTest, AnEntryReplacesOrRemovesARangeAndChecksTheCorrectedValue) {
  Checker checker({{"temperature", "-0.8"}, {"humidity", "1.03*x"}},
                  {{"temperature", "-20..30"}, {"humidity", ""}, {"rain_day", "0.."}});
  Values values{};
  values[Temperature] = 30.5; // 29.7 once corrected: inside
  values[Humidity] = 255.0;   // no range left
  values[RainDay] = 4000.0;
  Values out = checker.Upload(0, values);
  EXPECT_NEAR(*out[Temperature], 29.7, 1e-9);
  EXPECT_NEAR(*out[Humidity], 262.65, 1e-9);
  EXPECT_EQ(out[RainDay], 4000.0);
  EXPECT_TRUE(checker.leftOut.empty());

  values[Temperature] = 31.0; // 30.2 once corrected
  out = checker.Upload(16, values);
  EXPECT_FALSE(out[Temperature]);
  ASSERT_EQ(checker.leftOut.size(), 1u);
  EXPECT_NEAR(checker.leftOut[0].value, 30.2, 1e-9);
}

TEST(QualityCheckTest, CorrectionsApplyByKind) {
  Checker checker({{"temperature", "1.0005*x+1.2"}, {"wind_direction", "x+10"}, {"rain_day", "1.06*x"}}, {});
  Values values{};
  values[Temperature] = 20.0;
  values[WindDirection] = 355.0;
  values[RainDay] = 10.0;
  values[WindSpeed] = 5.0;
  const Values out = checker.Upload(0, values);
  EXPECT_NEAR(*out[Temperature], 21.21, 1e-9);
  EXPECT_NEAR(*out[WindDirection], 5.0, 1e-9);
  EXPECT_NEAR(*out[RainDay], 10.6, 1e-9);
  EXPECT_EQ(out[WindSpeed], 5.0);
}

TEST(QualityCheckTest, ASingleGlitchIsHeldBackAndTheNextValueTaken) {
  Checker checker({}, {{"temperature.step", "10"}});
  EXPECT_EQ(checker.Temp(0, 12.0), 12.0);
  EXPECT_EQ(checker.Temp(16, -40.0), std::nullopt);
  EXPECT_EQ(checker.Temp(32, 12.1), 12.1);
  // A glitch again and again, each alone, is never taken.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(checker.Temp(48 + 32 * i, -40.0 + (i % 2) * 90.0), std::nullopt) << i;
    EXPECT_EQ(checker.Temp(64 + 32 * i, 12.0), 12.0) << i;
  }
  ASSERT_EQ(checker.leftOut.size(), 21u);
  EXPECT_EQ(checker.leftOut[0], (LeftOutReading{16, "KX1", Temperature, -40.0, LeftOutReason::Step}));
}

TEST(QualityCheckTest, ARealStepIsTakenAtItsThirdUpload) {
  Checker checker({}, {{"temperature.step", "5"}});
  EXPECT_EQ(checker.Temp(0, 20.0), 20.0);
  EXPECT_EQ(checker.Temp(16, 11.0), std::nullopt);
  EXPECT_EQ(checker.Temp(32, 11.5), std::nullopt);
  EXPECT_EQ(checker.Temp(48, 10.8), 10.8);
  // The new level holds from then on.
  EXPECT_EQ(checker.Temp(64, 10.5), 10.5);
  EXPECT_EQ(checker.Temp(80, 20.0), std::nullopt);
}

TEST(QualityCheckTest, ALevelThatDoesNotHoldStartsItsCountAgain) {
  Checker checker({}, {{"temperature.step", "5"}});
  EXPECT_EQ(checker.Temp(0, 20.0), 20.0);
  EXPECT_EQ(checker.Temp(16, 40.0), std::nullopt);
  EXPECT_EQ(checker.Temp(32, 0.0), std::nullopt);  // not near 40: a level of its own
  EXPECT_EQ(checker.Temp(48, 41.0), std::nullopt); // near 40, not near 0: begins again
  EXPECT_EQ(checker.Temp(64, 42.0), std::nullopt);
  EXPECT_EQ(checker.Temp(80, 40.5), 40.5);
}

TEST(QualityCheckTest, ARealStepIsTakenAfterFiveMinutesOfUploads) {
  Checker checker({}, {{"temperature.step", "5"}});
  EXPECT_EQ(checker.Temp(0, 20.0), 20.0);
  EXPECT_EQ(checker.Temp(200, 11.0), std::nullopt);
  EXPECT_EQ(checker.Temp(499, 11.2), std::nullopt); // not yet five minutes
  EXPECT_EQ(checker.Temp(700, 19.0), 19.0);         // back within step of 20
  EXPECT_EQ(checker.Temp(800, 11.0), std::nullopt);
  EXPECT_EQ(checker.Temp(1100, 11.4), 11.4); // held since 800: five minutes
}

TEST(QualityCheckTest, AfterTenMinutesOfSilenceAnyValueIsTaken) {
  Checker checker({}, {{"temperature.step", "5"}});
  EXPECT_EQ(checker.Temp(0, 20.0), 20.0);
  EXPECT_EQ(checker.Temp(599, 5.0), std::nullopt);
  Checker after({}, {{"temperature.step", "5"}});
  EXPECT_EQ(after.Temp(0, 20.0), 20.0);
  EXPECT_EQ(after.Temp(600, 5.0), 5.0);
  EXPECT_EQ(after.Temp(616, 20.0), std::nullopt);
}

TEST(QualityCheckTest, NothingIsLockedOutForGood) {
  // Values that never settle within step of one another are still taken
  // once the last accepted one is ten minutes old.
  Checker checker({}, {{"temperature.step", "1"}});
  EXPECT_EQ(checker.Temp(0, 0.0), 0.0);
  std::optional<std::int64_t> takenAt;
  for (std::int64_t t = 16; t < 1200 && !takenAt; t += 16)
    if (checker.Temp(t, (t / 16) % 2 ? 10.0 : 20.0))
      takenAt = t;
  ASSERT_TRUE(takenAt);
  EXPECT_GE(*takenAt, 600);
  EXPECT_LT(*takenAt, 616);
}

TEST(QualityCheckTest, ASlowDriftIsNeverHeldBack) {
  Checker checker({}, {{"temperature.step", "0.5"}});
  // Down from 40 to -20 and back, just under a step an upload.
  double value = 40.0;
  double change = -0.45;
  for (std::int64_t t = 0; t < 6 * 3600; t += 16) {
    if (value + change < -20.0 || value + change > 40.0)
      change = -change;
    value += change;
    EXPECT_EQ(checker.Temp(t, value), value) << t;
  }
  EXPECT_TRUE(checker.leftOut.empty());
}

TEST(QualityCheckTest, DirectionStepsGoTheShortWayRound) {
  Checker checker({}, {{"wind_direction.step", "30"}});
  const auto direction = [&](std::int64_t t, double value) {
    Values values{};
    values[WindDirection] = value;
    return checker.Upload(t, values)[WindDirection];
  };
  EXPECT_EQ(direction(0, 350.0), 350.0);
  EXPECT_EQ(direction(16, 10.0), 10.0);   // twenty degrees
  EXPECT_EQ(direction(32, 360.0), 360.0); // north, as 0
  EXPECT_EQ(direction(48, 180.0), std::nullopt);
}

TEST(QualityCheckTest, SpikesAreKeptApartPerStation) {
  Checker checker({}, {{"temperature.step", "5"}});
  Values garden{};
  garden[Temperature] = 20.0;
  Values cellar{};
  cellar[Temperature] = 8.0;
  checker.check.Apply(0, "garden", garden, {}, checker.leftOut);
  checker.check.Apply(1, "cellar", cellar, {}, checker.leftOut);
  garden[Temperature] = 20.5;
  cellar[Temperature] = 8.5;
  checker.check.Apply(16, "garden", garden, {}, checker.leftOut);
  checker.check.Apply(17, "cellar", cellar, {}, checker.leftOut);
  EXPECT_EQ(garden[Temperature], 20.5);
  EXPECT_EQ(cellar[Temperature], 8.5);
  EXPECT_TRUE(checker.leftOut.empty());
}

TEST(QualityCheckTest, ComputedValuesAreMadeAgainFromTheCorrectedInputs) {
  Checker checker({{"temperature", "-1"}, {"dew_point", "+5"}}, {});
  Values values{};
  values[Temperature] = 21.0;
  values[Humidity] = 50.0;
  values[DewPoint] = 99.0;  // computed by Vantrel from the uncorrected inputs
  values[FeelsLike] = 99.0; // likewise
  Values out = checker.Upload(0, values, {false, false, false, false, false, true, true});
  EXPECT_DOUBLE_EQ(*out[Temperature], 20.0);
  EXPECT_DOUBLE_EQ(*out[DewPoint], 15.0); // 20 - 50/10, its own entry not applied
  EXPECT_DOUBLE_EQ(*out[FeelsLike], 70.0);

  // Sent by the station: only its own entry applies.
  values[DewPoint] = 9.0;
  out = checker.Upload(16, values, {false, false, false, false, false, false, true});
  EXPECT_DOUBLE_EQ(*out[DewPoint], 14.0);
  EXPECT_DOUBLE_EQ(*out[FeelsLike], 70.0);
}

TEST(QualityCheckTest, ComputedValuesAreLeftOutWithTheirInputs) {
  Checker checker;
  Values values{};
  values[Temperature] = 21.0;
  values[Humidity] = 255.0;
  values[DewPoint] = 40.0;
  values[FeelsLike] = 40.0;
  Values out = checker.Upload(0, values, {false, false, false, false, false, true, true});
  EXPECT_FALSE(out[Humidity]);
  EXPECT_FALSE(out[DewPoint]);
  EXPECT_FALSE(out[FeelsLike]);
  EXPECT_EQ(out[Temperature], 21.0);
  ASSERT_EQ(checker.leftOut.size(), 1u) << "only the reading that failed is an entry";
  EXPECT_EQ(checker.leftOut[0].reading, Humidity);

  // A dew point the station sent stays when the humidity goes.
  checker.leftOut.clear();
  out = checker.Upload(16, values, {false, false, false, false, false, false, true});
  EXPECT_EQ(out[DewPoint], 40.0);
  EXPECT_FALSE(out[FeelsLike]);
}

TEST(QualityCheckTest, WithoutEntriesComputedValuesStayExactlyAsTheyCame) {
  Checker checker;
  Values values{};
  values[Temperature] = 21.0;
  values[Humidity] = 50.0;
  values[DewPoint] = 10.3;
  values[FeelsLike] = 21.7;
  const Values out = checker.Upload(0, values, {false, false, false, false, false, true, true});
  EXPECT_EQ(out, values);
  // A computed value is still held to its own range.
  values[FeelsLike] = 81.0;
  EXPECT_FALSE(checker.Upload(16, values, {false, false, false, false, false, true, true})[FeelsLike]);
}

TEST(QualityCheckTest, LeftOutValuesGiveOneLineAnHourWithTheCount) {
  const QualityRules rules = processing::DefaultQualityRules(Table);
  processing::LeftOutNotices notices(Table, rules);
  const auto note = [&](std::int64_t time, std::size_t reading, double value) {
    return notices.Note(LeftOutReading{time, "KX1", reading, value, LeftOutReason::Range});
  };
  EXPECT_EQ(note(1000, Humidity, 255.0), "Vantrel: humidity 255.0 from KX1 left out (outside 0..100); 1 left out since start");
  EXPECT_EQ(note(1016, Humidity, 255.0), std::nullopt);
  EXPECT_EQ(note(1032, Temperature, -70.0),
            "Vantrel: temperature -70.0 from KX1 left out (outside -60..60); 1 left out since start");
  EXPECT_EQ(note(4599, Humidity, 254.0), std::nullopt);
  EXPECT_EQ(note(4600, Humidity, 253.0),
            "Vantrel: humidity 253.0 from KX1 left out (outside 0..100); 3 left out since the last line");
  const Checker stepping({}, {{"temperature.step", "10"}});
  processing::LeftOutNotices steps(Table, stepping.check.Rules());
  EXPECT_EQ(steps.Note(LeftOutReading{0, "", Temperature, -40.0, LeftOutReason::Step}),
            "Vantrel: temperature -40.0 left out (a step of more than 10.0 not yet confirmed); 1 left out since start");
  EXPECT_EQ(notices.Count(Humidity), 4u);
  EXPECT_EQ(notices.Note(LeftOutReading{1000, "KX1\nVantrel: forged", WindSpeed, -1.0, LeftOutReason::Range}),
            "Vantrel: wind_speed -1.0 from KX1?Vantrel: forged left out (outside 0..324); 1 left out since start");
  EXPECT_EQ(notices.Count(Temperature), 1u);
  EXPECT_EQ(notices.Count(RainDay), 0u);
}

} // namespace

namespace {

// The metric formulas give what the station's units give, converted.
TEST(QualityCheckTest, ComfortValuesInMetricMatchThoseFromTheStationsUnits) {
  struct Case {
    double temperatureF;
    double second; // humidity, or for the wind chill miles an hour
  } cases[] = {{86.0, 70.0}, {50.0, 40.0}, {14.0, 20.0}, {95.0, 90.0}, {32.0, 100.0}};
  const auto celsius = [](double f) { return (f - 32.0) / 1.8; };
  for (const Case& c : cases) {
    const double t = celsius(c.temperatureF);
    EXPECT_NEAR(*processing::DewPointCelsius(t, c.second), celsius(*processing::DewPointF(c.temperatureF, c.second)),
                1e-9);
    EXPECT_NEAR(*processing::FeelsLikeCelsius(t, c.second),
                celsius(processing::SimpleHeatIndex(c.temperatureF, c.second)), 1e-9);
    EXPECT_NEAR(*processing::HeatIndexCelsius(t, c.second), celsius(processing::HeatIndex(c.temperatureF, c.second)),
                1e-9);
    EXPECT_NEAR(*processing::WindChillCelsius(t, c.second * 1.609344),
                celsius(processing::WindChillF(c.temperatureF, c.second)), 1e-9);
  }
  EXPECT_FALSE(processing::DewPointCelsius(20.0, 0.0)) << "no dew point of dry air";
}

} // namespace
