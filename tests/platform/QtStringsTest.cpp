/*
 * Runs platform::ToQString and QString::fromStdWString on the same texts and demands equal
 * strings, equal lengths and equal results when converted back, with surrogate pairs and broken
 * halves among the inputs.
 */
#include "platform/QtStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The quick copy must give exactly what Qt's own conversion gives, also for
// the texts it hands over to that conversion.
TEST(QtStrings, ToQStringGivesWhatQtsOwnConversionGives) {
  struct Case {
    const char* what;
    std::wstring text;
  };
  // A string literal may not name a lone surrogate, so the halves are pushed as plain values.
  std::wstring loneHigh = L"a";
  loneHigh.push_back(static_cast<wchar_t>(0xD801));
  loneHigh += L"b";
  std::wstring loneLow = L"x";
  loneLow.push_back(static_cast<wchar_t>(0xDC00));
  const std::vector<Case> cases = {
      {"empty", L""},
      {"ASCII request", L"GET /weatherstation/updateweatherstation.php?ID=abc&tempf=70.5 HTTP/1.1"},
      {"Latin-1 and the first plane", L"Idel\u00b7 ºC \u20ac \uffff \ue000 \ud7ff"},
      {"beyond the first plane, at the end", L"abc\U00010400"},
      {"beyond the first plane, at the start", L"\U0001F600xyz"},
      {"a lone first half of a pair", loneHigh},
      {"a lone second half of a pair, at the end", loneLow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString expected = QString::fromStdWString(c.text);
    const QString got = platform::ToQString(c.text);
    EXPECT_EQ(got, expected);
    // Lengths count UTF-16 units: "abc" plus U+10400 gives 5, not 4.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(got.toStdWString(), expected.toStdWString());
  }
}

} // namespace
