#include "processing/InfluxQueue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using processing::InfluxAnswer;
using processing::InfluxQueue;
using processing::InfluxQueueLimits;
using processing::InfluxVerdict;

const InfluxAnswer Written{InfluxVerdict::Written, {}};
const InfluxAnswer Refused{InfluxVerdict::Failed, L"Connection refused"};

std::string Point(int n) {
  return "weather,station=KX1 temperature=" + std::to_string(n) + " " + std::to_string(n) + "\n";
}

// The numbers of the points in a body, in order.
std::vector<int> Numbers(const std::string& body) {
  std::vector<int> out;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at);
    const std::size_t space = body.rfind(' ', end);
    out.push_back(std::stoi(body.substr(space + 1, end - space - 1)));
    at = end + 1;
  }
  return out;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i)
    out.push_back(i);
  return out;
}

TEST(InfluxQueueTest, APointWaitsAtMostTheWaitAndAFullBatchGoesAtOnce) {
  InfluxQueue q;
  EXPECT_EQ(q.NextDeadline(), std::nullopt) << "an empty queue sets no timer";
  q.Add(Point(1), 1000);
  q.Add(Point(2), 5000);
  EXPECT_EQ(q.NextDeadline(), 11000) << "the oldest point's wait decides";
  EXPECT_EQ(q.TakeBatch(10999), std::nullopt);
  const auto body = q.TakeBatch(11000);
  ASSERT_TRUE(body);
  EXPECT_EQ(Numbers(*body), (std::vector<int>{1, 2}));
  EXPECT_EQ(q.TakeBatch(11000), std::nullopt) << "one request at a time";
  EXPECT_TRUE(q.Finished(Written, 11100).empty()) << "a write that works says nothing";
  EXPECT_EQ(q.Size(), 0u);

  // 501 points arriving faster than the wait: the first 500 go as soon as
  // they are there, the last one waits for its own deadline.
  for (int i = 1; i <= 501; ++i)
    q.Add(Point(i), 20000);
  const auto full = q.TakeBatch(20000);
  ASSERT_TRUE(full);
  EXPECT_EQ(Numbers(*full), Range(1, 500));
  q.Finished(Written, 20050);
  EXPECT_EQ(q.TakeBatch(20050), std::nullopt);
  EXPECT_EQ(q.NextDeadline(), 30000);
  ASSERT_TRUE(q.TakeBatch(30000));
}

TEST(InfluxQueueTest, WhileTheServerIsAwayThePointsAreKeptInOrderAndAllGoWhenItAnswers) {
  InfluxQueue q;
  std::vector<std::wstring> lines;
  const auto keep = [&lines](const std::vector<std::wstring>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
  };
  std::int64_t now = 0;
  int added = 0;
  // Ten minutes of an upload every 16 s with the server refusing every try.
  while (now < 600'000) {
    if (now % 16'000 == 0)
      q.Add(Point(++added), now);
    if (q.TakeBatch(now))
      keep(q.Finished(Refused, now + 5));
    now += 1000;
  }
  ASSERT_EQ(lines.size(), 1u) << "the same failure again says nothing";
  EXPECT_EQ(lines[0], L"InfluxDB failed: Connection refused");
  EXPECT_EQ(q.Size(), static_cast<std::size_t>(added));

  // It answers: everything goes, once, in the order it came.
  std::vector<int> sent;
  for (int rounds = 0; rounds < 10 && q.Size() > 0; ++rounds) {
    now += 10'000;
    const auto body = q.TakeBatch(now);
    ASSERT_TRUE(body);
    const std::vector<int> n = Numbers(*body);
    sent.insert(sent.end(), n.begin(), n.end());
    keep(q.Finished(Written, now));
  }
  EXPECT_EQ(sent, Range(1, added));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind(L"InfluxDB works again", 0), 0u) << lines[1];
}

TEST(InfluxQueueTest, ACatchUpSendsBatchAfterBatchWithoutWaiting) {
  InfluxQueue q;
  for (int i = 1; i <= 1200; ++i)
    q.Add(Point(i), 0);
  ASSERT_TRUE(q.TakeBatch(0));
  q.Finished(Refused, 10);
  EXPECT_EQ(q.TakeBatch(9'999), std::nullopt) << "a failure pauses for the retry time";
  EXPECT_EQ(q.NextDeadline(), 10'010);
  auto first = q.TakeBatch(10'010);
  ASSERT_TRUE(first);
  EXPECT_EQ(Numbers(*first), Range(1, 500)) << "the refused batch goes again, first";
  q.Finished(Written, 10'020);
  auto second = q.TakeBatch(10'020);
  ASSERT_TRUE(second) << "the points left have waited long enough already";
  EXPECT_EQ(Numbers(*second), Range(501, 1000));
  q.Finished(Written, 10'030);
  auto third = q.TakeBatch(10'030);
  ASSERT_TRUE(third);
  EXPECT_EQ(Numbers(*third), Range(1001, 1200));
}

TEST(InfluxQueueTest, BeyondItsCapacityTheOldestAreDroppedWithOneLineAndCountedWhenItWorksAgain) {
  InfluxQueueLimits limits;
  limits.capacity = 5;
  limits.batchPoints = 2;
  InfluxQueue q(limits);
  q.Add(Point(1), 0);
  q.Add(Point(2), 0);
  const auto inFlight = q.TakeBatch(0);
  ASSERT_TRUE(inFlight);
  std::vector<std::wstring> lines;
  for (int i = 3; i <= 9; ++i)
    if (auto line = q.Add(Point(i), 100))
      lines.push_back(*line);
  ASSERT_EQ(lines.size(), 1u) << "one line for the whole run of drops";
  EXPECT_NE(lines[0].find(L"5 points are waiting"), std::wstring::npos) << lines[0];
  EXPECT_EQ(q.Size(), 7u) << "the batch in flight is not dropped under the request";

  // The batch in flight fails and comes back to the front: its points are
  // the oldest, and go to keep the bound.
  EXPECT_EQ(q.Finished(Refused, 200), std::vector<std::wstring>{L"InfluxDB failed: Connection refused"});
  EXPECT_EQ(q.Size(), 5u);
  std::vector<int> kept;
  std::int64_t now = 200;
  while (q.Size() > 0) {
    now += limits.retryMs;
    const auto body = q.TakeBatch(now);
    ASSERT_TRUE(body);
    const auto n = Numbers(*body);
    kept.insert(kept.end(), n.begin(), n.end());
    for (const std::wstring& line : q.Finished(Written, now))
      lines.push_back(line);
  }
  EXPECT_EQ(kept, Range(5, 9)) << "the newest are kept, in order";
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind(L"InfluxDB works again", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], L"InfluxDB: 4 of the oldest points were dropped while it could not be written");
}

TEST(InfluxQueueTest, AMalformedBatchIsDroppedWithALineAndTheCredentialsKeepThePoints) {
  InfluxQueue q;
  q.Add(Point(1), 0);
  ASSERT_TRUE(q.TakeBatch(10'000));
  q.Add(Point(2), 10'001);
  auto lines = q.Finished({InfluxVerdict::Malformed, L"400 Bad Request: unable to parse"}, 10'002);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], L"InfluxDB refused a batch of 1 points as malformed, dropped: 400 Bad Request: unable to parse");
  EXPECT_EQ(q.Size(), 1u);
  EXPECT_EQ(q.TakeBatch(10'002), std::nullopt) << "the next point waits its own time";

  const auto second = q.TakeBatch(20'001);
  ASSERT_TRUE(second);
  EXPECT_EQ(Numbers(*second), std::vector<int>{2});
  const InfluxAnswer unauthorized{InfluxVerdict::Refused, L"401 Unauthorized"};
  lines = q.Finished(unauthorized, 20'002);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], L"InfluxDB failed: 401 Unauthorized");
  EXPECT_EQ(q.Size(), 1u) << "kept for when the token is put right";
  ASSERT_TRUE(q.TakeBatch(30'002));
  EXPECT_TRUE(q.Finished(unauthorized, 30'003).empty()) << "silence while it repeats";
}

TEST(InfluxQueueTest, ARequestWithoutAnAnswerIsOverdueAfterTheAnswerTime) {
  InfluxQueue q;
  q.Add(Point(1), 0);
  ASSERT_TRUE(q.TakeBatch(10'000));
  EXPECT_EQ(q.NextDeadline(), 40'000);
  EXPECT_FALSE(q.Overdue(39'999));
  EXPECT_TRUE(q.Overdue(40'000));
  q.Finished({InfluxVerdict::Failed, L"no answer within 30 s"}, 40'000);
  EXPECT_FALSE(q.Overdue(80'000));
  EXPECT_EQ(q.Size(), 1u);
  EXPECT_EQ(q.NextDeadline(), 50'000);
}

} // namespace
