// Credentials hidden from the lists and the log.

#include <gtest/gtest.h>

#include "processing/SecretMask.h"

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(processing::MaskSecrets(c.text), c.shown);
  }
}

TEST(SecretMask, ListLinesOfCredentialsShowThePlaceholder) {
  EXPECT_EQ(processing::MaskListLine(L"PASSWORD = pw"), L"PASSWORD = ****");
  EXPECT_EQ(processing::MaskListLine(L"passkey = a=b"), L"passkey = ****");
  EXPECT_EQ(processing::MaskListLine(L"tempf = 70"), L"tempf = 70");
  EXPECT_EQ(processing::MaskListLine(L" = PASSWORD"), L" = PASSWORD");
}

} // namespace
