#pragma once
// Reading a service's answer to a forwarded upload, and judging it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "processing/HttpText.h"

namespace processing {

// Takes an HTTP/1.x answer in the pieces the connection delivers it in and
// says when it is complete. Keeps the status, the reason phrase and the
// start of the body; the rest of the body is only counted.
class HttpAnswerReader {
public:
  enum class State { NeedMore, Complete, Failed };

  State Feed(std::string_view bytes);
  // The server closed the connection: completes an answer whose body runs
  // to the close, fails one that was cut short.
  State Closed();

  State Current() const { return state_; }
  int Status() const { return status_; }
  const std::string& ReasonPhrase() const { return reasonPhrase_; }
  // The first line of the body, without its line end (at most 200 bytes).
  std::string BodyFirstLine() const;
  // The start of the body as it came (at most KeptBodyBytes): enough for a
  // service's short JSON answer.
  const std::string& BodyStart() const { return bodyStart_; }
  static constexpr std::size_t KeptBodyBytes = 2048;
  // The Retry-After field's value (RFC 9110, 10.2.3), blanks trimmed, when
  // the answer has one.
  const std::optional<std::string>& RetryAfter() const { return retryAfter_; }
  // Why the answer could not be read (Failed).
  const std::wstring& Failure() const { return failure_; }

private:
  enum class Body { None, Length, Chunked, ToClose };
  State Fail(std::wstring why);
  State ParseHead(HttpHeadEnd end);
  State TakeBody();
  void Keep(std::string_view bytes);

  State state_ = State::NeedMore;
  std::string pending_;         // bytes not yet taken
  int status_ = 0;
  std::string reasonPhrase_;
  Body body_ = Body::None;
  std::uint64_t remaining_ = 0; // of the length or of the current chunk
  bool inChunkData_ = false;
  bool sawChunkData_ = false;
  std::string bodyStart_;
  std::optional<std::string> retryAfter_;
  std::wstring failure_;
};

// Whether a complete answer means the service took the upload: nullopt when
// it did, else the reason for the error line. A status other than 2xx is a
// refusal. A 2xx answer is a refusal only when the first line of its body
// starts with a word these services use to say no ("invalid", "error",
// "fail", "unauthorized", "denied", any case), as in
// "INVALIDPASSWORDID|Password or key and/or id are incorrect"; any other 2xx
// answer, an empty body included, counts as taken.
std::optional<std::wstring> JudgeAnswer(int status, std::string_view reasonPhrase,
                                        std::string_view bodyFirstLine);

} // namespace processing
