#include "processing/ServiceAnswer.h"

#include <gtest/gtest.h>

#include <string>

#include "processing/HttpAnswer.h"

namespace processing {
namespace {

using O = ServiceVerdict::Outcome;
using R = ServiceAnswerRule;

TEST(ServiceAnswerTest, EachServiceSaysYesNoAndNotYetInItsOwnWay) {
  struct Case {
    R rule;
    int status;
    std::optional<std::string> retryAfter;
    const char* body;
    O outcome;
    std::optional<std::int64_t> wait;
  };
  const Case cases[] = {
      {R::SuccessWord, 200, {}, "success\n", O::Taken, {}},
      {R::SuccessWord, 200, {}, "\r\n  Data logged: success", O::Taken, {}},
      {R::SuccessWord, 200, {}, "INVALIDPASSWORDID|Password or key and/or id are incorrect", O::Refused, {}},
      {R::SuccessWord, 200, {}, "ERROR: no success", O::Refused, {}},
      {R::SuccessWord, 200, {}, "<html>maintenance</html>", O::Failed, {}},
      {R::SuccessWord, 500, {}, "success", O::Failed, {}},
      {R::Status, 200, {}, "", O::Taken, {}},
      {R::Status, 409, {}, "duplicate observation", O::Taken, {}},
      {R::Status, 401, {}, "", O::Refused, {}},
      {R::Status, 403, {}, "", O::Refused, {}},
      {R::Status, 502, {}, "", O::Failed, {}},
      // A 429 is a wait, never a failure line, with the wait it names.
      {R::Status, 429, std::string("120"), "", O::RateLimited, 120},
      {R::Status, 429, {}, "{\"retry_after\": 45}", O::RateLimited, 45},
      {R::Status, 429, std::string("Wed, 21 Oct 2015 07:28:00 GMT"), "", O::RateLimited, {}},
      {R::SuccessWord, 429, std::string("99999999"), "", O::RateLimited, 86400},
      {R::NoContent, 204, {}, "", O::Taken, {}},
      {R::NoContent, 401, {}, "{\"cod\":401}", O::Refused, {}},
      {R::NoContent, 400, {}, "", O::Failed, {}},
      {R::Awekas, 200, {}, "{\"status\":2,\"authentication\":1,\"minuploadtime\":300}", O::Taken, 300},
      {R::Awekas, 200, {}, "{\"status\":1,\"authentication\":1,\"minuploadtime\":\"60\"}", O::Taken, 60},
      {R::Awekas, 200, {}, "{\"status\":0,\"authentication\":0,\"minuploadtime\":300}", O::Refused, 300},
      {R::Awekas, 200, {}, "{\"status\":0,\"authentication\":1,\"minuploadtime\":600}", O::RateLimited, 600},
      {R::Awekas, 200, {}, "OK", O::Failed, {}},
  };
  for (const Case& c : cases) {
    ServiceAnswer a;
    a.status = c.status;
    a.retryAfter = c.retryAfter;
    a.body = c.body;
    const ServiceVerdict v = JudgeServiceAnswer(c.rule, a);
    EXPECT_EQ(v.outcome, c.outcome) << c.status << " " << c.body;
    EXPECT_EQ(v.waitSeconds, c.wait) << c.status << " " << c.body;
    EXPECT_EQ(v.reason.empty(), c.outcome == O::Taken) << c.status << " " << c.body;
  }
}

TEST(ServiceAnswerTest, NumbersInAnswersAreReadOnlyWhereTheyAreWhole) {
  EXPECT_EQ(JsonWholeNumber("{\"a\" : \"12\"}", "a"), 12);
  EXPECT_EQ(JsonWholeNumber("{\"xa\":1,\"a\":7}", "a"), 7);
  EXPECT_EQ(JsonWholeNumber("{\"a\":-3}", "a"), std::nullopt);
  EXPECT_EQ(JsonWholeNumber("{\"a\":\"12", "a"), std::nullopt); // cut in the middle
  EXPECT_EQ(JsonWholeNumber("{\"a\":", "a"), std::nullopt);
  EXPECT_EQ(JsonWholeNumber("{\"a\":1234567890123}", "a"), std::nullopt);
  EXPECT_EQ(RetryAfterSeconds("0"), 0);
  EXPECT_EQ(RetryAfterSeconds(" 5"), std::nullopt);
}

TEST(ServiceAnswerTest, TheReaderKeepsRetryAfterAndTheBodysStart) {
  HttpAnswerReader reader;
  const std::string body(3000, 'x');
  ASSERT_EQ(reader.Feed("HTTP/1.1 429 Too Many Requests\r\nRetry-After:  30 \r\nContent-Length: 3000\r\n\r\n" + body),
            HttpAnswerReader::State::Complete);
  EXPECT_EQ(reader.RetryAfter(), "30");
  EXPECT_EQ(reader.BodyStart().size(), HttpAnswerReader::KeptBodyBytes);
  EXPECT_EQ(reader.BodyFirstLine().size(), 200u);
}

} // namespace
} // namespace processing
