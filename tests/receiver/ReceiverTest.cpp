// The receiver without a window, on a core application (a widget made
// anywhere on these paths would abort the suite): listening, one upload from
// request to files to reply to sinks with its settings asked at that
// upload, what it reports and in which order, a connection that goes while
// the settings are asked, a clock that cannot be converted, and the end.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Settings.h"
#include "processing/SettingsTable.h"
#include "receiver/Receiver.h"
#include "receiver/UploadSettings.h"
#include "res/Strings.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"

namespace {

QByteArray Request(const QByteArray& query) {
  return "GET /weatherstation/updateweatherstation.php?" + query + " HTTP/1.1\r\nHost: pc\r\n\r\n";
}

// Settings that a test changes between uploads, and a step to run while the
// receiver waits for them (as the window waits in a message box).
class ScriptedSettings : public receiver::UploadSettingsSource {
public:
  receiver::UploadSettings SettingsForUpload() override {
    ++asked;
    if (during)
      std::exchange(during, nullptr)();
    return settings;
  }
  receiver::UploadSettings settings;
  int asked = 0;
  std::function<void()> during;
};

class RecordingSink : public outbound::UploadSink {
public:
  explicit RecordingSink(std::vector<std::string>& events) : events_(events) {}
  void Submit(const outbound::Upload& upload) override { events_.push_back("sink " + upload.query); }

private:
  std::vector<std::string>& events_;
};

class Station {
public:
  explicit Station(int port) {
    socket_.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    socket_.waitForConnected(5000);
  }
  void Send(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.flush();
  }
  QByteArray WaitForReply(int count = 87) {
    testsupport::WaitUntil([&] {
      received_ += socket_.readAll();
      return received_.size() >= count;
    });
    return received_;
  }
  bool WaitForClose() {
    return testsupport::WaitUntil([&] {
      received_ += socket_.readAll();
      return socket_.state() == QAbstractSocket::UnconnectedState;
    });
  }
  QByteArray Received() {
    received_ += socket_.readAll();
    return received_;
  }

private:
  QTcpSocket socket_;
  QByteArray received_;
};

class ReceiverTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    platform::SetTimeForTesting(std::nullopt);
    settings_.settings = {JsonPath(), 5, true};
    receiver_ = std::make_unique<receiver::Receiver>(settings_);
    QObject::connect(receiver_.get(), &receiver::Receiver::statusChanged,
                     [this](const std::wstring& text) { statuses_.push_back(text); });
    QObject::connect(receiver_.get(), &receiver::Receiver::requestReceived,
                     [this](const std::wstring& text) { events_.push_back("request " + Narrow(text)); });
    QObject::connect(receiver_.get(), &receiver::Receiver::pairsParsed, [this](const std::vector<std::wstring>& lines) {
      events_.push_back("pairs " + std::to_string(lines.size()) + (lines.empty() ? "" : " " + Narrow(lines.front())));
    });
    QObject::connect(receiver_.get(), &receiver::Receiver::readingsReady, [this](const processing::RawReadings& r) {
      // The files are written by now, and closed only afterwards: the
      // JSON file is still the one of the upload before.
      events_.push_back("readings " + std::to_string(r.size()) + " json " +
                        std::to_string(testsupport::ReadFileBytes(Narrow(JsonPath())).size()));
    });
    QObject::connect(receiver_.get(), &receiver::Receiver::uploadHandled, [this] { events_.push_back("handled"); });
    receiver_->AddSink(std::make_unique<RecordingSink>(events_));
  }
  void TearDown() override { platform::SetTimeForTesting(std::nullopt); }

  static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
  std::wstring JsonPath() const { return dir_.filePath(QStringLiteral("ws1001.json")).toStdWString(); }

  int Start() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::AnyIPv4));
    const int port = probe.serverPort();
    probe.close();
    started_ = receiver_->Start(port, JsonPath());
    return started_.port;
  }

  QTemporaryDir dir_;
  ScriptedSettings settings_;
  std::unique_ptr<receiver::Receiver> receiver_;
  receiver::Receiver::Started started_;
  std::vector<std::wstring> statuses_;
  std::vector<std::string> events_;
};

TEST_F(ReceiverTest, AnUploadGoesFromRequestToFilesToReplyToSinksWithTheSettingsOfThatUpload) {
  const int port = Start();
  Station station(port);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return receiver_->HasConnection(); }));
  station.Send(Request("tempf=70.2&humidity=51"));
  ASSERT_EQ(station.WaitForReply().size(), 87);
  EXPECT_TRUE(station.Received().startsWith("\nHTTP/1.1 200 OK\n"));
  EXPECT_EQ(settings_.asked, 1);
  EXPECT_TRUE(receiver_->RefreshTimer().isActive());
  EXPECT_EQ(receiver_->RefreshTimer().interval(), 5000);
  const std::string shown = "request GET /weatherstation/updateweatherstation.php?tempf=70.2&humidity=51 HTTP/1.1\r\n"
                            "Host: pc\r\n\r\n";
  EXPECT_EQ(events_, (std::vector<std::string>{shown, "pairs 2 tempf = 70.2", "readings 2 json 0", "handled",
                                               "sink tempf=70.2&humidity=51"}));
  EXPECT_NE(testsupport::ReadFileBytes(Narrow(JsonPath())).find("\"outsideTemp\" : \"70.2\""), std::string::npos);
  EXPECT_FALSE(testsupport::ReadFileBytes(Narrow(JsonPath()) + ".csv").empty());
  const std::string log = testsupport::ReadFileBytes(Narrow(JsonPath()) + ".log");
  EXPECT_EQ(log.rfind("RAW received: GET /weatherstation/", 0), 0u);
  EXPECT_NE(log.find("JSON: {"), std::string::npos);
  EXPECT_EQ(statuses_,
            (std::vector<std::wstring>{res::StatusStarting, L"Escoltant en el port " + std::to_wstring(port) + L"...",
                                       L"Connected: 127.0.0.1"}));

  // The next upload takes the settings as they stand then: no log, another
  // file, the connection closed right after the reply.
  const std::wstring otherPath = dir_.filePath(QStringLiteral("other.json")).toStdWString();
  settings_.settings = {otherPath, 0, false};
  station.Send(Request("tempf=71"));
  EXPECT_TRUE(station.WaitForClose());
  EXPECT_EQ(station.Received().size(), 174);
  EXPECT_EQ(settings_.asked, 2);
  EXPECT_FALSE(receiver_->HasConnection());
  EXPECT_FALSE(receiver_->RefreshTimer().isActive());
  EXPECT_NE(testsupport::ReadFileBytes(Narrow(otherPath)).find("\"outsideTemp\" : \"71\""), std::string::npos);
  EXPECT_EQ(testsupport::ReadFileBytes(Narrow(JsonPath()) + ".log"), log) << "logging was off for it";
}

TEST_F(ReceiverTest, AConnectionThatGoesWhileTheSettingsAreAskedGetsNoReplyButItsUploadIsKept) {
  const int port = Start();
  Station first(port);
  std::unique_ptr<Station> second;
  settings_.during = [&] {
    // The window waits in a message box; another station connects and
    // takes the place of the first.
    second = std::make_unique<Station>(port);
    EXPECT_TRUE(first.WaitForClose()) << "the earlier connection is closed at the next accept";
  };
  first.Send(Request("tempf=60"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return events_.size() == 5; }));
  EXPECT_TRUE(first.Received().isEmpty());
  EXPECT_EQ(events_.back(), "sink tempf=60") << "the upload still reaches the sinks";
  EXPECT_NE(testsupport::ReadFileBytes(Narrow(JsonPath())).find("\"outsideTemp\" : \"60\""), std::string::npos);
  EXPECT_TRUE(receiver_->HasConnection());
  EXPECT_FALSE(receiver_->RefreshTimer().isActive()) << "no countdown for the connection that got no reply";

  second->Send(Request("tempf=61"));
  EXPECT_EQ(second->WaitForReply().size(), 87);
}

TEST_F(ReceiverTest, AClockThatCannotBeConvertedLeavesThatUploadUnansweredAndTheNextOneIsServed) {
  const int port = Start();
  Station station(port);
  platform::SetTimeForTesting(std::numeric_limits<std::int64_t>::max());
  {
    testsupport::StderrCapture err;
    station.Send(Request("tempf=70"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return events_.size() == 2; }));
    testsupport::RunDueEvents();
    EXPECT_NE(err.Text().find("upload not answered: the clock could not be converted"), std::string::npos);
  }
  EXPECT_EQ(events_.back(), "pairs 1 tempf = 70") << "parsing came before the error; nothing after it";
  EXPECT_TRUE(station.Received().isEmpty());
  EXPECT_FALSE(receiver_->RefreshTimer().isActive());
  EXPECT_TRUE(testsupport::ReadFileBytes(Narrow(JsonPath())).empty());

  platform::SetTimeForTesting(std::nullopt);
  station.Send(Request("tempf=72"));
  EXPECT_EQ(station.WaitForReply().size(), 87);
}

TEST_F(ReceiverTest, ATakenPortMovesToTheNextAndIntoThePathAndNoPortAtAllIsSaid) {
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4));
  const int taken = squatter.serverPort();
  started_ = receiver_->Start(taken, L"/srv/w.x/ws1001.json");
  if (started_.port == taken + stationlink::PortsTried)
    GTEST_SKIP() << "the ports after " << taken << " are all taken here";
  ASSERT_GT(started_.port, taken);
  EXPECT_EQ(receiver_->FallbackPort(), started_.port);
  EXPECT_EQ(started_.outputPath, L"/srv/w.x/ws1001_p" + std::to_wstring(started_.port) + L".json");
  EXPECT_EQ(statuses_.back(), L"Escoltant en el port " + std::to_wstring(started_.port) + L"...");

  ScriptedSettings settings;
  receiver::Receiver nowhere(settings);
  std::vector<std::wstring> statuses;
  QObject::connect(&nowhere, &receiver::Receiver::statusChanged,
                   [&](const std::wstring& text) { statuses.push_back(text); });
  const receiver::Receiver::Started none = nowhere.Start(65536, L"/srv/ws1001.json");
  EXPECT_EQ(none.port, 65536);
  EXPECT_EQ(none.outputPath, L"/srv/ws1001.json");
  EXPECT_FALSE(nowhere.FallbackPort().has_value());
  EXPECT_EQ(statuses, (std::vector<std::wstring>{
                          res::StatusStarting,
                          L"No s'ha pogut escoltar en cap port del 65536 al 65545: port outside 1 to 65535"}));
}

TEST_F(ReceiverTest, FinishingAnswersTheHalfSentRequestAndClosesAndNoStationIsTakenAfterwards) {
  const int port = Start();
  Station station(port);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return receiver_->HasConnection(); }));
  station.Send("GET /weatherstation/updateweatherstation.php?tempf=12.5 HTTP/1.1\r\nHost");
  testsupport::RunDueEvents();
  EXPECT_TRUE(events_.empty()) << "half a request waits for the rest";

  receiver_->StopAccepting();
  QTcpSocket late;
  late.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  EXPECT_FALSE(late.waitForConnected(500)) << "nothing listens any more";
  receiver_->Finish();
  EXPECT_TRUE(station.WaitForClose());
  EXPECT_EQ(station.Received().size(), 87);
  EXPECT_FALSE(receiver_->HasConnection());
  EXPECT_NE(testsupport::ReadFileBytes(Narrow(JsonPath())).find("\"outsideTemp\" : \"12.5\""), std::string::npos);
}

TEST(StoredSettings, ReadsTheSettingsFileWithTheTablesDefaults) {
  testsupport::ClearSettings();
  const receiver::StoredSettings defaults;
  namespace table = processing::settings;
  EXPECT_EQ(defaults.port, table::StationPort.number);
  EXPECT_EQ(defaults.settings.refreshSeconds, table::RefreshSeconds.number);
  EXPECT_FALSE(defaults.settings.saveLog);
  EXPECT_EQ(defaults.settings.outputPath, receiver::DefaultOutputPath());

  platform::WriteProfileString(table::OutputPath.section, table::OutputPath.key, L"/srv/x.json");
  platform::WriteProfileInt(table::StationPort.section, table::StationPort.key, 8585);
  platform::WriteProfileInt(table::RefreshSeconds.section, table::RefreshSeconds.key, 9);
  platform::WriteProfileInt(table::SaveLog.section, table::SaveLog.key, 7); // any value but 0 is on
  receiver::StoredSettings stored;
  EXPECT_EQ(stored.port, 8585);
  EXPECT_EQ(stored.settings.outputPath, L"/srv/x.json");
  EXPECT_EQ(stored.settings.refreshSeconds, 9);
  EXPECT_TRUE(stored.settings.saveLog);
  EXPECT_EQ(stored.SettingsForUpload().outputPath, L"/srv/x.json");
  testsupport::ClearSettings();
}

} // namespace
