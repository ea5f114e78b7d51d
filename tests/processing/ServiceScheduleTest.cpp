#include "processing/ServiceSchedule.h"

#include <gtest/gtest.h>

namespace processing {
namespace {

ServiceVerdict Taken(std::optional<std::int64_t> wait = std::nullopt) {
  ServiceVerdict v;
  v.outcome = ServiceVerdict::Outcome::Taken;
  v.waitSeconds = wait;
  return v;
}

ServiceVerdict Refused() {
  ServiceVerdict v;
  v.outcome = ServiceVerdict::Outcome::Refused;
  v.reason = L"HTTP 401 Unauthorized";
  return v;
}

ServiceVerdict TooSoon(std::optional<std::int64_t> wait) {
  ServiceVerdict v;
  v.outcome = ServiceVerdict::Outcome::RateLimited;
  v.reason = L"HTTP 429, too soon";
  v.waitSeconds = wait;
  return v;
}

TEST(ServiceScheduleTest, AtMostOneUploadAnIntervalAndTheNewestWins) {
  ServiceSchedule s(L"Windy", 300, false);
  s.Offer(0);
  ASSERT_TRUE(s.Due(0));
  s.Started(0);
  // Uploads every 16 s meanwhile: only the newest waits.
  for (std::int64_t t = 16000; t < 300000; t += 16000) {
    s.Offer(t);
    EXPECT_FALSE(s.Due(t));
  }
  EXPECT_TRUE(s.Finished(Taken(), 500).empty());
  EXPECT_FALSE(s.Due(299999));
  EXPECT_EQ(s.NextWakeMs(), 300000);
  EXPECT_TRUE(s.Due(300000));
  EXPECT_EQ(s.Waiting(), 288000);
  s.Started(300000);
  // One in flight: never a second.
  s.Offer(900000);
  EXPECT_FALSE(s.Due(900000));
}

TEST(ServiceScheduleTest, AStaleUploadIsNeverSentAndASilentServiceIsGivenUp) {
  ServiceSchedule s(L"CWOP", 600, true);
  s.Offer(0);
  s.Started(0);
  EXPECT_EQ(s.NextWakeMs(), ServiceSchedule::AbandonAfterMs);
  std::vector<std::wstring> lines = s.Tick(ServiceSchedule::AbandonAfterMs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], L"CWOP failed: no answer in 10 s");
  EXPECT_FALSE(s.InFlight());
  // An answer that comes after it was given up changes nothing.
  EXPECT_TRUE(s.Finished(Taken(), 20000).empty());
  EXPECT_FALSE(s.CurrentStatus().lastTakenMs);
  // An upload that waits out its ten minutes behind a longer interval is
  // dropped, never sent late as the current one.
  ServiceSchedule slow(L"CWOP", 900, true);
  slow.Offer(0);
  slow.Started(0);
  slow.Finished(Taken(), 100);
  slow.Offer(1000);
  EXPECT_EQ(slow.NextWakeMs(), 601000);
  lines = slow.Tick(601000);
  EXPECT_FALSE(slow.Waiting());
  EXPECT_FALSE(slow.Due(900000));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(slow.NextWakeMs(), std::nullopt);
}

// With Verbose every upload's end has its line; the failure line itself
// still comes once.
TEST(ServiceScheduleTest, VerboseTellsEveryRepeatedFailureWithoutRepeatingItsLine) {
  ServiceSchedule s(L"Windy", 0, true);
  std::vector<std::wstring> all;
  for (int i = 0; i < 3; ++i) {
    s.Offer(i * 1000);
    ASSERT_TRUE(s.Due(i * 1000));
    s.Started(i * 1000);
    for (const std::wstring& line : s.Failed(L"connection refused", i * 1000 + 5))
      all.push_back(line);
  }
  const std::vector<std::wstring> expected = {L"Windy failed: connection refused",
                                              L"Windy: the same failure again (2 in a row)",
                                              L"Windy: the same failure again (3 in a row)"};
  EXPECT_EQ(all, expected);
}

TEST(ServiceScheduleTest, AWrongKeyIsOneLineAndTheRecoveryAnother) {
  ServiceSchedule s(L"PWSweather", 0, false);
  std::vector<std::wstring> all;
  for (std::int64_t t = 0; t < 60 * 60000; t += 60000) {
    s.Offer(t);
    ASSERT_TRUE(s.Due(t)) << t;
    s.Started(t);
    for (const std::wstring& line : s.Finished(Refused(), t + 100))
      all.push_back(line);
  }
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], L"PWSweather failed: HTTP 401 Unauthorized");
  EXPECT_TRUE(s.CurrentStatus().failing);
  s.Offer(3600000);
  s.Started(3600000);
  const std::vector<std::wstring> back = s.Finished(Taken(), 3600100);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], L"PWSweather works again (after 60 failures)");
  EXPECT_EQ(s.CurrentStatus().lastTakenMs, 3600100);
  EXPECT_EQ(s.CurrentStatus().lastFailure, L"HTTP 401 Unauthorized");
}

TEST(ServiceScheduleTest, WaitsAServiceAsksForAreKeptAndAreNoFailure) {
  ServiceSchedule s(L"WOW", 60, false);
  s.Offer(0);
  s.Started(0);
  EXPECT_TRUE(s.Finished(TooSoon(120), 100).empty());
  EXPECT_FALSE(s.CurrentStatus().failing);
  s.Offer(60000);
  EXPECT_FALSE(s.Due(119999));
  EXPECT_TRUE(s.Due(120100));
  // A 429 without a wait: the interval or a minute, whichever is longer.
  s.Started(120100);
  s.Finished(TooSoon(std::nullopt), 120200);
  s.Offer(130000);
  EXPECT_FALSE(s.Due(180199));
  EXPECT_TRUE(s.Due(180200));
  // A taken upload with a least interval (AWEKAS's minuploadtime) raises
  // the interval for good.
  ServiceSchedule a(L"AWEKAS", 300, false);
  a.Offer(0);
  a.Started(0);
  a.Finished(Taken(600), 100);
  EXPECT_EQ(a.IntervalSeconds(), 600);
  a.Offer(400000);
  EXPECT_FALSE(a.Due(599000));
  EXPECT_TRUE(a.Due(600100));
}

} // namespace
} // namespace processing
