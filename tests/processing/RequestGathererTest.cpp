// When gathered bytes make a complete request.

#include <gtest/gtest.h>

#include "processing/RequestGatherer.h"

namespace {

using processing::RequestGatherer;

// One row of the table below. The pieces are all appended before the first take, so a row checks
// how the joined bytes are split, not what is ready between two pieces.
struct GatherCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> requests; // taken after all pieces, in order
  std::string left;                  // still pending
};

TEST(RequestGatherer, CompleteRequestsAreTakenWholeAndTheRestWaits) {
  // In the content-length row the declared 4 bytes are "ab" from the first piece and "cd" from the
  // second, so "NEXT" stays behind.
  const std::vector<GatherCase> cases = {
      {"crlf head", {"GET /?a=1 HTTP/1.1\r\n", "Host: x\r\n", "\r\n"}, {"GET /?a=1 HTTP/1.1\r\nHost: x\r\n\r\n"}, ""},
      {"lf head", {"GET /?a=1 HTTP/1.0\n\n"}, {"GET /?a=1 HTTP/1.0\n\n"}, ""},
      {"lf lf before crlf crlf", {"A\n\nB\r\n\r\n"}, {"A\n\n", "B\r\n\r\n"}, ""},
      {"unfinished head", {"GET /?a=1 HTTP/1.1\r\nHost"}, {}, "GET /?a=1 HTTP/1.1\r\nHost"},
      {"body by content-length", {"POST / HTTP/1.1\r\ncontent-LENGTH:  4 \r\n\r\nab", "cdNEXT"},
       {"POST / HTTP/1.1\r\ncontent-LENGTH:  4 \r\n\r\nabcd"}, "NEXT"},
      {"unreadable length counts as none", {"P\r\nContent-Length: x1\r\n\r\nrest"}, {"P\r\nContent-Length: x1\r\n\r\n"}, "rest"},
      {"two requests in one piece", {"A\r\n\r\nB\r\n\r\nC"}, {"A\r\n\r\n", "B\r\n\r\n"}, "C"},
  };
  for (const GatherCase& c : cases) {
    SCOPED_TRACE(c.name);
    RequestGatherer g;
    for (const std::string& piece : c.pieces)
      g.Append(piece);
    std::vector<std::string> taken;
    while (auto request = g.TakeRequest())
      taken.push_back(*request);
    EXPECT_EQ(taken, c.requests);
    // Must come before the HasPending check: taking the rest empties the gatherer, so even rows
    // with leftover bytes end with nothing pending.
    EXPECT_EQ(g.TakeRest(), c.left);
    EXPECT_FALSE(g.HasPending());
  }
}

TEST(RequestGatherer, NothingGrowsBeyondSixteenKilobytes) {
  RequestGatherer g;
  g.Append(std::string(RequestGatherer::MaxRequestBytes - 1, 'x'));
  EXPECT_FALSE(g.TakeRequest());
  // One byte short of the bound plus two gives one too many: "y" fills the request, which is
  // handed over without any blank line, and "z" waits.
  g.Append("yz");
  const auto first = g.TakeRequest();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), RequestGatherer::MaxRequestBytes);
  EXPECT_EQ(g.TakeRest(), "z");

  // A declared body that would pass the bound is cut at it too, and a huge
  // declared length cannot overflow the sum.
  RequestGatherer big;
  big.Append("P\r\nContent-Length: 99999999999999999999999\r\n\r\n");
  // Unlike "x1" above, an oversized number still counts as a length, so the finished head alone is
  // held back.
  EXPECT_FALSE(big.TakeRequest());
  big.Append(std::string(RequestGatherer::MaxRequestBytes, 'b'));
  const auto cut = big.TakeRequest();
  ASSERT_TRUE(cut);
  // The head counts towards the bound too, so fewer than MaxRequestBytes of the b's fit.
  EXPECT_EQ(cut->size(), RequestGatherer::MaxRequestBytes);
}

TEST(RequestGatherer, UploadTextEndsAtTheFirstZeroByte) {
  // The explicit length is needed: built from the literal alone, the view would already end at the
  // zero.
  EXPECT_EQ(processing::UpToFirstZero(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(processing::UpToFirstZero(std::string_view("\0cd", 3)), "");
  EXPECT_EQ(processing::UpToFirstZero("abc"), "abc");
}

} // namespace
