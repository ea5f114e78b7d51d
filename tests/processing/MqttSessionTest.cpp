/*
 * Drives MqttSession through uploads, connections and failures and compares the messages it
 * returns, so no broker is needed. A new session counts as disconnected: OnUpload then returns
 * nothing and the state waits, until OnConnected returns availability, the discovery configs and
 * whatever waited. While connected, OnUpload itself returns what to publish, with the state and
 * the last_upload time as the final two messages, which is why the tests index from the end.
 * OnConnectionEnded gives the retry delay and an optional log line, and puts the latest pair back
 * to wait; KeepForLater does the same for messages the caller could not hand over. Order matters
 * within a test, because every call changes what the next one returns.
 */
#include "processing/MqttSession.h"

#include <algorithm>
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

// Turns a station's query string into the readings OnUpload takes. The station ID travels inside
// them, since OnUpload gets nothing else to name the station by. The rest of the parse result is
// dropped here, so a query that did not parse as intended shows up only as unexpected topics or
// payloads.
processing::RawReadings Parse(const std::wstring& query) {
  return processing::ParseUpload(processingtest::UploadWithQuery(query)).readings;
}

// Keeps order and duplicates, so comparing the result with a list checks the sequence and the
// number of messages, not just which topics occur.
std::vector<std::string> Topics(const std::vector<MqttMessage>& messages) {
  std::vector<std::string> topics;
  for (const MqttMessage& m : messages)
    topics.push_back(m.topic);
  return topics;
}

// GoogleTest builds a new fixture for each test, so announced stations, waiting messages and the
// backoff never carry over from one test to another.
class MqttSessionTest : public testing::Test {
protected:
  // Default naming gives the vantrel and homeassistant prefixes seen in the expected topics. The
  // second argument is the text that log lines show for the broker.
  MqttSession session{processing::MqttNaming{}, "broker:1883"};
  // OnConnected writes its log line here. Most tests pass it only because the call wants somewhere
  // to write.
  std::string line;
};

TEST_F(MqttSessionTest, OnlyTheLatestStateWaitsWhileDisconnected) {
  EXPECT_TRUE(session.OnUpload(Parse(L"ID=S1&tempf=50"), 1).empty());
  EXPECT_TRUE(session.OnUpload(Parse(L"ID=S1&tempf=60"), 2).empty());
  EXPECT_TRUE(session.OnUpload(Parse(L"ID=S1&tempf=70&humidity=40"), 3).empty());
  // Three uploads leave one pair, not three. No config is listed among the waiting messages
  // either: configs are put together at connection time from what the station has shown.
  ASSERT_EQ(Topics(session.Waiting()), (std::vector<std::string>{"vantrel/S1/state", "vantrel/S1/last_upload"}));

  // The feels_like and heat_index configs appear because the third upload has temperature and
  // humidity together; an upload with only one of the two, as in the next test, brings neither.
  const std::vector<MqttMessage> sent = session.OnConnected(&line);
  EXPECT_EQ(line, "MQTT: connected to broker:1883");
  // online first, then every reading the station has shown, then the one
  // state that waited, the latest, and the time of that upload.
  EXPECT_EQ(Topics(sent), (std::vector<std::string>{"vantrel/availability",
                                                    "homeassistant/sensor/vantrel_S1/temperature/config",
                                                    "homeassistant/sensor/vantrel_S1/humidity/config",
                                                    "homeassistant/sensor/vantrel_S1/feels_like/config",
                                                    "homeassistant/sensor/vantrel_S1/heat_index/config",
                                                    "homeassistant/sensor/vantrel_S1/last_upload/config",
                                                    "vantrel/S1/state", "vantrel/S1/last_upload"}));
  EXPECT_EQ(sent[0].payload, "online");
  EXPECT_TRUE(sent[0].retain);
  // The state comes just before last_upload. 70 °F is (70 - 32) * 5 / 9 = 21.11 °C, published as
  // 21.1; the earlier uploads of 50 and 60 °F would give 10 and 15.6, so this value proves that
  // the third one was kept.
  const MqttMessage& state = sent[sent.size() - 2];
  EXPECT_NE(state.payload.find("\"temperature\":21.1"), std::string::npos) << state.payload;
  EXPECT_TRUE(state.retain);
  // The upload time is in seconds since the Unix epoch: the third upload passed 3, hence three
  // seconds past midnight.
  EXPECT_EQ(sent.back().payload, "1970-01-01T00:00:03Z");
  EXPECT_TRUE(sent.back().retain);
  // OnConnected hands the waiting messages over and forgets them, so they are not returned a
  // second time.
  EXPECT_TRUE(session.Waiting().empty());
}

// One running sequence: the uploads timed 1 to 8 build on each other, so adding or moving one
// changes which configs the later ones are expected to bring.
TEST_F(MqttSessionTest, ConfigsOnlyForNewStationsAndNewReadingsWhileConnected) {
  session.OnConnected(&line);
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S1&tempf=50"), 1)),
            (std::vector<std::string>{"homeassistant/sensor/vantrel_S1/temperature/config",
                                      "homeassistant/sensor/vantrel_S1/last_upload/config", "vantrel/S1/state", "vantrel/S1/last_upload"}));
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S1&tempf=51"), 2)), (std::vector<std::string>{"vantrel/S1/state", "vantrel/S1/last_upload"}));
  // Only the reading not seen before is announced. Temperature and last_upload were announced by
  // the first upload and are not repeated.
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S1&tempf=51&UV=2"), 3)),
            (std::vector<std::string>{"homeassistant/sensor/vantrel_S1/uv/config", "vantrel/S1/state", "vantrel/S1/last_upload"}));
  // A second station gets its own device.
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S2&humidity=5"), 4)),
            (std::vector<std::string>{"homeassistant/sensor/vantrel_S2/humidity/config",
                                      "homeassistant/sensor/vantrel_S2/last_upload/config", "vantrel/S2/state", "vantrel/S2/last_upload"}));
  // A new firmware name: every config of the station again, with it.
  const std::vector<MqttMessage> sent = session.OnUpload(Parse(L"ID=S1&tempf=51&softwaretype=FW2"), 5);
  // All configs of S1, including uv, although the uploads compared with this list carry no UV
  // value: the session remembers the readings a station has shown. S2 is absent, since a change to
  // one device does not touch another.
  const std::vector<std::string> all = {"homeassistant/sensor/vantrel_S1/temperature/config",
                                        "homeassistant/sensor/vantrel_S1/uv/config",
                                        "homeassistant/sensor/vantrel_S1/last_upload/config", "vantrel/S1/state", "vantrel/S1/last_upload"};
  EXPECT_EQ(Topics(sent), all);
  EXPECT_NE(sent[0].payload.find("\"sw_version\":\"FW2\""), std::string::npos);
  // The same again: nothing new. A model as well: everything again; an
  // upload without either keeps what the device had.
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S1&tempf=51&softwaretype=FW2"), 6)),
            (std::vector<std::string>{"vantrel/S1/state", "vantrel/S1/last_upload"}));
  // This upload names no firmware, yet the payload must still hold FW2 from the uploads before it,
  // next to the new model.
  const std::vector<MqttMessage> withModel = session.OnUpload(Parse(L"ID=S1&tempf=51&model=WS2900"), 7);
  EXPECT_EQ(Topics(withModel), all);
  EXPECT_NE(withModel[0].payload.find("\"model\":\"WS2900\",\"sw_version\":\"FW2\""), std::string::npos)
      << withModel[0].payload;
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"ID=S1&tempf=51"), 8)), (std::vector<std::string>{"vantrel/S1/state", "vantrel/S1/last_upload"}));

  // After a reconnection every station's configs go out again, and the
  // latest upload's state, which the connection that ended may have lost.
  session.OnConnectionEnded(MqttFailure::Network, "reset");
  // Both stations are announced again, but only S1 has a state here. A single pair is kept for the
  // whole session, not one per station, and S1 sent the last upload, at time 8.
  EXPECT_EQ(Topics(session.OnConnected(&line)),
            (std::vector<std::string>{"vantrel/availability", "homeassistant/sensor/vantrel_S1/temperature/config",
                                      "homeassistant/sensor/vantrel_S1/uv/config",
                                      "homeassistant/sensor/vantrel_S1/last_upload/config",
                                      "homeassistant/sensor/vantrel_S2/humidity/config",
                                      "homeassistant/sensor/vantrel_S2/last_upload/config", "vantrel/S1/state",
                                      "vantrel/S1/last_upload"}));
}

// With discovery off, neither connecting nor a first upload yields a config, while availability
// and states go out as before.
TEST_F(MqttSessionTest, NoDiscoveryWhenSwitchedOff) {
  processing::MqttNaming naming;
  naming.discovery = false;
  // Naming is handed over at construction, so this test needs a session of its own in place of the
  // fixture's.
  MqttSession quiet(naming, "b:1");
  EXPECT_EQ(Topics(quiet.OnConnected(&line)), (std::vector<std::string>{"vantrel/availability"}));
  EXPECT_EQ(Topics(quiet.OnUpload(Parse(L"ID=S1&tempf=50"), 1)), (std::vector<std::string>{"vantrel/S1/state", "vantrel/S1/last_upload"}));
}

// The limit bounds the stations that get configs, not those whose data is published.
TEST_F(MqttSessionTest, StationsBeyondTheLimitArePublishedButNotAnnounced) {
  session.OnConnected(&line);
  // Fills the limit exactly with stations S0, S1 and so on. Each brings four messages: the
  // temperature and last_upload configs, then the state and the time. The next new station gets
  // just the last two.
  for (std::size_t i = 0; i < MqttSession::MaxAnnouncedStations; ++i)
    EXPECT_EQ(session.OnUpload(Parse(L"tempf=1&ID=S" + std::to_wstring(i)), 1).size(), 4u);
  EXPECT_EQ(Topics(session.OnUpload(Parse(L"tempf=1&ID=extra"), 1)),
            (std::vector<std::string>{"vantrel/extra/state", "vantrel/extra/last_upload"}));
}

TEST_F(MqttSessionTest, BackoffDoublesFromOneSecondToAMinuteAndRestartsAfterAConnection) {
  std::vector<int> delays;
  // Nine failures in a row with no connection between them. The delay is 1000 ms doubled each
  // time, so the seventh would be 64000 and is cut to 60000, where it stays.
  for (int i = 0; i < 9; ++i)
    delays.push_back(session.OnConnectionEnded(MqttFailure::Network, "Connection refused").delayMs);
  EXPECT_EQ(delays, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  session.OnConnected(&line);
  // Without the reset by OnConnected this tenth failure would still return 60000.
  EXPECT_EQ(session.OnConnectionEnded(MqttFailure::Network, "reset").delayMs, 1000);
}

// A log line is due when the situation changes: the first failure, a different kind of failure, a
// connection, or the loss of one. Repeats of the same failure stay silent, so a broker that is
// down for hours does not fill the log.
TEST_F(MqttSessionTest, OneLinePerStateChangeNotPerAttempt) {
  // One event and the log line expected from it. The steps share one session and depend on their
  // order: the same Network failure reads "cannot connect" in the first step but "lost" after a
  // connection.
  struct Step {
    MqttFailure failure; // or connect when connect is true
    bool connect;
    bool expectLine;
    // Null where no line is expected; the check below then skips the text search.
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
  // Counts from zero and serves only to name the failing step in the messages.
  int index = 0;
  for (const Step& s : steps) {
    // Puts both kinds of event in one form. A connection always yields a line here, while
    // OnConnectionEnded may return none.
    std::optional<std::string> got;
    if (s.connect) {
      std::string l;
      session.OnConnected(&l);
      got = l;
    } else {
      // The detail text matters for Network, where the first step expects it in parentheses in the
      // line. The other failures get a dummy, as their expected lines do not contain it.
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

// Covers messages that OnUpload returned but the caller failed to pass on, which come back through
// KeepForLater.
TEST_F(MqttSessionTest, AStateThatCouldNotBeHandedOverWaits) {
  session.OnConnected(&line);
  std::vector<MqttMessage> sent = session.OnUpload(Parse(L"ID=S1&tempf=50"), 1);
  // The flag tells the caller which messages are worth giving back: the state and its time.
  // Configs do not have it, since OnConnected produces them again anyway.
  for (const MqttMessage& m : sent)
    EXPECT_EQ(m.keepLatest, m.topic == "vantrel/S1/state" || m.topic == "vantrel/S1/last_upload") << m.topic;
  session.KeepForLater(sent[sent.size() - 2]);
  session.KeepForLater(sent.back());
  session.OnConnectionEnded(MqttFailure::Network, "reset");
  std::vector<std::string> topics = Topics(session.OnConnected(&line));
  // Only the tail is compared, because availability and the configs come first.
  EXPECT_EQ(std::vector<std::string>(topics.end() - 2, topics.end()),
            (std::vector<std::string>{"vantrel/S1/state", "vantrel/S1/last_upload"}));

  // A second station's that cannot go either: only the latest upload's
  // two wait, whatever came before.
  session.KeepForLater(sent[sent.size() - 2]);
  session.KeepForLater(sent.back());
  // The session is connected again, so S2's upload returns messages at once. Giving its pair back
  // replaces the S1 pair given back just before, rather than adding to it.
  std::vector<MqttMessage> other = session.OnUpload(Parse(L"ID=S2&tempf=50"), 2);
  session.KeepForLater(other[other.size() - 2]);
  session.KeepForLater(other.back());
  EXPECT_EQ(Topics(session.Waiting()), (std::vector<std::string>{"vantrel/S2/state", "vantrel/S2/last_upload"}));
}

// Here the caller never calls KeepForLater: the session itself has to remember the last pair it
// handed out, because a publish that seemed to succeed may not have arrived.
TEST_F(MqttSessionTest, TheLatestStateHandedToAConnectionThatDiedGoesOutAgain) {
  session.OnConnected(&line);
  session.OnUpload(Parse(L"ID=S1&tempf=50"), 1);
  const std::vector<MqttMessage> latest = session.OnUpload(Parse(L"ID=S1&tempf=51"), 2);
  // Nothing reported it lost at once: a partition, then a broker that had
  // restarted behind it. The latest state, not the earlier one, waits.
  session.OnConnectionEnded(MqttFailure::Network, "reset");
  // Asserted rather than expected, so that the test stops before indexing into a shorter list.
  ASSERT_EQ(session.Waiting().size(), 2u);
  EXPECT_EQ(session.Waiting()[0].payload, latest[latest.size() - 2].payload);
  std::vector<MqttMessage> sent = session.OnConnected(&line);
  EXPECT_EQ(sent.back().topic, "vantrel/S1/last_upload");
  EXPECT_EQ(sent[sent.size() - 2].payload, latest[latest.size() - 2].payload);
  // Attempts that fail before any connection add nothing; an upload while
  // disconnected is what waits then.
  session.OnConnectionEnded(MqttFailure::Network, "reset");
  // This second end follows no connection, so there is no newly handed-out pair to put back.
  session.OnConnectionEnded(MqttFailure::Network, "refused");
  const std::vector<MqttMessage> none = session.OnUpload(Parse(L"ID=S1&tempf=52"), 3);
  EXPECT_TRUE(none.empty());
  ASSERT_EQ(session.Waiting().size(), 2u);
  EXPECT_NE(session.Waiting()[0].payload.find("\"time\""), std::string::npos);
  // The new upload has replaced the pair put back when the connection ended: 52 °F is about 11.1
  // °C, where the earlier state had about 10.6 for 51 °F.
  EXPECT_NE(session.Waiting()[0].payload, latest[latest.size() - 2].payload);
}

TEST_F(MqttSessionTest, TheStateExpiresWithTheReadingsAndTheConfigsNever) {
  // Two different lifetimes show that the value comes from the setting; with 0 the state carries
  // the same expiry as the other messages.
  for (int seconds : {600, 45, 0}) {
    processing::MqttNaming naming;
    naming.expireAfterSeconds = seconds;
    MqttSession s(naming, "b:1");
    s.OnConnected(&line);
    for (const MqttMessage& m : s.OnUpload(Parse(L"ID=S1&tempf=50"), 1)) {
      // The expiry belongs to the state alone. The last_upload message is expected to have 0 as
      // well, like the configs.
      const bool state = m.topic == "vantrel/S1/state";
      EXPECT_EQ(m.expirySeconds, state ? seconds : 0) << m.topic;
    }
    // The state that waited for a connection keeps its expiry too.
    s.OnConnectionEnded(MqttFailure::Network, "reset");
    s.OnUpload(Parse(L"ID=S1&tempf=51"), 2);
    const std::vector<MqttMessage> sent = s.OnConnected(&line);
    EXPECT_EQ(sent[sent.size() - 2].expirySeconds, seconds);
  }
}

// Station IDs that used to give the same topics are two stations now: two
// devices, two sets of configs, two states.
TEST_F(MqttSessionTest, StationsWhoseIdsDifferStayApart) {
  session.OnConnected(&line);
  // The query decodes %20, so the ID is "my.station 1". In topics each such character becomes an
  // underscore and its hex code: the dot turns into _2E and the space into _20. The underscore
  // itself is escaped too, as _5F, and that is what keeps this ID and my_station_1 apart.
  const std::vector<MqttMessage> first = session.OnUpload(Parse(L"ID=my.station%201&tempf=50"), 1);
  const std::vector<MqttMessage> second = session.OnUpload(Parse(L"ID=my_station_1&tempf=60"), 2);
  EXPECT_EQ(Topics(first), (std::vector<std::string>{"homeassistant/sensor/vantrel_my_2Estation_201/temperature/config",
                                                     "homeassistant/sensor/vantrel_my_2Estation_201/last_upload/config",
                                                     "vantrel/my_2Estation_201/state", "vantrel/my_2Estation_201/last_upload"}));
  EXPECT_EQ(Topics(second), (std::vector<std::string>{"homeassistant/sensor/vantrel_my_5Fstation_5F1/temperature/config",
                                                      "homeassistant/sensor/vantrel_my_5Fstation_5F1/last_upload/config",
                                                      "vantrel/my_5Fstation_5F1/state", "vantrel/my_5Fstation_5F1/last_upload"}));
  // The device name shown to people keeps the ID as the station sent it, without the escapes used
  // in topics.
  EXPECT_NE(first[0].payload.find("\"name\":\"Weather station my.station 1\""), std::string::npos) << first[0].payload;
  EXPECT_NE(second[0].payload.find("\"name\":\"Weather station my_station_1\""), std::string::npos);
}

// Covers configs as well as the state, because the first upload of a station returns both; the
// softwaretype adds a field copied from the upload into the device description.
TEST_F(MqttSessionTest, NoSecretInAnythingPublished) {
  session.OnConnected(&line);
  for (const MqttMessage& m :
       session.OnUpload(Parse(L"ID=S1&PASSWORD=hunter2&PASSKEY=ABCDEF&tempf=50&softwaretype=x"), 1)) {
    EXPECT_EQ(m.payload.find("hunter2"), std::string::npos) << m.topic;
    EXPECT_EQ(m.payload.find("ABCDEF"), std::string::npos) << m.topic;
  }
}

TEST(MqttEcowittStationTest, AnUploadInEcowittFormIsTheConfiguredStationOrItsModel) {
  // Goes through the whole request reader instead of the query helper, since this upload is not in
  // the Weather Underground form. The readings are parsed once and given to a new session for each
  // case.
  const processing::RawReadings gateway =
      processing::ReadStationUpload(processingtest::StationRequest("ecowitt-gw2000a-3.3.1.txt"), 716).parsed.readings;
  std::string line;
  struct Case {
    const wchar_t* setting;
    const char* state;
  };
  // A configured name is escaped like any other ID, so "garden house" becomes garden_20house.
  for (const Case& c : {Case{L"", "vantrel/GW2000A/state"}, Case{L"garden house", "vantrel/garden_20house/state"}}) {
    processing::MqttNaming naming;
    naming.ecowittStationId = c.setting;
    MqttSession session{naming, "broker:1883"};
    session.OnConnected(&line);
    // The upload is given time 1, but the state expected below is stamped 2026-05-01: its time
    // comes from the upload's own data, not from this argument.
    const std::vector<MqttMessage> sent = session.OnUpload(gateway, 1);
    const auto state =
        std::find_if(sent.begin(), sent.end(), [&](const MqttMessage& m) { return m.topic == c.state; });
    // Must stop the test on a miss, because the iterator is dereferenced next.
    ASSERT_NE(state, sent.end()) << c.state;
    // The readings under the makers' names, and the dew point computed.
    EXPECT_EQ(state->payload,
              "{\"temperature\":21,\"indoor_temperature\":21.9,\"dew_point\":12.9,\"wind_chill\":21,"
              "\"humidity\":60,\"indoor_humidity\":58,\"pressure\":1026.1,\"wind_speed\":10.8,"
              "\"wind_gust\":16.6,\"wind_direction\":206,\"rain_rate\":0,\"rain_day\":0.1,\"rain_week\":28.7,"
              "\"rain_month\":0.1,\"rain_year\":499.59,\"solar_radiation\":425.85,\"uv\":2,"
              "\"feels_like\":20.7,\"heat_index\":20.7,\"absolute_pressure\":1005.2,"
              "\"wind_direction_avg_10m\":201,\"vpd\":9.96,\"battery_wh90\":2.94,"
              "\"time\":\"2026-05-01T14:58:04Z\"}");
    // One device: its model the gateway's model, its software the firmware.
    EXPECT_NE(sent.front().payload.find("\"model\":\"GW2000A\""), std::string::npos) << sent.front().payload;
    EXPECT_NE(sent.front().payload.find("\"sw_version\":\"GW2000A_V3.3.1\""), std::string::npos);
    for (const MqttMessage& m : sent)
      EXPECT_EQ(m.payload.find("XXXXXXXX"), std::string::npos) << m.topic;
  }
  // A Weather Underground station keeps its ID whatever the setting says.
  processing::MqttNaming naming;
  naming.ecowittStationId = L"garden";
  MqttSession session{naming, "broker:1883"};
  session.OnConnected(&line);
  const std::vector<MqttMessage> sent = session.OnUpload(Parse(L"ID=S1&tempf=50"), 1);
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const MqttMessage& m) { return m.topic == "vantrel/S1/state"; }));
}

} // namespace
