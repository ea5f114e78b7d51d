// Credentials hidden from the lists and the log.

#include <string>

#include <gtest/gtest.h>

#include "processing/SecretMask.h"
#include "ProcessingTestSupport.h"

namespace {

TEST(SecretMask, OnlyTheValuesOfCredentialParametersInTheQueryChange) {
  struct Case {
    const wchar_t* text;
    const wchar_t* shown;
  };
  // Some firmware sends its pairs as a path, without '?'.
  const Case cases[] = {
      {L"GET /?ID=K1&PASSWORD=pw&tempf=70 HTTP/1.1\r\n", L"GET /?ID=K1&PASSWORD=****&tempf=70 HTTP/1.1\r\n"},
      {L"GET /?password=a=b&&PassKey=&x HTTP/1.1", L"GET /?password=****&&PassKey=****&x HTTP/1.1"},
      {L"GET /?PASSWORDS=keep&xPASSKEY=keep HTTP/1.1", L"GET /?PASSWORDS=keep&xPASSKEY=keep HTTP/1.1"},
      {L"GET /?a=1&PASSWORD=tail", L"GET /?a=1&PASSWORD=****"},
      {L"PASSWORD=x ", L"PASSWORD=**** "},
      {L"GET /?a=1 HTTP/1.1\r\nX-Passkey=z\r\n", L"GET /?a=1 HTTP/1.1\r\nX-Passkey=****\r\n"},
      {L"", L""},
      {L"GET /report/ID=K&PASSWORD=p&tempf=1 HTTP/1.0", L"GET /report/ID=K&PASSWORD=****&tempf=1 HTTP/1.0"},
      // A tab is part of the value for the parser, so all of it is hidden.
      {L"GET /?PASSWORD=\tsecret&x=1 HTTP/1.1", L"GET /?PASSWORD=****&x=1 HTTP/1.1"},
      {L"GET /?PASSKEY=ab\tcd HTTP/1.1\r\n", L"GET /?PASSKEY=**** HTTP/1.1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(processing::MaskSecrets(c.text), c.shown);
  }
}

TEST(SecretMask, ListLinesOfCredentialsShowThePlaceholder) {
  const struct {
    const wchar_t* line;
    const wchar_t* shown;
  } cases[] = {
      {L"PASSWORD = pw", L"PASSWORD = ****"},
      {L"passkey = a=b", L"passkey = ****"},
      {L"PASSKEY = ", L"PASSKEY = ****"},
      {L"tempf = 70", L"tempf = 70"},
      {L" = PASSWORD", L" = PASSWORD"},
      {L"PASSWORD =", L"PASSWORD ="},
      {L"PASSWORD=x", L"PASSWORD=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
    EXPECT_EQ(processing::MaskListLine(c.line), c.shown);
    std::wstring inPlace = c.line;
    processing::MaskListLineInPlace(inPlace);
    EXPECT_EQ(inPlace, c.shown);
  }
}

// Qt sets LC_CTYPE from the user's environment, and C runtimes classify
// letters outside ASCII each in their own way (Windows' runtime counts an
// accented e as a letter even in "C"). Parameter names are ASCII, so where a
// name starts must not depend on either: an accented letter before PASSWORD
// is no part of the name, under every locale.
TEST(SecretMask, NamesAreTheSameUnderEveryLocale) {
  struct Case {
    const wchar_t* text;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {L"GET /?a=1&\u00e9PASSWORD=secret HTTP/1.1", L"GET /?a=1&\u00e9PASSWORD=**** HTTP/1.1"},
      {L"GET /?\u00c9passkey=k&x=1 HTTP/1.1", L"GET /?\u00c9passkey=****&x=1 HTTP/1.1"},
      {L"GET /?\u00fcPASSWORD\u00fc=keep HTTP/1.1", L"GET /?\u00fcPASSWORD\u00fc=keep HTTP/1.1"},
      // The long s and the dotless i are upper-cased to S and I by UTF-8
      // locales, but they are no letters of a credential's name.
      {L"GET /?PA\u017f\u017fWORD=v&pa\u017fskey=w HTTP/1.1", L"GET /?PA\u017f\u017fWORD=v&pa\u017fskey=w HTTP/1.1"},
      {L"GET /?x_PASSWORD=keep&PASSWORD_=keep HTTP/1.1", L"GET /?x_PASSWORD=keep&PASSWORD_=keep HTTP/1.1"},
  };
  const auto check = [&](const std::string& locale) {
    for (const Case& c : cases) {
      SCOPED_TRACE(locale + ": " + testing::PrintToString(std::wstring(c.text)));
      EXPECT_EQ(processing::MaskSecrets(c.text), c.shown);
    }
    EXPECT_TRUE(processing::IsSecretName(L"PassWord"));
    EXPECT_FALSE(processing::IsSecretName(L"PA\u017f\u017fWORD"));
    EXPECT_EQ(processing::MaskListLine(L"pa\u017fskey = w"), L"pa\u017fskey = w");
  };

  check("C");
  processingtest::ScopedLocale utf8({"de_DE.UTF-8", "de_DE.utf8", "C.UTF-8", "German_Germany.1252"});
  if (!utf8.Active())
    GTEST_SKIP() << processingtest::GermanLocaleHint;
  check(utf8.Name());
}

} // namespace
