#include "processing/Calibration.h"

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "processing/QualityRules.h"

namespace {

using processing::ApplyCorrection;
using processing::CheckedReading;
using processing::Correction;
using processing::CorrectionKind;
using processing::ParseCorrection;
using processing::SettingEntry;

TEST(CalibrationTest, CorrectionsReadAsOffsetFactorOrBoth) {
  struct Case {
    const char* text;
    double factor;
    double offset;
  } cases[] = {
      {"-0.8", 1.0, -0.8},
      {"+1.5", 1.0, 1.5},
      {" 2 ", 1.0, 2.0},
      {"1.06*x", 1.06, 0.0},
      {"1.06 * x", 1.06, 0.0},
      {"1.06x", 1.06, 0.0},
      {"x*1.06", 1.06, 0.0},
      {"x", 1.0, 0.0},
      {"-x", -1.0, 0.0},
      {"1.0005*x+1.2", 1.0005, 1.2},
      {"1.0005*x + 1.2", 1.0005, 1.2},
      {"0.98*x-0.3", 0.98, -0.3},
      {"x-0.3", 1.0, -0.3},
      {"1.2+1.0005*x", 1.0005, 1.2},
      {"1e-1*x+2e+0", 0.1, 2.0},
      {"X+1", 1.0, 1.0},
  };
  for (const Case& c : cases) {
    std::string reason;
    const std::optional<Correction> correction = ParseCorrection(c.text, reason);
    ASSERT_TRUE(correction) << c.text << ": " << reason;
    EXPECT_DOUBLE_EQ(correction->factor, c.factor) << c.text;
    EXPECT_DOUBLE_EQ(correction->offset, c.offset) << c.text;
  }
}

TEST(CalibrationTest, TextsThatAreNoCorrectionAreRefusedWithAReason) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"1,03*x", "not a number"}, // a decimal comma
      {"-0,8", "not a number"},
      {"", "empty"},
      {"   ", "empty"},
      {"1.06*y", "not a number"},
      {"abc", "not a number"},
      {"inf", "not a number"},
      {"x*x", "x more than once"},
      {"2*x*3", "not of the form a*x+b"},
      {"x^2", "not of the form a*x+b"},
      {"0*x+5", "a factor of zero"},
      {"1.06*x+", "not a number"},
      {"1e999*x", "not a number"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(ParseCorrection(c.text, reason)) << c.text;
    EXPECT_EQ(reason, c.reason) << c.text;
  }
}

TEST(CalibrationTest, DirectionsWrapAroundTheCompass) {
  struct Case {
    Correction correction;
    double value;
    double expected;
  } cases[] = {
      {{1.0, 10.0}, 355.0, 5.0},
      {{1.0, -10.0}, 5.0, 355.0},
      {{1.0, 0.0}, 360.0, 0.0}, // north either way
      {{1.0, 360.0}, 90.0, 90.0},
      {{1.0, -720.0}, 90.0, 90.0},
      {{-1.0, 0.0}, 90.0, 270.0}, // a vane mounted the wrong way round
      {{1.0, 5.0}, 355.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ApplyCorrection(c.correction, CorrectionKind::Direction, c.value), c.expected, 1e-9)
        << c.correction.factor << "*x+" << c.correction.offset << " of " << c.value;
  // Other readings are not wrapped.
  EXPECT_DOUBLE_EQ(ApplyCorrection({1.0, 10.0}, CorrectionKind::Plain, 355.0), 365.0);
  EXPECT_DOUBLE_EQ(ApplyCorrection({1.06, 0.0}, CorrectionKind::Total, 10.0), 10.6);
  EXPECT_DOUBLE_EQ(ApplyCorrection({1.0005, 1.2}, CorrectionKind::Plain, 1000.0), 1001.7);
}

// A small table of readings, one of each kind.
const CheckedReading Table[] = {
    {"temperature", CorrectionKind::Plain, -60.0, 60.0},
    {"humidity", CorrectionKind::Plain, 0.0, 100.0},
    {"wind_direction", CorrectionKind::Direction, 0.0, 360.0},
    {"rain_day", CorrectionKind::Total, 0.0, std::nullopt},
    {"dew_point", CorrectionKind::Plain, -60.0, 60.0, true, false},
    {"feels_like", CorrectionKind::Plain, -80.0, 80.0, true, true},
};

TEST(CalibrationTest, EachRefusedEntryIsNamedOnceAsWrittenAndIgnored) {
  const SettingEntry calibrate[] = {
      {"temperature", "-0.8"},
      {"humidity", "1,03*x"}, // as the settings reader puts a split value back together
      {"humdity", "1.03*x"},
      {"rain_day", "1.06*x+0.2"},
      {"rain_day", "1.06*x"},
      {"wind_direction", "x+370"},
      {"feels_like", "-1"},
      {"dew_point", "-0.5"},
  };
  std::vector<std::string> lines;
  const processing::QualityRules rules = processing::ReadQualityRules(Table, calibrate, {}, lines);
  const std::vector<std::string> expected = {
      "Vantrel: [Calibrate] humidity=1,03*x: not a number; ignored",
      "Vantrel: [Calibrate] humdity=1.03*x: not a reading; ignored",
      "Vantrel: [Calibrate] rain_day=1.06*x+0.2: a total takes a factor only, as 1.06*x; ignored",
      "Vantrel: [Calibrate] feels_like=-1: computed from the corrected readings it comes from; ignored",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(rules.readings[0].correction, (Correction{1.0, -0.8}));
  EXPECT_FALSE(rules.readings[1].correction);
  // The refused entry for the total leaves the later good one standing.
  EXPECT_EQ(rules.readings[3].correction, (Correction{1.06, 0.0}));
  EXPECT_EQ(rules.readings[2].correction, (Correction{1.0, 370.0}));
  EXPECT_EQ(rules.readings[4].correction, (Correction{1.0, -0.5}));
  EXPECT_FALSE(rules.readings[5].correction);
}

TEST(CalibrationTest, QualityEntriesReplaceOneRangeOrSetAStep) {
  const SettingEntry quality[] = {
      {"temperature", "-40..50"},
      {"humidity", ""},
      {"rain_day", "0..500"},
      {"dew_point", "-30.."},
      {"wind_direction", "..180"},
      {"temperature.step", "10"},
      {"humidity.step", "0"},
      {"wind_direction.step", "abc"},
      {"feels_like", "50..40"},
      {"pressure", "870..1090"},
      {"humidity", "100..0"},
      {"temperature.spike", "3"},
      {"dew_point", "-30"},
      {"dew_point", "a..b"},
      {"rain_day.step", ""},
  };
  std::vector<std::string> lines;
  const processing::QualityRules rules = processing::ReadQualityRules(Table, {}, quality, lines);
  const std::vector<std::string> expected = {
      "Vantrel: [Quality] humidity.step=0: not above zero; ignored",
      "Vantrel: [Quality] wind_direction.step=abc: not a number; ignored",
      "Vantrel: [Quality] feels_like=50..40: computed from the checked readings it comes from; ignored",
      "Vantrel: [Quality] pressure=870..1090: not a reading; ignored",
      "Vantrel: [Quality] humidity=100..0: the lowest above the highest; ignored",
      "Vantrel: [Quality] temperature.spike=3: not a reading; ignored",
      "Vantrel: [Quality] dew_point=-30: not a range a..b; ignored",
      "Vantrel: [Quality] dew_point=a..b: not a number; ignored",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(processing::RangeText(rules.readings[0]), "-40..50");
  EXPECT_EQ(processing::RangeText(rules.readings[1]), "");
  EXPECT_EQ(processing::RangeText(rules.readings[2]), "..180");
  EXPECT_EQ(processing::RangeText(rules.readings[3]), "0..500");
  EXPECT_EQ(processing::RangeText(rules.readings[4]), "-30..");
  // A refused range keeps the physical one.
  EXPECT_EQ(processing::RangeText(rules.readings[5]), "-80..80");
  EXPECT_EQ(rules.readings[0].step, 10.0);
  EXPECT_FALSE(rules.readings[1].step);
  EXPECT_FALSE(rules.readings[2].step);
  EXPECT_FALSE(rules.readings[3].step);
}

TEST(CalibrationTest, WithoutEntriesEachReadingKeepsItsPhysicalRange) {
  const processing::QualityRules rules = processing::DefaultQualityRules(Table);
  ASSERT_EQ(rules.readings.size(), std::size(Table));
  for (std::size_t i = 0; i < std::size(Table); ++i) {
    EXPECT_EQ(rules.readings[i].lowest, Table[i].lowest) << Table[i].name;
    EXPECT_EQ(rules.readings[i].highest, Table[i].highest) << Table[i].name;
    EXPECT_FALSE(rules.readings[i].correction);
    EXPECT_FALSE(rules.readings[i].step);
  }
}

} // namespace
