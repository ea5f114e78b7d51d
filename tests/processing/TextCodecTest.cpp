#include "processing/TextCodec.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(TextCodecTest, WideToUtf8) {
  EXPECT_EQ(processing::WideToUtf8(L"abc"), "abc");
  EXPECT_EQ(processing::WideToUtf8(L"\u00e9\u20ac"), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(processing::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

// Paths and messages come back as they went in, whatever the width of
// wchar_t (the Windows build has 16 bits and surrogate pairs).
TEST(TextCodecTest, Utf8ToWideReadsBackWhatWideToUtf8Wrote) {
  for (const std::wstring& text : {std::wstring(L"/home/jos\u00e9/.local/share/vantrel/history.sqlite"),
                                  std::wstring(L"\u0416\u20ac \U0001F326 \u00ff"), std::wstring()}) {
    const std::string utf8 = processing::WideToUtf8(text);
    EXPECT_TRUE(processing::IsValidUtf8(utf8));
    EXPECT_EQ(processing::Utf8ToWide(utf8), text);
  }
  EXPECT_EQ(processing::Utf8ToWide("/home/jos\xC3\xA9"), L"/home/jos\u00e9") << "not /home/jos\u00c3\u00a9";
}

// A name with a byte that is not UTF-8 (an old Latin-1 folder) still
// prints, one character per byte, as ToUtf8 reads such text.
TEST(TextCodecTest, BytesThatAreNotUtf8AreLatin1) {
  const std::string latin1 = "/home/jos\xE9";
  EXPECT_EQ(processing::Utf8ToWide(latin1), L"/home/jos\u00e9");
  EXPECT_EQ(processing::Utf8ToWide(processing::ToUtf8(latin1)), L"/home/jos\u00e9");
  EXPECT_EQ(processing::Utf8ToWide("\xED\xA0\x80"), L"\u00ed\u00a0\u0080") << "a surrogate is no UTF-8";
}

TEST(TextCodecTest, Latin1RoundTripsEveryByte) {
  std::string bytes;
  for (int c = 0; c < 256; ++c)
    bytes.push_back(static_cast<char>(c));
  const std::wstring wide = processing::WidenLatin1(bytes);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0xE9], L'\u00e9');
  EXPECT_EQ(processing::NarrowLatin1(wide), bytes);
  EXPECT_EQ(processing::NarrowLatin1(L"a\u20acb"), "a?b");
}

} // namespace
