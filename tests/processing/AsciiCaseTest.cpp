// Case folding of names: ASCII letters only, whatever the locale.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>

#include "processing/AsciiCase.h"

namespace {

TEST(AsciiCase, FoldsOnlyTheTwentySixLetters) {
  struct Case {
    wchar_t in;
    wchar_t out;
  };
  const Case cases[] = {
      {L'A', L'a'}, {L'Z', L'z'}, {L'a', L'a'}, {L'@', L'@'},        {L'[', L'['},
      {L'0', L'0'}, {L'\u00C9', L'\u00C9'} /* E acute */,            {L'\u0130', L'\u0130'} /* dotted I */,
      {L'\u212A', L'\u212A'} /* Kelvin sign, which Unicode folds to k */,
  };
  // Under a locale whose tables fold more than ASCII, the result is the same.
  const char* const previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  for (const char* locale : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, locale) == nullptr)
      continue; // not installed here: the "C" run still checks the table
    SCOPED_TRACE(locale);
    for (const Case& c : cases)
      EXPECT_EQ(processing::AsciiLower(c.in), c.out) << static_cast<unsigned>(c.in);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(processing::AsciiLower('Q'), 'q');
  EXPECT_EQ(processing::AsciiLower('\xC9'), '\xC9');
}

TEST(AsciiCase, EqualsIgnoringCaseComparesWholeTexts) {
  using processing::EqualsIgnoringAsciiCase;
  EXPECT_TRUE(EqualsIgnoringAsciiCase(std::string_view("Content-Length"), std::string_view("CONTENT-length")));
  EXPECT_TRUE(EqualsIgnoringAsciiCase(std::string_view(""), std::string_view("")));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(std::string_view("Content-Length"), std::string_view("Content-Lengt")));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(std::string_view("Content-Length"), std::string_view("Content_Length")));
  EXPECT_TRUE(EqualsIgnoringAsciiCase(std::wstring_view(L"PassKey"), std::wstring_view(L"PASSKEY")));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(std::wstring_view(L"\u00E9"), std::wstring_view(L"\u00C9")))
      << "letters beyond ASCII are not folded";
}

} // namespace
