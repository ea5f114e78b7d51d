// What goes to the MQTT broker for any upload text: the state, the last
// upload's time and every discovery config the session would announce.
// Beyond crashes and undefined behaviour it checks what must hold whatever
// a station sends:
// - the state is one JSON object of numbers and texts with its "time";
// - every config is one Home Assistant accepts (the test suite's checker:
//   valid JSON and UTF-8, known keys, device classes, units and state
//   classes, topic levels made of A-Z a-z 0-9 _ -);
// - the station's topic level is safe and at most 64 characters, and an ID
//   of letters, digits and '-' only is that ID unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HomeAssistantConfigCheck.h"
#include "PropertyFailure.h"
#include "processing/MqttPayloads.h"
#include "processing/MqttSession.h"
#include "processing/QueryParser.h"

namespace {

[[noreturn]] void Fail(const std::string& what, std::wstring_view text) {
  FailOnText("MQTT payload", what.c_str(), text);
}

bool PlainId(std::string_view id) {
  if (id.empty())
    return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the station link makes the upload text: the bytes up to the first
  // zero byte, one character each.
  std::wstring text;
  for (std::size_t i = 0; i < size && data[i] != 0; ++i)
    text.push_back(static_cast<wchar_t>(data[i]));
  const processing::RawReadings readings = processing::ParseUpload(text).readings;

  const std::string id = processing::MqttStationId(readings);
  if (id.empty() || id.size() > processing::MaxSafeIdLength)
    Fail("station topic level empty or longer than 64: " + id, text);
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      Fail("station topic level with an unsafe character: " + id, text);
  auto sent = readings.find(L"ID");
  if (sent != readings.end() && sent->second.find_first_of(L"%+") == std::wstring::npos) {
    std::string narrow;
    for (wchar_t c : sent->second)
      narrow.push_back(static_cast<char>(c));
    if (PlainId(narrow) && narrow.size() <= processing::MaxSafeIdLength && id != narrow)
      Fail("a plain station ID changed: " + narrow + " -> " + id, text);
  }

  processing::MqttSession session(processing::MqttNaming{}, "b:1");
  std::string line;
  session.OnConnected(&line);
  for (const processing::MqttMessage& m : session.OnUpload(readings, 1715947389)) {
    if (m.topic.size() > 7 && m.topic.compare(m.topic.size() - 7, 7, "/config") == 0) {
      const hacheck::Verdict v = hacheck::CheckDiscoveryConfig(m.topic, m.payload);
      if (!v.problems.empty())
        Fail(m.topic + ": " + v.problems.front() + "\n  " + m.payload, text);
    } else if (m.topic.size() > 6 && m.topic.compare(m.topic.size() - 6, 6, "/state") == 0) {
      std::string error;
      const std::optional<hacheck::Json> state = hacheck::JsonReader(m.payload).Read(&error);
      if (!state || state->type != hacheck::Json::Type::Object || !state->String("time"))
        Fail("state is no JSON object with a time: " + error + "\n  " + m.payload, text);
      for (const hacheck::Json& value : state->values)
        if (value.type != hacheck::Json::Type::Number && value.type != hacheck::Json::Type::String)
          Fail("state member neither a number nor a text: " + m.payload, text);
    }
  }
  return 0;
}
