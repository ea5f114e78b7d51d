#include "processing/Numbers.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "processing/ReadingsFormat.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::FormatOneDecimal;
using processing::ParseNumber;

// The C library's own conversion, in whatever locale is current (the tests
// run in "C" unless they set one). Where it converts nothing, the C standard
// asks for 0; the C runtime of the Windows build returns -0 for a sign with
// no number after it, which is no result the program must copy.
double LibraryParse(const std::wstring& text) {
  wchar_t* end = nullptr;
  const double value = std::wcstod(text.c_str(), &end);
  return end == text.c_str() ? 0.0 : value;
}

// printf's text, the reference for finite values other than zero: how a
// runtime writes the sign of zero and of NaN differs (the Windows build's
// runtime drops the sign of a NaN), while the program writes them as glibc
// does, which the cases below spell out.
std::wstring LibraryFormat(double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return std::wstring(buffer, buffer + std::strlen(buffer));
}

bool LibraryFormatIsTheReference(double value) {
  return std::isfinite(value) && value != 0.0;
}

// Same value, same sign of zero, NaN matches NaN of the same sign.
testing::AssertionResult SameDouble(double expected, double actual) {
  const bool same = std::isnan(expected) ? std::isnan(actual) && std::signbit(expected) == std::signbit(actual)
                                         : expected == actual && std::signbit(expected) == std::signbit(actual);
  if (same)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

TEST(ParseNumber, ReadsTheLongestLeadingNumberLikeWcstod) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const wchar_t* text;
    double value;
  } cases[] = {
      {L"70.5", 70.5},
      {L"71.5F", 71.5},
      {L"abc", 0.0},
      {L"", 0.0},
      {L"-", 0.0},
      {L"+.", 0.0},
      {L".", 0.0},
      {L" \t\n\v\f\r29.92", 29.92},
      {L"-40", -40.0},
      {L"+5", 5.0},
      {L"-0", -0.0},
      {L".5", 0.5},
      {L"5.", 5.0},
      {L"1.2.3", 1.2},
      {L"1e3", 1000.0},
      {L"1E-2x", 0.01},
      {L"-.5e-3x", -0.0005},
      {L"1e", 1.0},
      {L"1e+", 1.0},
      {L"2020-07-15%2010:10:40", 2020.0},
      {L"0x1A", 26.0},
      {L"0x1.8p1", 3.0},
      {L"0X.8", 0.5},
      {L"0x1p", 1.0},
      {L"0x", 0.0},
      {L"-0xg", -0.0},
      {L"inf", inf},
      {L"-Infinity", -inf},
      {L"infinit", inf},
      {L"NaN", nan},
      {L"-nan(123)", -nan},
      {L"1e400", inf},
      {L"-1e400", -inf},
      {L"1e99999999999999999999999", inf},
      {L"1e-400", 0.0},
      {L"-1e-99999999999999999999", -0.0},
      {L"0x1p2000", inf},
      {L"0x1p-2000", 0.0},
      {L"4.9406564584124654e-324", 4.9406564584124654e-324},
      {L"1e-320", 1e-320},
      {L"0e99999999999999999", 0.0},
      {L"00000000000000000000000000000000000000000000000000000000000000000001e-5", 1e-5},
      {L"\u00A05", 0.0},  // no-break space is not white space in the C locale
      {L"\u0665", 0.0},   // nor is a non-ASCII digit a digit
      {L"\u30005", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_TRUE(SameDouble(c.value, ParseNumber(c.text)));
    EXPECT_TRUE(SameDouble(LibraryParse(c.text), ParseNumber(c.text)));
  }
}

TEST(ParseNumber, AgreesWithWcstodOnGeneratedTexts) {
  // Short texts built from the characters that matter to a number parser.
  const std::wstring alphabet = L"0123456789..eE+-xXpPaAfFnNiItTyY( )\t_9";
  std::mt19937 random(20240517);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  int mismatches = 0;
  for (int i = 0; i < 50000 && mismatches < 5; ++i) {
    std::wstring text;
    for (std::size_t n = length(random); n > 0; --n)
      text.push_back(alphabet[pick(random)]);
    if (!SameDouble(LibraryParse(text), ParseNumber(text))) {
      ++mismatches;
      ADD_FAILURE() << "text " << testing::PrintToString(text) << ": wcstod " << LibraryParse(text)
                    << ", ParseNumber " << ParseNumber(text);
    }
  }
}

TEST(FormatOneDecimal, MatchesPrintfIncludingHalfwayCases) {
  const struct {
    double value;
    const wchar_t* text;
  } cases[] = {
      {21.388888888888889, L"21.4"},
      {0.0, L"0.0"},
      {-0.0, L"-0.0"},
      {-0.04, L"-0.0"},
      {-40.0, L"-40.0"},
      {0.25, L"0.2"},   // exactly halfway in binary: to even
      {0.75, L"0.8"},
      {93.25, L"93.2"},
      {2.45, L"2.5"},   // 2.4500000000000001776 lies above the halfway point
      {0.35, L"0.3"},   // 0.34999999999999997780 lies below it
      {1013.1676880000001, L"1013.2"},
      {1e21, L"1000000000000000000000.0"},
      {std::numeric_limits<double>::max(), nullptr},
      {std::numeric_limits<double>::infinity(), L"inf"},
      {-std::numeric_limits<double>::infinity(), L"-inf"},
      {std::numeric_limits<double>::quiet_NaN(), L"nan"},
      {-std::numeric_limits<double>::quiet_NaN(), L"-nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.text != nullptr) {
      EXPECT_EQ(FormatOneDecimal(c.value), c.text);
    }
    if (LibraryFormatIsTheReference(c.value)) {
      EXPECT_EQ(FormatOneDecimal(c.value), LibraryFormat(c.value));
    }
  }

  std::mt19937_64 random(1715947389);
  int mismatches = 0;
  for (int i = 0; i < 100000 && mismatches < 5; ++i) {
    // Hundredths and their halves, where one-decimal rounding is closest.
    const double value = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 200.0;
    if (FormatOneDecimal(value) != LibraryFormat(value)) {
      ++mismatches;
      ADD_FAILURE() << value << ": printf " << testing::PrintToString(LibraryFormat(value)) << ", ours "
                    << testing::PrintToString(FormatOneDecimal(value));
    }
  }
}

// A user with a German locale: the C library would write "21,4" and stop
// reading "70.5" at the '.', so the conversions must not depend on it.
class GermanLocale : public testing::Test {
protected:
  void SetUp() override {
    if (!locale_.Active())
      GTEST_SKIP() << processingtest::GermanLocaleHint;
  }

private:
  processingtest::ScopedLocale locale_{processingtest::GermanLocales};
};

TEST_F(GermanLocale, NumbersStillUseThePoint) {
  // The locale really is in force: the C library now uses the comma.
  ASSERT_EQ(LibraryFormat(21.4), L"21,4");
  ASSERT_EQ(LibraryParse(L"70.5"), 70.0);

  EXPECT_EQ(ParseNumber(L"70.5"), 70.5);
  EXPECT_EQ(ParseNumber(L"70,5"), 70.0);
  EXPECT_EQ(FormatOneDecimal(21.44), L"21.4");
  EXPECT_EQ(FormatOneDecimal(-0.25), L"-0.2");

  processingtest::ScopedTimeZone zone(processingtest::WorkedExampleZone);
  const auto readings =
      processing::ParseUpload(processingtest::UploadWithQuery(L"tempf=70.5&humidity=50&baromin=29.92")).readings;
  const auto record = processing::BuildOutputRecord(readings, processingtest::WorkedExampleTime);
  ASSERT_TRUE(record.Contains(L"realfeel"));
  EXPECT_EQ(*record.Find(L"realfeel"), L"69.6");
  EXPECT_EQ(*record.Find(L"heatindex"), L"69.6");

  std::array<std::wstring, processing::ReadingCount> texts;
  processing::FormatReadings(readings, 1, texts);
  EXPECT_EQ(texts[0], L"21.4 \u00BA" L"C");
  EXPECT_EQ(texts[11], L"1013.2 mb");
}

} // namespace
