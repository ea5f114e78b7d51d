// The one JSON string escaping, for the wide output document and the UTF-8
// MQTT payloads alike.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "processing/JsonText.h"
#include "processing/MqttPayloads.h"

namespace {

using processing::JsonEscaped;
using processing::JsonEscapedLength;

// Bytes widened one to one, as Latin-1: the wide escaping must treat each
// character as the narrow one treats the byte.
std::wstring Widened(std::string_view bytes) {
  std::wstring wide;
  for (const char c : bytes)
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

TEST(JsonText, EscapesOnlyWhatJsonRequires) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string raw;
    std::string escaped;
  } cases[] = {
      {"plain", "29.92", "29.92"},
      {"empty", "", ""},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"short escapes", "\r\n\t", "\\r\\n\\t"},
      {"other controls as \\u00XX", "\0\x01\b\f\x1b\x1f"s, "\\u0000\\u0001\\u0008\\u000c\\u001b\\u001f"},
      {"space, DEL and the bytes above stay", " \x7f\x80\xc3\xa9\xff", " \x7f\x80\xc3\xa9\xff"},
      {"escapes first, last and side by side", "\"ab\"\"\\c\n", "\\\"ab\\\"\\\"\\\\c\\n"},
      {"a slash needs none", "a/b", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonEscaped(std::string_view(c.raw)), c.escaped);
    EXPECT_EQ(JsonEscapedLength(std::string_view(c.raw)), c.escaped.size());
    const std::wstring wide = Widened(c.raw);
    EXPECT_EQ(JsonEscaped(std::wstring_view(wide)), Widened(c.escaped));
    EXPECT_EQ(JsonEscapedLength(std::wstring_view(wide)), c.escaped.size());
  }
}

TEST(JsonText, WideCharactersBeyondLatin1AreCopied) {
  const std::wstring text = L"\u20ac\u00b7\uffff";
  EXPECT_EQ(JsonEscaped(std::wstring_view(text)), text);
}

TEST(JsonText, AppendsAfterWhatIsThere) {
  std::string out = "{\"";
  processing::AppendJsonEscaped(out, std::string_view("a\x01"));
  EXPECT_EQ(out, "{\"a\\u0001");
}

TEST(JsonText, MqttPayloadsFollowTheSameRule) {
  // A station's firmware name runs through percent decoding into the
  // discovery config: a DEL stays a DEL there as in the output document.
  processing::RawReadings readings;
  readings[L"softwaretype"] = L"a%7Fb%01c";
  const processing::MqttDevice device = processing::MqttStationDevice(readings);
  ASSERT_EQ(device.swVersion, "a\x7f" "b\x01" "c");
  const processing::MqttMessage m =
      processing::MqttDiscoveryConfig(processing::MqttNaming{}, "x", device, processing::MqttReadings()[0]);
  EXPECT_NE(m.payload.find("\"sw_version\":\"a\x7f" "b\\u0001c\""), std::string::npos) << m.payload;
}

} // namespace
