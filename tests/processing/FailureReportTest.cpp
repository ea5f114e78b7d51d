#include "processing/FailureReport.h"

#include <gtest/gtest.h>

namespace processing {
namespace {

TEST(FailureReportTest, ARepeatedFailureIsSaidOnceAndTheRecoveryOnce) {
  FailureReport report(L"Windy");
  EXPECT_EQ(report.Succeeded(), std::nullopt);
  EXPECT_EQ(report.Failed(L"HTTP 401 Unauthorized"), L"Windy failed: HTTP 401 Unauthorized");
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(report.Failed(L"HTTP 401 Unauthorized"), std::nullopt);
  EXPECT_EQ(report.Repeats(), 101);
  // Another reason is news.
  EXPECT_EQ(report.Failed(L"no answer in 10 s"), L"Windy failed: no answer in 10 s");
  EXPECT_EQ(report.Failed(L"no answer in 10 s"), std::nullopt);
  EXPECT_EQ(report.Succeeded(), L"Windy works again (after 2 failures)");
  EXPECT_FALSE(report.Failing());
  EXPECT_EQ(report.Succeeded(), std::nullopt);
  // After the recovery the same failure is news again.
  EXPECT_EQ(report.Failed(L"no answer in 10 s"), L"Windy failed: no answer in 10 s");
  EXPECT_EQ(report.Succeeded(), L"Windy works again (after 1 failure)");
}

} // namespace
} // namespace processing
