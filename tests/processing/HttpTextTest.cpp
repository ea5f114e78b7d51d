// The HTTP head reading that station requests and service answers share.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/HttpText.h"

namespace {

// lines stops before the line end that precedes the empty line, and size goes past the empty line,
// to where the body starts. For "crlf" the two lines take 23 bytes and the two line ends 4 more,
// giving 27. In "cr lf lf" the match is the pair of line feeds, so the carriage return still
// counts in lines: 2 and 4.
TEST(HttpHead, EndsAtTheFirstEmptyLine) {
  const struct {
    const char* name;
    std::string_view text;
    std::optional<std::pair<std::size_t, std::size_t>> end; // lines, size
  } cases[] = {
      {"crlf", "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody", std::pair<std::size_t, std::size_t>{23, 27}},
      {"lf", "GET /\n\nbody", std::pair<std::size_t, std::size_t>{5, 7}},
      {"lf lf before crlf crlf", "A\n\nB\r\n\r\n", std::pair<std::size_t, std::size_t>{1, 3}},
      {"crlf crlf before lf lf", "A\r\n\r\nB\n\n", std::pair<std::size_t, std::size_t>{1, 5}},
      {"cr lf lf", "A\r\n\nB", std::pair<std::size_t, std::size_t>{2, 4}},
      {"not yet", "GET / HTTP/1.1\r\nHost: x\r\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<processing::HttpHeadEnd> end = processing::FindHttpHeadEnd(c.text);
    // ASSERT, because c.end is dereferenced below whenever end is set.
    ASSERT_EQ(end.has_value(), c.end.has_value());
    if (end) {
      EXPECT_EQ(end->lines, c.end->first);
      EXPECT_EQ(end->size, c.end->second);
    }
  }
}

TEST(HttpHead, StartLineAndFieldsAreTrimmed) {
  // The line without a colon is skipped, an empty value is kept, and "A: b: c" splits at its first
  // colon only. The last field counts though no line end follows it.
  const std::string_view head = "HTTP/1.1 200 OK \r\n Name :\tvalue \r\nno colon\r\nEmpty:\r\nA: b: c";
  EXPECT_EQ(processing::HttpStartLine(head), "HTTP/1.1 200 OK");
  std::vector<std::pair<std::string, std::string>> fields;
  processing::ForEachHttpField(processing::HttpFieldLines(head), [&](std::string_view name, std::string_view value) {
    fields.emplace_back(name, value);
    return true;
  });
  const std::vector<std::pair<std::string, std::string>> expected = {{"Name", "value"}, {"Empty", ""}, {"A", "b: c"}};
  EXPECT_EQ(fields, expected);
  EXPECT_EQ(processing::HttpFieldLines("only a start line"), "");
}

TEST(HttpHead, TheFieldWalkStopsWhenAsked) {
  std::vector<std::string> names;
  processing::ForEachHttpField("A: 1\nB: 2\nC: 3", [&](std::string_view name, std::string_view) {
    names.emplace_back(name);
    // Returning false ends the walk after the current field: B is still recorded, C is not
    // visited.
    return name != "B";
  });
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

} // namespace
