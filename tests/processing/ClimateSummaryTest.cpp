#include "processing/ClimateSummary.h"

#include <gtest/gtest.h>

#include <optional>

namespace processing {
namespace {

ReadingSummary Samples(std::initializer_list<double> values) {
  ReadingSummary s;
  std::int64_t t = 0;
  for (double v : values)
    s.Add(v, t += 16);
  return s;
}

TEST(ClimateSummaryTest, RainOfARowFromThePreviousTotal) {
  struct Case {
    std::optional<double> previous;
    std::initializer_list<double> samples;
    double rain;
  } cases[] = {
      {1.0, {1.5}, 0.5},                // an upload: the increase
      {1.5, {0.2}, 0.2},                // a reset: the new value
      {1.0, {1.0}, 0.0},                // no rain
      {std::nullopt, {0.4}, 0.0},       // nothing to compare with
      {1.0, {1.2, 1.4, 1.6}, 0.6},      // a five-minute row without a reset
      {1.0, {1.2, 1.8, 0.1, 0.3}, 1.1}, // a reset inside the row: 0.8 up to it, 0.3 after
      {5.0, {5.2, 0.0, 0.2}, 0.4},      // the same with the row's lowest at 0
      {std::nullopt, {2.0, 2.5}, 0.5},  // the row's own lowest stands for the previous
  };
  for (const Case& c : cases)
    EXPECT_NEAR(RowRain(c.previous, Samples(c.samples)), c.rain, 1e-9)
        << (c.previous ? *c.previous : -1) << " then " << c.samples.size() << " samples";
}

TEST(ClimateSummaryTest, ReportSettingsAsWritten) {
  struct Case {
    const wchar_t *units, *heating, *cooling;
    bool imperial;
    double heatingBase, coolingBase;
  } cases[] = {
      {L"", L"", L"", false, 18.3, 18.3},
      {L"metric", L"15.5", L"22", false, 15.5, 22.0},
      {L"IMPERIAL", L"", L"", true, 65.0, 65.0},
      {L"imperial", L"60", L"x", true, 60.0, 65.0}, // a base that is no number: the default
      {L"kelvin", L"18,3", L"", false, 18.3, 18.3}, // neither units: metric; a comma is no '.'
  };
  for (const Case& c : cases) {
    ReportsEntries e;
    e.units = c.units;
    e.heatingBase = c.heating;
    e.coolingBase = c.cooling;
    const ReportSettings s = ReportSettingsOf(e);
    EXPECT_EQ(s.units.imperial, c.imperial);
    EXPECT_DOUBLE_EQ(s.heatingBase, c.heatingBase);
    EXPECT_DOUBLE_EQ(s.coolingBase, c.coolingBase);
  }
}

} // namespace
} // namespace processing
