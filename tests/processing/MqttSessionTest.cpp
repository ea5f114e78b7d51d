#include "processing/MqttSession.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/QueryParser.h"
#include "processing/StationUpload.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::MqttFailure;
using processing::MqttMessage;
using processing::MqttSession;

processing::RawReadings Parse(const std::wstring& query) {
  return processing::ParseUpload(processingtest::UploadWithQuery(query)).readings;
}

std::vector<std::string> Topics(const std::vector<MqttMessage>& messages) {
  std::vector<std::string> topics;
  for (const MqttMessage& m : messages)
    topics.push_back(m.topic);
  return topics;
}

class MqttSessionTest : public testing::Test {
protected:
  MqttSession session{processing::MqttNaming{}, "broker:1883"};
  std::string line;
};

TEST_F(MqttSessionTest, OnlyTheLatestStateWaitsWhileDisconnected) {
  EXPECT_TRUE(session.OnUpload(Parse(L"ID=S1&tempf=50"), 1).empty());
  EXPECT_TRUE(session.OnUpload(Parse(L"ID=S1&tempf=60"), 2).empty());
  EXPECT_TRUE(session.OnUpload(Parse(L"ID=S1&tempf=70&humidity=40"), 3).empty());
  ASSERT_TRUE(session.Waiting().has_value());

  const std::vector<MqttMessage> sent = session.OnConnected(&line);
  EXPECT_EQ(line, "MQTT: connected to broker:1883");
  // online first, then every reading the station has shown, then the one
  // state that waited: the latest.
  EXPECT_EQ(Topics(sent), (std::vector<std::string>{"vantrel/availability",
                                                    "homeassistant/sensor/vantrel_S1/temperature/config",
                                                    "homeassistant/sensor/vantrel_S1/humidity/config",
                                                    "vantrel/S1/state"}));
  EXPECT_EQ(sent[0].payload, "online");
  EXPECT_TRUE(sent[0].retain);
  EXPECT_NE(sent.back().payload.find("\"temperature\":21.1"), std::string::npos) << sent.back().payload;
  EXPECT_TRUE(sent.back().retain);
  EXPECT_FALSE(session.Waiting().has_value());
}

TEST_F(MqttSessionTest, ConfigsOnlyForNewStationsAndNewReadingsWhileConnected) {
  session.OnConnected(&line);
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S1&tempf=50"), 1)),
            (std::vector<std::string>{"homeassistant/sensor/vantrel_S1/temperature/config", "vantrel/S1/state"}));
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S1&tempf=51"), 2)), (std::vector<std::string>{"vantrel/S1/state"}));
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S1&tempf=51&UV=2"), 3)),
            (std::vector<std::string>{"homeassistant/sensor/vantrel_S1/uv/config", "vantrel/S1/state"}));
  // A second station gets its own device.
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S2&humidity=5"), 4)),
            (std::vector<std::string>{"homeassistant/sensor/vantrel_S2/humidity/config", "vantrel/S2/state"}));
  // A new firmware name: every config of the station again, with the model.
  const std::vector<MqttMessage> sent = session.OnUpload(Parse(L"ID=S1&tempf=51&softwaretype=FW2"), 5);
  EXPECT_EQ(Topics(sent), (std::vector<std::string>{"homeassistant/sensor/vantrel_S1/temperature/config",
                                                    "homeassistant/sensor/vantrel_S1/uv/config",
                                                    "vantrel/S1/state"}));
  EXPECT_NE(sent[0].payload.find("\"model\":\"FW2\""), std::string::npos);

  // After a reconnection every station's configs go out again.
  session.OnConnectionEnded(MqttFailure::Network, "reset");
  EXPECT_EQ(Topics(session.OnConnected(&line)),
            (std::vector<std::string>{"vantrel/availability", "homeassistant/sensor/vantrel_S1/temperature/config",
                                      "homeassistant/sensor/vantrel_S1/uv/config",
                                      "homeassistant/sensor/vantrel_S2/humidity/config"}));
}

TEST_F(MqttSessionTest, NoDiscoveryWhenSwitchedOff) {
  processing::MqttNaming naming;
  naming.discovery = false;
  MqttSession quiet(naming, "b:1");
  EXPECT_EQ(Topics(quiet.OnConnected(&line)), (std::vector<std::string>{"vantrel/availability"}));
  EXPECT_EQ(Topics(quiet.OnUpload(Parse(L"ID=S1&tempf=50"), 1)), (std::vector<std::string>{"vantrel/S1/state"}));
}

TEST_F(MqttSessionTest, StationsBeyondTheLimitArePublishedButNotAnnounced) {
  session.OnConnected(&line);
  for (std::size_t i = 0; i < MqttSession::MaxAnnouncedStations; ++i)
    EXPECT_EQ(session.OnUpload(Parse(L"tempf=1&ID=S" + std::to_wstring(i)), 1).size(), 2u);
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"tempf=1&ID=extra"), 1)),
            (std::vector<std::string>{"vantrel/extra/state"}));
}

TEST_F(MqttSessionTest, BackoffDoublesFromOneSecondToAMinuteAndRestartsAfterAConnection) {
  std::vector<int> delays;
  for (int i = 0; i < 9; ++i)
    delays.push_back(session.OnConnectionEnded(MqttFailure::Network, "Connection refused").delayMs);
  EXPECT_EQ(delays, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  session.OnConnected(&line);
  EXPECT_EQ(session.OnConnectionEnded(MqttFailure::Network, "reset").delayMs, 1000);
}

TEST_F(MqttSessionTest, OneLinePerStateChangeNotPerAttempt) {
  struct Step {
    MqttFailure failure; // or connect when connect is true
    bool connect;
    bool expectLine;
    const char* contains;
  } steps[] = {
      {MqttFailure::Network, false, true, "cannot connect to broker:1883 (Connection refused)"},
      {MqttFailure::Network, false, false, nullptr},
      {MqttFailure::Network, false, false, nullptr},
      {MqttFailure::AuthRefused, false, true, "refused the user name or password"},
      {MqttFailure::AuthRefused, false, false, nullptr},
      {MqttFailure::Tls, false, true, "TLS failure with broker:1883"},
      {MqttFailure::Tls, false, false, nullptr},
      {MqttFailure::Network, true, true, "connected to broker:1883"},
      {MqttFailure::Network, false, true, "connection to broker:1883 lost"},
      {MqttFailure::Network, false, false, nullptr},
      {MqttFailure::Network, true, true, "connected"},
      {MqttFailure::Other, false, true, "lost"},
  };
  int index = 0;
  for (const Step& s : steps) {
    std::optional<std::string> got;
    if (s.connect) {
      std::string l;
      session.OnConnected(&l);
      got = l;
    } else {
      got = session.OnConnectionEnded(s.failure, s.failure == MqttFailure::Network ? "Connection refused" : "x")
                .line;
    }
    EXPECT_EQ(got.has_value(), s.expectLine) << "step " << index;
    if (got && s.contains) {
      EXPECT_NE(got->find(s.contains), std::string::npos) << "step " << index << ": " << *got;
    }
    ++index;
  }
}

TEST_F(MqttSessionTest, AStateThatCouldNotBeHandedOverWaits) {
  session.OnConnected(&line);
  std::vector<MqttMessage> sent = session.OnUpload(Parse(L"ID=S1&tempf=50"), 1);
  session.KeepForLater(sent.back());
  session.OnConnectionEnded(MqttFailure::Network, "reset");
  EXPECT_EQ(Topics(session.OnConnected(&line)).back(), "vantrel/S1/state");
}

TEST_F(MqttSessionTest, NoSecretInAnythingPublished) {
  session.OnConnected(&line);
  for (const MqttMessage& m :
       session.OnUpload(Parse(L"ID=S1&PASSWORD=hunter2&PASSKEY=ABCDEF&tempf=50&softwaretype=x"), 1)) {
    EXPECT_EQ(m.payload.find("hunter2"), std::string::npos) << m.topic;
    EXPECT_EQ(m.payload.find("ABCDEF"), std::string::npos) << m.topic;
  }
}

TEST(MqttEcowittStationTest, AnUploadInEcowittFormIsTheConfiguredStationOrItsModel) {
  const processing::RawReadings gateway =
      processing::ReadStationUpload(processingtest::StationRequest("ecowitt-gw2000a-3.3.1.txt"), 716).parsed.readings;
  std::string line;
  struct Case {
    const wchar_t* setting;
    const char* state;
  };
  for (const Case& c : {Case{L"", "vantrel/GW2000A/state"}, Case{L"garden house", "vantrel/garden_house/state"}}) {
    processing::MqttNaming naming;
    naming.ecowittStationId = c.setting;
    MqttSession session{naming, "broker:1883"};
    session.OnConnected(&line);
    const std::vector<MqttMessage> sent = session.OnUpload(gateway, 1);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().topic, c.state);
    // The readings under the makers' names, and the dew point computed.
    EXPECT_EQ(sent.back().payload,
              "{\"temperature\":21,\"indoor_temperature\":21.9,\"dew_point\":12.9,\"wind_chill\":21,"
              "\"humidity\":60,\"indoor_humidity\":58,\"pressure\":1026.1,\"wind_speed\":10.8,"
              "\"wind_gust\":16.6,\"wind_direction\":206,\"rain_rate\":0,\"rain_day\":0.1,\"rain_week\":28.7,"
              "\"rain_month\":0.1,\"rain_year\":499.59,\"solar_radiation\":425.85,\"uv\":2,"
              "\"time\":\"2026-05-01T14:58:04Z\"}");
    // One device, its model the gateway's firmware.
    EXPECT_NE(sent.front().payload.find("\"model\":\"GW2000A_V3.3.1\""), std::string::npos);
    EXPECT_EQ(sent.front().payload.find("XXXXXXXX"), std::string::npos);
  }
  // A Weather Underground station keeps its ID whatever the setting says.
  processing::MqttNaming naming;
  naming.ecowittStationId = L"garden";
  MqttSession session{naming, "broker:1883"};
  session.OnConnected(&line);
  EXPECT_EQ(session.OnUpload(Parse(L"ID=S1&tempf=50"), 1).back().topic, "vantrel/S1/state");
}

} // namespace
