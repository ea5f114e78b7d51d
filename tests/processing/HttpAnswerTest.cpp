#include "processing/HttpAnswer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using processing::HttpAnswerReader;
using processing::JudgeAnswer;
using State = HttpAnswerReader::State;

// Feeds |answer| whole, then again one byte at a time: the pieces a
// connection delivers must not change the result.
struct Read {
  State state;
  int status;
  std::string firstLine;
};
// Returns the state of the last call, so a reader that is Complete or Failed must stay so when
// more bytes come: "okEXTRA" with length 2 is fed to its end. An empty answer fed byte by byte
// makes no Feed call, and the state then comes from Closed alone.
Read ReadAnswer(const std::string& answer, bool close, bool byteByByte) {
  HttpAnswerReader reader;
  State state = State::NeedMore;
  if (byteByByte) {
    for (const char c : answer)
      state = reader.Feed(std::string(1, c));
  } else {
    state = reader.Feed(answer);
  }
  // Closing can change the result: a body without a length is NeedMore until the close makes it
  // Complete, while a body short of its length becomes Failed.
  if (close)
    state = reader.Closed();
  return {state, reader.Status(), reader.BodyFirstLine()};
}

struct AnswerCase {
  const char* what;
  std::string answer;
  bool closeAfter;
  State state;
  int status;
  std::string firstLine;
};

TEST(HttpAnswer, ReadsTheFramingsServersUse) {
  // Lengths must match the bytes exactly. "success" and its line feed make 8; the
  // INVALIDPASSWORDID line has 57 characters, which with two blank lines before it and one line
  // end after it makes 63. Chunk sizes are hexadecimal, so "10" promises 16 bytes and the 4 that
  // come are too few.
  const std::vector<AnswerCase> cases = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nsuccess\n", false, State::Complete, 200, "success"},
      {"length, then more bytes", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", false, State::Complete, 200,
       "ok"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nsucc\r\n4\r\ness\n\r\n0\r\n\r\n",
       false, State::Complete, 200, "success"},
      {"to close", "HTTP/1.0 200 OK\r\n\r\nsuccess", true, State::Complete, 200, "success"},
      {"to close, not closed yet", "HTTP/1.0 200 OK\r\n\r\nsuccess", false, State::NeedMore, 200, "success"},
      {"bare line feeds", "HTTP/1.1 401 Unauthorized\nContent-Length: 0\n\n", false, State::Complete, 401, ""},
      {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", false,
       State::Complete, 204, ""},
      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", false, State::Complete, 200, ""},
      {"blank lines before the word",
       "HTTP/1.1 200 OK\r\nContent-Length: 63\r\n\r\n\r\n\r\nINVALIDPASSWORDID|Password or key and/or id are incorrect\r\n",
       false, State::Complete, 200, "INVALIDPASSWORDID|Password or key and/or id are incorrect"},
      {"closed before the head ended", "HTTP/1.1 200 OK\r\nContent-Le", true, State::Failed, 0, ""},
      {"closed with nothing", "", true, State::Failed, 0, ""},
      {"closed in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsucc", true, State::Failed, 200, "succ"},
      {"closed in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nsucc", true, State::Failed,
       200, "succ"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false, State::Failed, 0, ""},
      // A status only from a well-formed status line, at the line's start.
      {"no minor version digit", "HTTP/1.x 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::Failed, 0, ""},
      {"blank before the version", " HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::Failed, 0, ""},
      {"status in a later line only", "garbage\r\nHTTP/1.1 200 OK\r\n\r\n", false, State::Failed, 0, ""},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: lots\r\n\r\n", false, State::Failed, 0, ""},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::Failed, 200,
       ""},
  };
  for (const AnswerCase& c : cases) {
    for (const bool byteByByte : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (byteByByte ? ", byte by byte" : ", whole"));
      const Read r = ReadAnswer(c.answer, c.closeAfter, byteByByte);
      EXPECT_EQ(r.state, c.state);
      // A failed case with status 0 stands for an answer refused at its head, and only its state
      // is compared. Failures in the body keep the status and the first line read so far, and
      // these are checked.
      if (c.state != State::Failed || c.status != 0) {
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.firstLine, c.firstLine);
      }
    }
  }
}

// Both readers end as Failed, so only the text tells them apart: one had 2 of 100 body bytes, the
// other had been fed nothing.
TEST(HttpAnswer, AFailureSaysWhy) {
  HttpAnswerReader reader;
  reader.Feed("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsu");
  EXPECT_EQ(reader.Closed(), State::Failed);
  EXPECT_EQ(reader.Failure(), L"the connection closed in the middle of the answer");
  HttpAnswerReader none;
  EXPECT_EQ(none.Closed(), State::Failed);
  EXPECT_EQ(none.Failure(), L"the connection closed before an answer came");
}

TEST(HttpAnswer, EndlessHeadIsRefusedInsteadOfKeptForever) {
  HttpAnswerReader reader;
  State state = reader.Feed("HTTP/1.1 200 OK\r\n");
  const std::string header = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  for (int i = 0; i < 100 && state == State::NeedMore; ++i)
    state = reader.Feed(header);
  EXPECT_EQ(state, State::Failed);

  // The same long head, ended, in one piece: refused just the same, so how
  // the connection cut the bytes cannot decide.
  std::string whole = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 20; ++i)
    whole += header;
  whole += "\r\nsuccess";
  HttpAnswerReader once;
  EXPECT_EQ(once.Feed(whole), State::Failed);
}

TEST(HttpAnswer, LongBodyIsCountedNotKept) {
  HttpAnswerReader reader;
  // The body is 5,000,008 bytes, sent in 77 pieces, the last one shorter because substr stops at
  // the end. Complete is reached only if the count runs through all of them, and the first line
  // must outlast the rest.
  const std::string body = "success\n" + std::string(5'000'000, 'x');
  reader.Feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  for (std::size_t at = 0; at < body.size(); at += 65536)
    reader.Feed(body.substr(at, 65536));
  EXPECT_EQ(reader.Current(), State::Complete);
  EXPECT_EQ(reader.BodyFirstLine(), "success");
}

TEST(JudgeAnswer, StatusAndTheServicesWordsDecide) {
  struct Case {
    int status;
    const char* reason;
    const char* firstLine;
    bool taken;
  };
  // Both parts must agree. A status outside 2xx refuses even the word "success", and a 2xx status
  // is still refused when the line starts with a word of refusal, in capitals or not. An empty
  // line or an unknown page with 2xx counts as taken.
  const std::vector<Case> cases = {
      {200, "OK", "success", true},
      {200, "OK", "", true},
      {204, "No Content", "", true},
      {200, "OK", "<html><body>Data Logged and posted</body></html>", true},
      {200, "OK", "INVALIDPASSWORDID|Password or key and/or id are incorrect", false},
      {200, "OK", "Error: station not found", false},
      {200, "OK", "unauthorized", false},
      {200, "OK", "Failed to store", false},
      {200, "OK", "Denied", false},
      {200, "OK", "no errors", true}, // the word must start the line
      {301, "Moved Permanently", "", false},
      {401, "Unauthorized", "", false},
      {500, "Internal Server Error", "success", false},
      {199, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.firstLine);
    // JudgeAnswer returns the reason for a refusal, so an empty optional means the upload was
    // taken.
    EXPECT_EQ(!JudgeAnswer(c.status, c.reason, c.firstLine).has_value(), c.taken);
  }
  EXPECT_EQ(JudgeAnswer(500, "Internal Server Error", "").value(), L"HTTP 500 Internal Server Error");
  EXPECT_EQ(JudgeAnswer(200, "OK", "INVALIDPASSWORDID|Password or key and/or id are incorrect").value(),
            L"the service refused the upload: INVALIDPASSWORDID|Password or key and/or id are incorrect");
  // Control bytes of a hostile answer do not reach the console.
  EXPECT_EQ(JudgeAnswer(200, "OK", "error\x1b[2J").value(), L"the service refused the upload: error?[2J");
}

} // namespace
