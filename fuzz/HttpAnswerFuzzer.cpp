// A service's answer to a forwarded upload, as the connection delivers it,
// in pieces the fuzzer chooses. Every piece lies in a buffer of exactly its
// size, so a read past the input is AddressSanitizer's to see. Checked:
// - the pieces do not matter: the same bytes whole give the same result;
// - a status is found only in a well-formed status line ("HTTP/1.<digit>
//   <three digits>" at the very start of a line, then a blank or the end),
//   the first one after any interim 1xx answers, with its reason phrase;
// - the same body sent plainly (to the close), with a Content-Length, and
//   chunked in chunks of any size gives the same status, the same first
//   body line and the same judgement;
// - each weather network's verdict (processing/ServiceAnswer.h) is the same
//   however the answer arrives and is framed, a taken answer has no reason
//   and any other has one, and no wait is longer than a day.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <iterator>

#include <fuzzer/FuzzedDataProvider.h>

#include "processing/HttpAnswer.h"
#include "processing/ServiceAnswer.h"

namespace {

using processing::HttpAnswerReader;
using State = HttpAnswerReader::State;

[[noreturn]] void Fail(const char* what, std::string_view answer) {
  std::fprintf(stderr, "HTTP answer property failed: %s\nanswer (%zu bytes): ", what, answer.size());
  std::fwrite(answer.data(), 1, std::min<std::size_t>(answer.size(), 2000), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

struct Verdicts {
  std::array<processing::ServiceVerdict::Outcome, 4> outcomes{};
  std::array<std::optional<std::int64_t>, 4> waits{};
  bool operator==(const Verdicts&) const = default;
};

struct Result {
  State state;
  int status;
  std::string reason;
  std::string firstLine;
  std::optional<std::wstring> judgement;
  std::optional<std::string> retryAfter;
  std::string bodyStart;
  Verdicts verdicts;
};

constexpr processing::ServiceAnswerRule Rules[4] = {
    processing::ServiceAnswerRule::SuccessWord, processing::ServiceAnswerRule::Status,
    processing::ServiceAnswerRule::Awekas, processing::ServiceAnswerRule::NoContent};

// Feeds |answer| in pieces whose sizes |random| draws (all of it at once
// when |random| is null), each piece copied into a heap buffer of exactly its
// size; then, if the answer is not complete, the close.
Result Read(std::string_view answer, std::minstd_rand* random) {
  HttpAnswerReader reader;
  std::size_t at = 0;
  while (at < answer.size() && reader.Current() == State::NeedMore) {
    std::size_t piece = answer.size() - at;
    if (random != nullptr)
      piece = std::min<std::size_t>(piece, 1 + (*random)() % ((*random)() % 4 == 0 ? 4 : 300));
    const std::unique_ptr<char[]> exact(new char[piece]);
    std::memcpy(exact.get(), answer.data() + at, piece);
    reader.Feed(std::string_view(exact.get(), piece));
    at += piece;
  }
  if (reader.Current() == State::NeedMore)
    reader.Closed();
  Result result{reader.Current(), reader.Status(), reader.ReasonPhrase(), reader.BodyFirstLine(), std::nullopt,
                reader.RetryAfter(), reader.BodyStart(), {}};
  if (result.state == State::Complete) {
    result.judgement = processing::JudgeAnswer(result.status, result.reason, result.firstLine);
    const processing::ServiceAnswer answer{result.status, result.reason, result.retryAfter, result.bodyStart};
    for (std::size_t i = 0; i < 4; ++i) {
      const processing::ServiceVerdict v = processing::JudgeServiceAnswer(Rules[i], answer);
      if ((v.outcome == processing::ServiceVerdict::Outcome::Taken) != v.reason.empty())
        Fail("a verdict's reason does not match its outcome", std::string_view(result.bodyStart));
      if (v.waitSeconds && (*v.waitSeconds < 0 || *v.waitSeconds > 86400))
        Fail("a wait outside 0 s .. a day", std::string_view(result.bodyStart));
      result.verdicts.outcomes[i] = v.outcome;
      result.verdicts.waits[i] = v.waitSeconds;
    }
  }
  return result;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The status an HTTP/1.x client must find in |answer|, with its reason
// phrase: 0 when the answer has no well-formed final status line.
int ExpectedStatus(std::string_view answer, std::string* reason) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t eol = answer.find('\n', pos);
    if (eol == std::string_view::npos)
      return 0;
    const std::string_view line = TrimEnd(answer.substr(pos, eol - pos));
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !Digit(line[7]) || line[8] != ' ' ||
        !Digit(line[9]) || !Digit(line[10]) || !Digit(line[11]) || (line.size() > 12 && line[12] != ' '))
      return 0;
    const int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (status >= 100 && status < 200 && status != 101) {
      // An interim answer: the real one starts after its blank line.
      const std::size_t crlf = answer.find("\r\n\r\n", pos);
      const std::size_t lf = answer.find("\n\n", pos);
      const std::size_t end = std::min(crlf, lf);
      if (end == std::string_view::npos)
        return 0;
      pos = end + (end == crlf ? 4 : 2);
      continue;
    }
    if (status < 200)
      return 0;
    std::string_view rest = line.size() > 12 ? line.substr(13) : std::string_view();
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
      rest.remove_prefix(1);
    reason->assign(rest);
    return status;
  }
}

void CheckAnyAnswer(std::string_view answer, std::minstd_rand& random) {
  const Result whole = Read(answer, nullptr);
  const Result pieces = Read(answer, &random);
  if (whole.state != pieces.state || whole.status != pieces.status || whole.reason != pieces.reason ||
      whole.firstLine != pieces.firstLine || whole.retryAfter != pieces.retryAfter ||
      whole.bodyStart != pieces.bodyStart || !(whole.verdicts == pieces.verdicts))
    Fail("the pieces changed the result", answer);
  if (whole.bodyStart.size() > HttpAnswerReader::KeptBodyBytes)
    Fail("more of the body kept than the reader says", answer);
  if (whole.firstLine.size() > 200)
    Fail("more than 200 bytes of body kept", answer);
  if (whole.status != 0) {
    std::string reason;
    if (ExpectedStatus(answer, &reason) != whole.status)
      Fail("a status taken from a line that is not a well-formed status line", answer);
    if (reason != whole.reason)
      Fail("the reason phrase is not the status line's", answer);
  }
  if (whole.state == State::Complete && (whole.status < 200 || whole.status > 999))
    Fail("complete without a final status", answer);
}

void CheckFramings(std::string_view body, int status, std::minstd_rand& random) {
  const std::string statusLine = "HTTP/1.1 " + std::to_string(status) + " Some Reason\r\n";
  const std::string plain = "HTTP/1.0 " + std::to_string(status) + " Some Reason\r\nConnection: close\r\n\r\n" +
                            std::string(body);
  const std::string counted =
      statusLine + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  std::string chunked = statusLine + "Transfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t size = std::min<std::size_t>(body.size() - at, 1 + random() % 64);
    char sizeLine[40];
    std::snprintf(sizeLine, sizeof sizeLine, random() % 2 ? "%zx" : "%zX", size);
    chunked += sizeLine;
    if (random() % 5 == 0)
      chunked += ";ext=1";
    chunked += "\r\n";
    chunked.append(body.substr(at, size));
    chunked += "\r\n";
    at += size;
  }
  chunked += "0\r\n\r\n";

  const Result a = Read(plain, &random);
  const Result b = Read(counted, &random);
  const Result c = Read(chunked, &random);
  for (const Result* r : {&a, &b, &c})
    if (r->state != State::Complete || r->status != status)
      Fail("a framing was not read to its end", r == &a ? plain : r == &b ? counted : chunked);
  if (a.firstLine != b.firstLine || a.firstLine != c.firstLine)
    Fail("the framings give different first body lines", chunked);
  if (a.judgement != b.judgement || a.judgement != c.judgement)
    Fail("the framings give different judgements", chunked);
  if (a.bodyStart != b.bodyStart || a.bodyStart != c.bodyStart || !(a.verdicts == b.verdicts) ||
      !(a.verdicts == c.verdicts))
    Fail("the framings give different service verdicts", chunked);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // The choices come from the end of the input, the answer is the rest, so
  // a recorded answer is a good seed as it stands.
  std::minstd_rand random(provider.ConsumeIntegral<std::uint32_t>() | 1u);
  static constexpr int statuses[] = {200, 201, 202, 204, 299, 400, 401, 403, 404, 409, 429, 500, 503};
  const int status = statuses[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(statuses) - 1)];
  const std::string bytes = provider.ConsumeRemainingBytesAsString();
  CheckAnyAnswer(bytes, random);
  // The same bytes as the body of an answer; its head's end as the body.
  CheckFramings(bytes, status, random);
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd != std::string::npos)
    CheckFramings(std::string_view(bytes).substr(headEnd + 4), status, random);
  return 0;
}
