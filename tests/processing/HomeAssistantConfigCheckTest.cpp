// Every discovery config Vantrel can send, through the checker of Home
// Assistant's rules; and the checker itself, on configs Home Assistant
// would refuse or misread.

#include "HomeAssistantConfigCheck.h"

#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/MqttPayloads.h"
#include "processing/MqttSession.h"
#include "processing/QueryParser.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::MqttMessage;
using processing::MqttNaming;

// Each problem starts with a line break and two spaces, so the result can be streamed right after
// a topic or payload in a failure message. With no problems it is empty and adds nothing.
std::string Problems(const hacheck::Verdict& v) {
  std::string all;
  for (const std::string& p : v.problems)
    all += "\n  " + p;
  return all;
}

// An upload with every field of the readings table, so that the session
// announces every reading there is.
std::wstring FullQuery() {
  // The ID given here, KFULL1, comes back in the topics that the tests below compare word for
  // word, so both must change together. The dateutc value is the same instant as 1706702400, the
  // time the tests hand to the session and to the state document.
  std::wstring query = L"ID=KFULL1&PASSWORD=secret&softwaretype=EasyWeather%20V1.6&model=WS2900"
                       L"&dateutc=2024-01-31%2012:00:00&tempf=70&humidity=50";
  for (const processing::MqttReading& r : processing::MqttReadings()) {
    for (const std::wstring& parameter : r.parameters) {
      // The value follows the kind of the reading: a timestamp gets Unix seconds, a flag gets 0
      // and the rest get 3, a plain number.
      const wchar_t* value = r.kind == processing::MqttValueKind::Timestamp ? L"1706702400"
                             : r.kind == processing::MqttValueKind::Flag    ? L"0"
                                                                            : L"3";
      query += L"&" + parameter + L"=" + value;
      break; // one name per reading is enough
    }
  }
  // A reading without parameter names gets nothing from the loop above, so these fields are
  // written out by hand, with tempf and humidity already in the opening text. A reading that
  // neither place feeds would later fail as "no config for" its key.
  for (const wchar_t* core : {L"indoortempf=70", L"dewptf=50", L"windchillf=60", L"indoorhumidity=40",
                              L"baromin=30", L"windspeedmph=3", L"windgustmph=5", L"winddir=90", L"rainin=0",
                              L"dailyrainin=0.1", L"weeklyrainin=0.2", L"monthlyrainin=0.3", L"yearlyrainin=4",
                              L"solarradiation=100", L"UV=2", L"absbaromin=29.5"})
    query += std::wstring(L"&") + core;
  return query;
}

// Plays one connection and one upload through a new session and keeps only the messages whose
// topic ends in "/config"; the state messages are dropped. As the session is new on each call,
// nothing announced in an earlier call can hold a config back.
std::vector<MqttMessage> ConfigsOfAFullUpload(const MqttNaming& naming) {
  processing::MqttSession session(naming, "b:1");
  std::string line;
  session.OnConnected(&line);
  std::vector<MqttMessage> configs;
  // "/config" has 7 characters. The size test comes first because size() is unsigned: for a
  // shorter topic, size() - 7 would wrap to a huge position and compare would throw.
  for (MqttMessage& m : session.OnUpload(
           processing::ParseUpload(processingtest::UploadWithQuery(FullQuery())).readings, 1706702400))
    if (m.topic.size() > 7 && m.topic.compare(m.topic.size() - 7, 7, "/config") == 0)
      configs.push_back(std::move(m));
  return configs;
}

TEST(HomeAssistantConfigCheckTest, EveryConfigOfAFullUploadIsOneHomeAssistantAccepts) {
  MqttNaming naming;
  naming.originVersion = "1.0.0.1";
  for (bool legacy : {false, true}) {
    naming.legacyDiscovery = legacy;
    const std::vector<MqttMessage> configs = ConfigsOfAFullUpload(naming);
    // One per reading of the table: the full upload has them all.
    std::set<std::string> keys;
    for (const processing::MqttReading& r : processing::MqttReadings())
      keys.insert(r.key);
    std::set<std::string> uniqueIds;
    std::set<std::string> topics;
    for (const MqttMessage& m : configs) {
      const hacheck::Verdict v = hacheck::CheckDiscoveryConfig(m.topic, m.payload);
      EXPECT_TRUE(v.problems.empty()) << m.topic << Problems(v) << "\n" << m.payload;
      EXPECT_TRUE(uniqueIds.insert(v.uniqueId).second) << "unique_id twice: " << v.uniqueId;
      topics.insert(m.topic);
      EXPECT_TRUE(v.stateTopic == "vantrel/KFULL1/state" || v.stateTopic == "vantrel/KFULL1/last_upload")
          << v.stateTopic;
      EXPECT_TRUE(m.retain) << m.topic;
      // The origin names the program and its version, and no address: the
      // project has none that a user could open.
      EXPECT_NE(m.payload.find(",\"origin\":{\"name\":\"Vantrel\",\"sw\":\"1.0.0.1\"}"), std::string::npos)
          << m.payload;
      EXPECT_EQ(m.payload.find("\"url\""), std::string::npos) << m.payload;
      // What is printed here is the list in the notes of this change.
      if (!legacy)
        std::cout << m.topic << "  " << v.summary << "\n";
    }
    for (const std::string& key : keys) {
      bool found = false;
      for (const std::string& t : topics)
        found = found || t.find("/vantrel_KFULL1/" + key + "/config") != std::string::npos;
      EXPECT_TRUE(found) << "no config for " << key;
    }
  }
}

// The value template of each config names a member the state document of
// the same upload has: no entity stays "unknown" for a reading that was
// sent. (The time of the last upload has a topic of its own.)
TEST(HomeAssistantConfigCheckTest, EveryConfigReadsAMemberOfTheState) {
  // The state is built from the same query and time as the configs. With another upload, a missing
  // member could just mean a reading that was not sent.
  const processing::RawReadings readings =
      processing::ParseUpload(processingtest::UploadWithQuery(FullQuery())).readings;
  const std::string state = processing::MqttStateJson(readings, 1706702400);
  std::string error;
  const std::optional<hacheck::Json> parsed = hacheck::JsonReader(state).Read(&error);
  // ASSERT rather than EXPECT, since the loop below dereferences parsed.
  ASSERT_TRUE(parsed.has_value()) << error << "\n" << state;
  for (const MqttMessage& m : ConfigsOfAFullUpload(MqttNaming{})) {
    const hacheck::Verdict v = hacheck::CheckDiscoveryConfig(m.topic, m.payload);
    // This topic carries the bare time, not a JSON object, so its config must name no member and
    // there is nothing to look up in the state.
    if (v.stateTopic == "vantrel/KFULL1/last_upload") {
      EXPECT_TRUE(v.valueMember.empty()) << "the last upload's topic holds the time itself";
      continue;
    }
    ASSERT_FALSE(v.valueMember.empty()) << m.topic;
    // Member gives a null pointer for a name the object lacks. A template reading value_json.x,
    // for example, needs a member x at the top level of the state.
    EXPECT_NE(parsed->Member(v.valueMember), nullptr) << m.topic << " reads " << v.valueMember;
  }
}

// Station IDs, models and firmware names with every kind of byte still give
// configs Home Assistant takes: valid JSON, topic levels it accepts.
TEST(HomeAssistantConfigCheckTest, OddIdsAndNamesStillGiveValidConfigs) {
  // The escapes put in quotes, a backslash, control bytes and a NUL, which JSON text cannot hold
  // raw; the MQTT wildcards + and # and the level separator /; characters of two to four UTF-8
  // bytes; and bytes that are not UTF-8, such as a lone E9 or FF FE.
  for (const wchar_t* odd : {L"ID=a%22b%5Cc%0Ad%09e%7F&model=%01%1F&softwaretype=%C3%A9%E9",
                             L"ID=%2B%23%2F%00x&softwaretype=%22%7D", L"ID=%E2%82%AC%F0%9F%8C%A7&model=%FF%FE"}) {
    const processing::RawReadings r =
        processing::ParseUpload(processingtest::UploadWithQuery(std::wstring(odd) + L"&tempf=50&leak_ch1=1"))
            .readings;
    const std::string id = processing::MqttStationId(r);
    // Makes a config for each reading of the table directly, without a session, so readings this
    // short upload does not carry are checked with the odd ID too.
    for (const processing::MqttReading& reading : processing::MqttReadings()) {
      const MqttMessage m =
          processing::MqttDiscoveryConfig(MqttNaming{}, id, processing::MqttStationDevice(r), reading);
      const hacheck::Verdict v = hacheck::CheckDiscoveryConfig(m.topic, m.payload);
      EXPECT_TRUE(v.problems.empty()) << m.topic << Problems(v) << "\n" << m.payload;
    }
  }
}

// The checker finds what it is there to find: each of these is a config
// Home Assistant would refuse or show wrongly.
TEST(HomeAssistantConfigCheckTest, TheCheckerFindsWhatHomeAssistantWouldRefuse) {
  const std::string topic = "homeassistant/sensor/vantrel_S1/x/config";
  // head ends in a comma and tail closes both the device and the whole object, so a case puts its
  // own members between them, each with a comma after it. Cutting the last two characters of tail
  // reopens the device for one more member; cutting its first quote breaks the JSON.
  const std::string head = "{\"name\":\"X\",\"unique_id\":\"vantrel_S1_x\",\"state_topic\":\"vantrel/S1/state\","
                           "\"value_template\":\"{{ value_json.x | default(none) }}\",";
  const std::string tail = "\"device\":{\"identifiers\":[\"vantrel_S1\"],\"name\":\"Weather station S1\"}}";
  // The degree sign is written as "\xC2\xB0" "C" in two literals because a hex escape takes every
  // hex digit that follows, and C is one. The pm25 case spells its unit with the Greek mu, bytes
  // CE BC, which looks like the micro sign but is other text. In "\xC3\x28" the second byte cannot
  // continue the first, so the text is not UTF-8.
  struct Case {
    std::string topic;
    std::string payload;
    const char* problem; // a part of the problem expected; null: none
  } cases[] = {
      {topic, head + "\"device_class\":\"temperature\",\"unit_of_measurement\":\"\xC2\xB0" "C\"," + tail, nullptr},
      {topic, head + "\"device_class\":\"temperature\",\"unit_of_measurement\":\"\xC2\xB0" "c\"," + tail,
       "is not one of device class temperature"},
      {topic, head + "\"device_class\":\"temperature\",\"unit_of_measurement\":\"C\"," + tail,
       "is not one of device class temperature"},
      {topic, head + "\"device_class\":\"pm25\",\"unit_of_measurement\":\"\xCE\xBCg/m\xC2\xB3\"," + tail,
       "is not one of device class pm25"},
      {topic, head + "\"device_class\":\"temperature\"," + tail, "unit (none)"},
      {topic, head + "\"device_class\":\"temprature\",\"unit_of_measurement\":\"K\"," + tail, "unknown"},
      {topic, head + "\"device_class\":\"humidity\",\"unit_of_measurement\":\"%\",\"state_class\":\"measurment\"," +
                  tail,
       "state class measurment is unknown"},
      {topic, head + "\"device_class\":\"humidity\",\"unit_of_measurement\":\"%\",\"state_class\":\"total_increasing\"," +
                  tail,
       "no amount to total"},
      {topic, head + "\"device_class\":\"wind_direction\",\"unit_of_measurement\":\"\xC2\xB0\","
                     "\"state_class\":\"measurement\"," + tail,
       "measurement_angle"},
      {topic, head + "\"unit_of_measurement\":\"%\",\"state_class\":\"measurement_angle\"," + tail,
       "for angles"},
      {topic, head + "\"device_class\":\"timestamp\",\"state_class\":\"measurement\"," + tail, "no state class"},
      {topic, head + "\"device_class\":\"timestamp\",\"unit_of_measurement\":\"s\"," + tail, "takes no unit"},
      {topic, head + "\"unit_of_measurment\":\"%\"," + tail, "key unit_of_measurment"},
      {topic, head + "\"expire_after\":0," + tail, "expire_after"},
      {topic, head + "\"expire_after\":\"600\"," + tail, "expire_after"},
      {topic, head + "\"name\":\"again\"," + tail, "key name twice"},
      {topic, head + tail.substr(0, tail.size() - 2) + ",\"manufacturer\":\"Made up\"}}", "manufacturer"},
      {topic, head + "\"origin\":{\"sw\":\"1\"}," + tail, "origin without a name"},
      {topic, head + "\"device_class\":\"temperature\"," + tail.substr(1), "not JSON"},
      {topic, head + "\"name2\":\"\xC3\x28\"," + tail, "not JSON"},
      {"homeassistant/sensor/vantrel_S.1/x/config", head + tail, "node_id and object_id"},
      {"homeassistant/sensors/vantrel_S1/x/config", head + tail, "component sensors"},
      {"homeassistant/binary_sensor/vantrel_S1/x/config",
       head + "\"device_class\":\"battery\",\"payload_on\":\"1\",\"payload_off\":\"0\"," + tail, nullptr},
      {"homeassistant/binary_sensor/vantrel_S1/x/config",
       head + "\"device_class\":\"battery\",\"payload_on\":\"1\",\"payload_off\":\"1\"," + tail,
       "payload_on and payload_off"},
      {"homeassistant/binary_sensor/vantrel_S1/x/config",
       head + "\"device_class\":\"leak\",\"payload_on\":\"1\",\"payload_off\":\"0\"," + tail, "leak is unknown"},
      {"homeassistant/binary_sensor/vantrel_S1/x/config",
       head + "\"device_class\":\"battery\",\"unit_of_measurement\":\"%\",\"payload_on\":\"1\",\"payload_off\":\"0\"," +
           tail,
       "key unit_of_measurement"},
  };
  for (const Case& c : cases) {
    const hacheck::Verdict v = hacheck::CheckDiscoveryConfig(c.topic, c.payload);
    // The cases with a null problem must come out with no problem at all. They show that head and
    // tail raise none themselves, so what the other sensor cases report comes from what they
    // change.
    if (!c.problem) {
      EXPECT_TRUE(v.problems.empty()) << c.payload << Problems(v);
      continue;
    }
    // One problem containing the expected words is enough; further problems do not fail the case.
    // Keep those words specific, or a different problem could satisfy them.
    bool found = false;
    for (const std::string& p : v.problems)
      found = found || p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << "expected \"" << c.problem << "\" for " << c.topic << " " << c.payload << Problems(v);
  }
}

} // namespace
