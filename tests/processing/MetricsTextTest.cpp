#include "processing/MetricsText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace processing {
namespace {

TEST(MetricsTextTest, FamiliesAreWrittenOnceWithEscapedLabelsAndExactNumbers) {
  PrometheusText text;
  ASSERT_TRUE(text.Family("vantrel_temperature_celsius", PrometheusText::Type::Gauge, "Outdoor temperature.\nLatest."));
  text.Sample({{"station", "KX1"}}, 21.4);
  text.Sample({{"station", "say \"hi\"\\\n"}}, -0.0);
  ASSERT_TRUE(text.Family("vantrel_uploads_total", PrometheusText::Type::Counter, "Uploads taken."));
  text.Sample({{"station", "KX1"}, {"protocol", "wunderground"}}, 12);
  text.Sample(std::numeric_limits<double>::infinity());
  text.Sample(std::nan(""));
  text.Sample(0.1 + 0.2);
  EXPECT_EQ(text.Text(), "# HELP vantrel_temperature_celsius Outdoor temperature.\\nLatest.\n"
                         "# TYPE vantrel_temperature_celsius gauge\n"
                         "vantrel_temperature_celsius{station=\"KX1\"} 21.4\n"
                         "vantrel_temperature_celsius{station=\"say \\\"hi\\\"\\\\\\n\"} 0\n"
                         "# HELP vantrel_uploads_total Uploads taken.\n"
                         "# TYPE vantrel_uploads_total counter\n"
                         "vantrel_uploads_total{station=\"KX1\",protocol=\"wunderground\"} 12\n"
                         "vantrel_uploads_total +Inf\n"
                         "vantrel_uploads_total NaN\n"
                         "vantrel_uploads_total 0.30000000000000004\n");
}

TEST(MetricsTextTest, BadNamesAndASecondFamilyOfOneNameWriteNothing) {
  PrometheusText text;
  EXPECT_FALSE(text.Family("9lives", PrometheusText::Type::Gauge, "x"));
  text.Sample(1); // belongs to no family: dropped
  EXPECT_FALSE(text.Family("temperature-celsius", PrometheusText::Type::Gauge, "x"));
  ASSERT_TRUE(text.Family("up", PrometheusText::Type::Gauge, "x"));
  text.Sample({{"__reserved", "a"}}, 1);
  text.Sample({{"bad-label", "a"}}, 1);
  text.Sample({{"ok", "a"}}, 1);
  EXPECT_FALSE(text.Family("up", PrometheusText::Type::Gauge, "again"));
  text.Sample(2); // the refused second family's sample
  EXPECT_EQ(text.Text(), "# HELP up x\n# TYPE up gauge\nup{ok=\"a\"} 1\n");
  EXPECT_TRUE(IsMetricName("a:b_c9"));
  EXPECT_FALSE(IsMetricLabelName("a:b"));
}

TEST(MetricsTextTest, LinePointsLeaveOutWhatIsMissingAndEscapeNames) {
  EXPECT_EQ(LineProtocolPoint("weather", {{"station", "KX1"}},
                              {{"temperature", 21.4}, {"humidity", 56.0}, {"uv", std::nullopt}}, 1798027200),
            "weather,station=KX1 temperature=21.4,humidity=56 1798027200\n");
  // Spaces, commas and equals signs in tags; tags sorted by key.
  EXPECT_EQ(LineProtocolPoint("my weather", {{"station", "back yard,1=a"}, {"model", "GW2000A"}}, {{"t", -3.5}}, 7),
            "my\\ weather,model=GW2000A,station=back\\ yard\\,1\\=a t=-3.5 7\n");
  // No value, nothing to send; NaN and infinity are not InfluxDB numbers.
  EXPECT_EQ(LineProtocolPoint("weather", {{"station", "KX1"}},
                              {{"uv", std::nullopt}, {"t", std::numeric_limits<double>::quiet_NaN()}}, 7),
            "");
  // An empty tag value is left out; a trailing backslash cannot escape the separator.
  EXPECT_EQ(LineProtocolPoint("weather", {{"station", ""}, {"x", "a\\"}}, {{"t", 1.0}}, 7), "weather,x=a\\  t=1 7\n");
}

} // namespace
} // namespace processing
