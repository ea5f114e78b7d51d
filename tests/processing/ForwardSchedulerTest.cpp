/*
 * Exercises the forwarding scheduler without a network or a real clock: a recording transport
 * stands in for the connections, and each test passes the time in as a plain number of
 * milliseconds. Submit leads to Start on the transport, which stores the request; the test then
 * calls Finished with an outcome, or Tick with a later time, and looks at what was sent, cancelled
 * or reported next. Since Finished and Tick can start a waiting upload themselves, the position of
 * a request in the sent list shows the order in which the scheduler let uploads go.
 */
#include "processing/ForwardScheduler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using processing::ForwardOutcome;
using processing::ForwardRequestId;
using processing::ForwardScheduler;
using processing::ForwardTarget;
using processing::ParseForwardTargets;

// Records what the scheduler asks of the network; a test answers for it.
class FakeTransport : public processing::ForwardTransport {
public:
  struct Sent {
    ForwardRequestId id;
    std::string host;
    std::string request;
  };
  void Start(ForwardRequestId id, const ForwardTarget& target, std::string request) override {
    sent.push_back({id, target.host, std::move(request)});
    open.push_back(id);
    // Runs last, after the request is recorded, because the callback can re-enter the scheduler
    // before Start returns and a test must still find this request in its place.
    if (answerAtOnce)
      answerAtOnce(id);
  }
  void Cancel(ForwardRequestId id) override {
    cancelled.push_back(id);
    std::erase(open, id);
  }
  // The query of the n-th request sent.
  std::string Query(std::size_t n) const {
    // For a request line such as "GET /x?tempf=50 HTTP/1.1" this gives "tempf=50": from after the
    // first question mark up to the next space. An n beyond the requests sent throws from at()
    // instead of reading past the end.
    const std::string& r = sent.at(n).request;
    const std::size_t q = r.find('?') + 1;
    return r.substr(q, r.find(' ', q) - q);
  }
  std::vector<Sent> sent;
  std::vector<ForwardRequestId> open;
  std::vector<ForwardRequestId> cancelled;
  std::function<void(ForwardRequestId)> answerAtOnce;
};

const ForwardOutcome Taken{std::nullopt, 200};

// The report callback captures this, so a fixture has to stay where it was constructed. Targets
// are given as one text, separated by spaces, and their order there is the index that InFlight
// takes.
struct Fixture {
  explicit Fixture(const wchar_t* targets, bool verbose = false)
      : scheduler(ParseForwardTargets(targets).targets, transport,
                  [this](const std::wstring& line) { lines.push_back(line); }, verbose) {}
  // The id is taken by value because callers pass it straight out of the sent list, which can grow
  // and move its elements when Finished starts the next request.
  void Answer(ForwardRequestId id, const ForwardOutcome& outcome) {
    std::erase(transport.open, id);
    scheduler.Finished(id, outcome, now);
  }
  std::int64_t now = 1000;
  FakeTransport transport;
  std::vector<std::wstring> lines;
  // Declared last so that it is built after the transport it refers to and destroyed before it;
  // its destructor still calls Cancel for requests in flight.
  ForwardScheduler scheduler;
};

TEST(ForwardScheduler, EachUploadGoesToEveryTargetAndSuccessIsSilent) {
  Fixture f(L"http://a.example/x https://b.example/y");
  f.scheduler.Submit("tempf=50", f.now);
  ASSERT_EQ(f.transport.sent.size(), 2u);
  EXPECT_EQ(f.transport.sent[0].host, "a.example");
  EXPECT_EQ(f.transport.sent[1].host, "b.example");
  EXPECT_EQ(f.transport.Query(1), "tempf=50");
  f.Answer(f.transport.sent[0].id, Taken);
  f.Answer(f.transport.sent[1].id, Taken);
  f.scheduler.Submit("tempf=51", f.now);
  EXPECT_EQ(f.transport.sent.size(), 4u);
  f.Answer(f.transport.sent[2].id, Taken);
  f.Answer(f.transport.sent[3].id, Taken);
  EXPECT_TRUE(f.lines.empty());
  EXPECT_FALSE(f.scheduler.NextDeadline().has_value());
}

TEST(ForwardScheduler, EmptyQueryIsNotForwarded) {
  Fixture f(L"http://a.example/x");
  f.scheduler.Submit("", f.now);
  EXPECT_TRUE(f.transport.sent.empty());
  EXPECT_FALSE(f.scheduler.NextDeadline().has_value());
}

TEST(ForwardScheduler, UnderABurstOnlyTheNewestWaitsAndGoesNext) {
  Fixture f(L"http://a.example/x", true);
  f.scheduler.Submit("n=1", f.now);
  // n=1 is in flight, so n=2 waits, and each later upload replaces the one waiting: 2, 3, 4 and 5
  // are dropped and 6 remains.
  for (int n = 2; n <= 6; ++n)
    f.scheduler.Submit("n=" + std::to_string(n), f.now);
  ASSERT_EQ(f.transport.sent.size(), 1u) << "one request in flight per target";
  f.now += 300;
  f.Answer(f.transport.sent[0].id, Taken);
  ASSERT_EQ(f.transport.sent.size(), 2u);
  EXPECT_EQ(f.transport.Query(1), "n=6");
  f.Answer(f.transport.sent[1].id, Taken);
  EXPECT_EQ(f.transport.sent.size(), 2u) << "nothing is left waiting";
  // Verbose: four uploads dropped, two forwards.
  const auto count = [&](const wchar_t* text) {
    return std::count_if(f.lines.begin(), f.lines.end(),
                         [&](const std::wstring& l) { return l.find(text) != std::wstring::npos; });
  };
  EXPECT_EQ(count(L"dropped"), 4);
  EXPECT_EQ(count(L": HTTP 200 in "), 2);
  // The second request starts and is answered at the same now, 1300, while the first took 300 ms.
  EXPECT_NE(f.lines.back().find(L"in 0 ms"), std::wstring::npos);
}

TEST(ForwardScheduler, ASlowTargetHoldsUpNoOther) {
  Fixture f(L"http://slow.example/ http://fast.example/");
  f.scheduler.Submit("n=1", f.now);
  const ForwardRequestId slow = f.transport.sent[0].id;
  // The last request sent belongs to the fast target on each pass, since the slow one cannot send
  // while its first is unanswered. That gives two requests at the start and three more here.
  for (int n = 2; n <= 4; ++n) {
    f.Answer(f.transport.sent.back().id, Taken);
    f.scheduler.Submit("n=" + std::to_string(n), f.now);
  }
  // fast got all four, slow only its first, with n=4 waiting.
  EXPECT_EQ(f.transport.sent.size(), 5u);
  EXPECT_EQ(f.transport.sent.back().host, "fast.example");
  EXPECT_EQ(f.transport.Query(4), "n=4");
  f.Answer(slow, Taken);
  EXPECT_EQ(f.transport.sent.back().host, "slow.example");
  EXPECT_EQ(f.transport.Query(5), "n=4");
}

TEST(ForwardScheduler, NoAnswerWithinTenSecondsIsAbandonedReportedAndTheWaitingUploadGoes) {
  Fixture f(L"http://dead.example/x");
  f.scheduler.Submit("n=1", f.now);
  const ForwardRequestId first = f.transport.sent[0].id;
  EXPECT_EQ(f.scheduler.NextDeadline(), f.now + 10000);
  f.now += 4000;
  f.scheduler.Submit("n=2", f.now);
  EXPECT_EQ(f.scheduler.NextDeadline(), 1000 + 10000) << "the waiting upload does not move the deadline";
  // The limit is inclusive: started at 1000, the request is still alive at 10999 and given up at
  // 11000.
  f.now = 1000 + 9999;
  f.scheduler.Tick(f.now);
  EXPECT_TRUE(f.transport.cancelled.empty());
  EXPECT_TRUE(f.lines.empty());
  f.now = 1000 + 10000;
  f.scheduler.Tick(f.now);
  EXPECT_EQ(f.transport.cancelled, std::vector<ForwardRequestId>{first});
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], L"Forward to http://dead.example/x failed: no answer within 10 s");
  ASSERT_EQ(f.transport.sent.size(), 2u);
  EXPECT_EQ(f.transport.Query(1), "n=2");
  EXPECT_EQ(f.scheduler.NextDeadline(), f.now + 10000);
  // A late answer to the abandoned request changes nothing.
  f.scheduler.Finished(first, Taken, f.now);
  // The late id no longer matches the request in flight. Were it accepted, n=2 would count as
  // answered and the target as idle.
  EXPECT_TRUE(f.scheduler.InFlight(0));
  EXPECT_EQ(f.transport.sent.size(), 2u);
}

TEST(ForwardScheduler, AFailedTargetIsTriedAgainOnlyWithTheNextUpload) {
  Fixture f(L"http://down.example/x");
  f.scheduler.Submit("PASSWORD=hunter2&n=1", f.now);
  f.Answer(f.transport.sent[0].id, ForwardOutcome{L"connection refused", 0});
  EXPECT_EQ(f.transport.sent.size(), 1u) << "no retry on its own";
  // Moves the clock on by 100 seconds in all, far past the ten-second limit, to show that no timer
  // brings the failed upload back.
  for (int i = 0; i < 5; ++i)
    f.scheduler.Tick(f.now += 20000);
  EXPECT_EQ(f.transport.sent.size(), 1u);
  f.scheduler.Submit("PASSWORD=hunter2&n=2", f.now);
  EXPECT_EQ(f.transport.sent.size(), 2u);
  EXPECT_NE(f.transport.sent[1].request.find("PASSWORD=hunter2&n=2"), std::string::npos)
      << "the service needs the real password";
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], L"Forward to http://down.example/x failed: connection refused");
}

TEST(ForwardScheduler, ReportedLinesNeverShowThePassword) {
  Fixture f(L"http://a.example/x", true);
  f.scheduler.Submit("ID=K1&PASSWORD=hunter2", f.now);
  // A server that quotes the request back in its complaint.
  f.Answer(f.transport.sent[0].id,
           ForwardOutcome{L"the service refused the upload: error in ID=K1&PASSWORD=hunter2&PASSKEY=abc", 200});
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0].find(L"hunter2"), std::wstring::npos) << std::string(f.lines[0].begin(), f.lines[0].end());
  EXPECT_EQ(f.lines[0].find(L"abc"), std::wstring::npos);
  // The key stays readable and only its value is masked, so the line still tells which field was
  // there.
  EXPECT_NE(f.lines[0].find(L"PASSWORD=****"), std::wstring::npos);
}

TEST(ForwardScheduler, ATransportThatAnswersAtOnceStillGetsTheWaitingRuleRight) {
  Fixture f(L"http://a.example/x");
  // Finished now runs inside Start, while Submit is still on the stack. A scheduler that marked
  // the target busy only after Start returned would leave it busy for good, and n=2 would wait
  // instead of being sent.
  f.transport.answerAtOnce = [&](ForwardRequestId id) { f.scheduler.Finished(id, Taken, f.now); };
  f.scheduler.Submit("n=1", f.now);
  f.scheduler.Submit("n=2", f.now);
  ASSERT_EQ(f.transport.sent.size(), 2u);
  EXPECT_EQ(f.transport.Query(1), "n=2");
  EXPECT_FALSE(f.scheduler.InFlight(0));
  EXPECT_FALSE(f.scheduler.NextDeadline().has_value());
}

TEST(ForwardScheduler, EndingCancelsWhatIsInFlight) {
  FakeTransport transport;
  {
    ForwardScheduler scheduler(ParseForwardTargets(L"http://a.example/ http://b.example/").targets, transport,
                               nullptr, false);
    scheduler.Submit("n=1", 0);
    scheduler.Finished(transport.sent[0].id, Taken, 0);
  }
  // The first target's request was already answered, so only the second one's is left to cancel
  // when the scheduler goes out of scope.
  EXPECT_EQ(transport.cancelled, std::vector<ForwardRequestId>{transport.sent[1].id});
}

} // namespace
