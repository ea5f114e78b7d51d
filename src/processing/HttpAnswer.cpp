#include "processing/HttpAnswer.h"

#include <algorithm>
#include <array>

#include "processing/AsciiCase.h"
#include "processing/HttpText.h"

namespace processing {

namespace {

constexpr std::size_t MaxHeadBytes = 16 * 1024;
constexpr std::size_t FirstLineBytes = 200;
constexpr std::size_t MaxLineBytes = 1024; // a chunk-size line


// |text| without the blanks and the CR at its end.
std::string_view TrimLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

bool ParseUnsigned(std::string_view text, int base, std::uint64_t& value) {
  if (text.empty() || text.size() > 15)
    return false;
  value = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base)
      return false;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return true;
}

} // namespace

HttpAnswerReader::State HttpAnswerReader::Fail(std::wstring why) {
  failure_ = std::move(why);
  state_ = State::Failed;
  pending_.clear();
  return state_;
}

void HttpAnswerReader::Keep(std::string_view bytes) {
  if (bodyStart_.size() < KeptBodyBytes)
    bodyStart_.append(bytes.substr(0, KeptBodyBytes - bodyStart_.size()));
}

HttpAnswerReader::State HttpAnswerReader::Feed(std::string_view bytes) {
  if (state_ != State::NeedMore)
    return state_;
  pending_.append(bytes);
  while (status_ == 0) {
    const std::optional<HttpHeadEnd> head = FindHttpHeadEnd(pending_);
    // The limit holds however the bytes arrive: a head found whole past it
    // is refused as one whose end has not come by then.
    if (head ? head->size > MaxHeadBytes : pending_.size() > MaxHeadBytes)
      return Fail(L"the answer's head is too long");
    if (!head)
      return state_;
    if (ParseHead(*head) != State::NeedMore)
      return state_;
  }
  return TakeBody();
}

HttpAnswerReader::State HttpAnswerReader::ParseHead(HttpHeadEnd end) {
  const std::string head = pending_.substr(0, end.lines);
  pending_.erase(0, end.size);

  // "HTTP/1.1 200 OK", from the line's first byte: a status found anywhere
  // else is not the server's.
  const std::string_view statusLine = TrimLineEnd(std::string_view(head).substr(0, head.find('\n')));
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || !digit(statusLine[7]) ||
      statusLine[8] != ' ' || !std::all_of(statusLine.begin() + 9, statusLine.begin() + 12, digit) ||
      (statusLine.size() > 12 && statusLine[12] != ' '))
    return Fail(L"the server's answer is not HTTP");
  const int status = std::stoi(std::string(statusLine.substr(9, 3)));
  if (status >= 100 && status < 200 && status != 101)
    return state_; // an interim answer; the real one follows
  if (status < 200)
    return Fail(L"the server's answer is not HTTP");
  status_ = status;
  reasonPhrase_ = std::string(TrimHttpSpace(statusLine.size() > 12 ? statusLine.substr(13) : std::string_view()));

  bool chunked = false;
  bool badLength = false;
  std::optional<std::uint64_t> length;
  ForEachHttpField(HttpFieldLines(head), [&](std::string_view fieldName, std::string_view fieldValue) {
    const std::string name = AsciiLowered(fieldName);
    const std::string value = AsciiLowered(fieldValue);
    if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) {
      chunked = true;
    } else if (name == "retry-after") {
      retryAfter_ = std::string(TrimHttpSpace(fieldValue));
    } else if (name == "content-length") {
      std::uint64_t n = 0;
      if (!ParseUnsigned(value, 10, n) || (length && *length != n)) {
        badLength = true;
        return false;
      }
      length = n;
    }
    return true;
  });
  if (badLength)
    return Fail(L"the answer's Content-Length is not a number");
  if (status_ == 204 || status_ == 304)
    body_ = Body::None;
  else if (chunked)
    body_ = Body::Chunked;
  else if (length)
    body_ = Body::Length, remaining_ = *length;
  else
    body_ = Body::ToClose;
  return state_;
}

HttpAnswerReader::State HttpAnswerReader::TakeBody() {
  switch (body_) {
  case Body::None:
    state_ = State::Complete;
    break;
  case Body::ToClose:
    Keep(pending_);
    pending_.clear();
    break;
  case Body::Length: {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, pending_.size()));
    Keep(std::string_view(pending_).substr(0, take));
    remaining_ -= take;
    pending_.clear(); // anything after the body is not ours to read
    if (remaining_ == 0)
      state_ = State::Complete;
    break;
  }
  case Body::Chunked:
    while (state_ == State::NeedMore) {
      if (inChunkData_) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, pending_.size()));
        Keep(std::string_view(pending_).substr(0, take));
        pending_.erase(0, take);
        remaining_ -= take;
        if (remaining_ > 0)
          break;
        inChunkData_ = false;
        sawChunkData_ = true;
        continue;
      }
      // After a chunk's data comes its CR LF, then the next size line.
      const std::size_t eol = pending_.find('\n');
      if (eol == std::string::npos) {
        if (pending_.size() > MaxLineBytes)
          return Fail(L"the answer's chunk sizes cannot be read");
        break;
      }
      std::string_view line = TrimHttpSpace(std::string_view(pending_).substr(0, eol));
      if (line.empty() && sawChunkData_) {
        pending_.erase(0, eol + 1);
        sawChunkData_ = false;
        continue;
      }
      line = TrimHttpSpace(line.substr(0, line.find(';')));
      std::uint64_t size = 0;
      if (!ParseUnsigned(line, 16, size))
        return Fail(L"the answer's chunk sizes cannot be read");
      pending_.erase(0, eol + 1);
      if (size == 0) {
        state_ = State::Complete; // trailers, if any, are not needed
        break;
      }
      remaining_ = size;
      inChunkData_ = true;
    }
    break;
  }
  return state_;
}

HttpAnswerReader::State HttpAnswerReader::Closed() {
  if (state_ != State::NeedMore)
    return state_;
  if (status_ != 0 && body_ == Body::ToClose) {
    state_ = State::Complete;
    return state_;
  }
  return Fail(status_ == 0 ? L"the connection closed before an answer came"
                           : L"the connection closed in the middle of the answer");
}

std::string HttpAnswerReader::BodyFirstLine() const {
  std::string_view body = bodyStart_;
  // Skip blank lines that some services send before their word.
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n' || body.front() == ' ' || body.front() == '\t'))
    body.remove_prefix(1);
  return std::string(TrimHttpSpace(body.substr(0, std::min(body.find('\n'), FirstLineBytes))));
}

std::optional<std::wstring> JudgeAnswer(int status, std::string_view reasonPhrase,
                                        std::string_view bodyFirstLine) {
  if (status < 200 || status > 299) {
    std::wstring why = L"HTTP " + std::to_wstring(status);
    if (!reasonPhrase.empty())
      why += L" " + PrintableHttpText(reasonPhrase, 80);
    return why;
  }
  static constexpr std::array<std::string_view, 5> refusals = {"invalid", "error", "fail", "unauthorized",
                                                               "denied"};
  const std::string lower = AsciiLowered(bodyFirstLine);
  for (const std::string_view word : refusals) {
    if (lower.rfind(word, 0) == 0)
      return L"the service refused the upload: " + PrintableHttpText(bodyFirstLine, 120);
  }
  return std::nullopt;
}

} // namespace processing
