// Corrected and checked readings in the running receiver: one upload with a
// correction and a glitch, then the history, the page's /api/current and
// /api/quality (over loopback), the MQTT state on a broker of the test's
// own, a service's request, the files and the lists, each checked; with
// ApplyToFiles=1 the files follow the corrected values and nothing is
// corrected twice.

#include <sstream>

#include <QJsonDocument>
#include <QJsonObject>

#include "AppFixture.h"
#include "app/ReadingChecks.h"
#include "app/StartSettings.h"
#include "outbound/Forwarder.h"
#include "outbound/HistoryRecorder.h"
#include "outbound/HistoryStore.h"
#include "outbound/MqttPublisher.h"
#include "app/PageHistory.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "support/HttpProbe.h"
#include "support/LoopbackHttpServer.h"
#include "support/MosquittoBroker.h"
#include "support/TestSupport.h"
#include "web/Page.h"

namespace apptest {
namespace {

class PageSink : public outbound::UploadSink {
public:
  explicit PageSink(web::Page& page) : page_(page) {}
  void Submit(const outbound::Upload& upload) override { page_.Upload(upload.readings, upload.receivedAt); }

private:
  web::Page& page_;
};

// Keeps what the sinks are told was left out.
class LeftOutSink : public outbound::UploadSink {
public:
  explicit LeftOutSink(std::vector<processing::LeftOutReading>& seen) : seen_(seen) {}
  void Submit(const outbound::Upload& upload) override {
    seen_.insert(seen_.end(), upload.leftOut.begin(), upload.leftOut.end());
  }

private:
  std::vector<processing::LeftOutReading>& seen_;
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ','))
    fields.push_back(field);
  if (!line.empty() && line.back() == ',')
    fields.emplace_back();
  return fields;
}

class ReadingChecksTest : public DialogTest {
protected:
  // Written as a user with an editor would: QSettings reads the humidity's
  // value as a list of two.
  void WriteSections(const std::string& calibrate) {
    const std::string path = QString::fromStdWString(platform::SettingsFilePath()).toStdString();
    std::string text = testsupport::ReadFileBytes(path);
    text += "\n[Calibrate]\n" + calibrate + "\n[Quality]\ntemperature.step=10\n";
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
  }

  // The history row of the one upload, by column name.
  std::map<std::string, std::string> HistoryRow() {
    std::map<std::string, std::string> row;
    testsupport::WaitUntil([&] {
      std::string error, csv;
      auto store = outbound::HistoryStore::Open(historyPath_, error);
      if (!store || !store->Export({}, csv, error))
        return false;
      const std::size_t end = csv.find('\n');
      const std::size_t next = csv.find('\n', end + 1);
      if (end == std::string::npos || next == std::string::npos)
        return false;
      const std::vector<std::string> names = Split(csv.substr(0, end));
      const std::vector<std::string> values = Split(csv.substr(end + 1, next - end - 1));
      for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        row[names[i]] = values[i];
      return true;
    });
    return row;
  }

  // What the app does at start, with the history, the page (reading the
  // history's store as the app's page does) and, given a broker's port,
  // MQTT as its sinks.
  void StartReceiver(std::optional<int> mqttPort = std::nullopt) {
    platform::SetTimeForTesting(1706702400); // 2024-01-31T12:00:00Z
    dataHome_ = qgetenv("XDG_DATA_HOME");
    hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
    testing::internal::CaptureStderr();
    const processing::StartSettings settings = ReadStartSettings();
    checks_ = std::make_shared<ReadingChecks>(settings.quality, settings.ecowitt);
    startLines_ = testing::internal::GetCapturedStderr();
    StartDialog();
    historyPath_ = outbound::HistoryStorePath();
    web::PageOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    page_ = std::make_unique<web::Page>(options, MakePageHistory(settings.history, [] { return std::nullopt; }));
    std::wstring error;
    ASSERT_TRUE(page_->Listen(&error));
    std::vector<std::unique_ptr<outbound::UploadSink>> sinks;
    sinks.push_back(std::make_unique<outbound::HistoryRecorder>([p = historyPath_] { return p; }, 30));
    sinks.push_back(std::make_unique<PageSink>(*page_));
    sinks.push_back(std::make_unique<LeftOutSink>(leftOut_));
    sinks.push_back(outbound::MakeForwarder(service_.WideBase(), false));
    if (mqttPort) {
      outbound::MqttSettings mqtt;
      mqtt.host = "127.0.0.1";
      mqtt.port = *mqttPort;
      sinks.push_back(std::make_unique<outbound::MqttPublisher>(mqtt));
    }
    if (checks_->ApplyToFiles())
      dlg_->UploadReceiver().SetCorrection(
          [c = checks_](processing::RawReadings& r, std::int64_t t) { c->Apply(r, t); });
    dlg_->UploadReceiver().AddSink(
        std::make_unique<CheckedUploadSinks>(checks_, std::move(sinks), checks_->ApplyToFiles()));
  }

  void TearDown() override {
    page_.reset();
    DialogTest::TearDown();
    if (hadDataHome_)
      qputenv("XDG_DATA_HOME", dataHome_);
    else
      qunsetenv("XDG_DATA_HOME");
  }

  // Forwarding passes the station's own query on byte for byte, glitches
  // and all: it is a relay, not one of the integrations that get checked
  // readings.
  void ExpectForwarded() {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return service_.requests.size() == 1; }));
    EXPECT_EQ(service_.RequestLine(0),
              "GET /wx?ID=KTEST1&PASSWORD=s3cret&tempf=70.5&humidity=255&winddir=361&baromin=29.92 HTTP/1.1");
  }

  // The glitches, each once, as the sinks were told of them.
  void ExpectLeftOut() {
    ASSERT_EQ(leftOut_.size(), 2u);
    EXPECT_EQ(leftOut_[0], (processing::LeftOutReading{1706702400, "KTEST1", processing::ReadingIndex("humidity"),
                                                       255.0, processing::LeftOutReason::Range}));
    EXPECT_EQ(leftOut_[1].reading, processing::ReadingIndex("wind_direction"));
  }

  std::string Current() { return testsupport::HttpProbe(page_->Port()).Get("/api/current").body; }
  std::string Quality() { return testsupport::HttpProbe(page_->Port()).Get("/api/quality").body; }

  std::shared_ptr<ReadingChecks> checks_;
  std::unique_ptr<web::Page> page_;
  std::string historyPath_;
  std::string startLines_;
  QByteArray dataHome_;
  bool hadDataHome_ = false;
  std::vector<processing::LeftOutReading> leftOut_;
  testsupport::LoopbackHttpServer service_;
};

const QByteArray Glitch = "ID=KTEST1&PASSWORD=s3cret&tempf=70.5&humidity=255&winddir=361&baromin=29.92";

TEST_F(ReadingChecksTest, TheHistoryAndThePageGetCorrectedCheckedValuesAndTheFilesTheStations) {
  WriteSections("temperature=-0.8\nhumidity=1,03*x\nhumdity=2");
  StartReceiver();
  EXPECT_EQ(startLines_, "Vantrel: [Calibrate] humdity=2: not a reading; ignored\n"
                         "Vantrel: [Calibrate] humidity=1,03*x: not a number; ignored\n");
  testing::internal::CaptureStderr();
  Upload(Request(Glitch));
  std::map<std::string, std::string> row = HistoryRow();
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(row["station"], "KTEST1");
  EXPECT_EQ(row["temperature"], "20.59"); // 21.39 - 0.8
  EXPECT_EQ(row["humidity"], "");
  EXPECT_EQ(row["wind_direction"], "");
  EXPECT_EQ(row["feels_like"], "") << "made from the humidity that was left out";
  EXPECT_EQ(row["pressure"], "1013.21");
  ExpectLeftOut();
  ExpectForwarded();
  EXPECT_NE(lines.find("Vantrel: humidity 255.0 from KTEST1 left out (outside 0..100); 1 left out since start"),
            std::string::npos)
      << lines;

  const std::string current = Current();
  EXPECT_NE(current.find("\"temperature\":20.59"), std::string::npos) << current;
  EXPECT_EQ(current.find("\"humidity\""), std::string::npos) << current;
  EXPECT_EQ(current.find("\"wind_direction\""), std::string::npos) << current;

  // The files and the lists: what the station sent.
  const std::string json = FileBytes(JsonPath());
  EXPECT_NE(json.find("\"outsideTemp\" : \"70.5\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"outsideHumidity\" : \"255\""), std::string::npos) << json;
  const std::vector<std::wstring> parsed = ParsedEntries();
  EXPECT_NE(std::find(parsed.begin(), parsed.end(), L"humidity = 255"), parsed.end());
  EXPECT_NE(std::find(parsed.begin(), parsed.end(), L"tempf = 70.5"), parsed.end());
  platform::SetTimeForTesting(std::nullopt);
}

// What the owner sees of it: the history's row and what it left out,
// /api/current, /api/quality and the MQTT state; then a spike sixteen
// seconds later, held back everywhere and listed with its reason.
TEST_F(ReadingChecksTest, TheHistoryThePageAndMqttShowTheCorrectedValuesAndListWhatWasLeftOut) {
  testsupport::MosquittoBroker broker(dir_.path());
  ASSERT_TRUE(broker.Running()) << "mosquitto did not start";
  WriteSections("temperature=-0.8");
  StartReceiver(broker.Port());
  testing::internal::CaptureStderr();
  Upload(Request(Glitch));
  std::map<std::string, std::string> row = HistoryRow();
  EXPECT_EQ(row["temperature"], "20.59");
  EXPECT_EQ(row["humidity"], "");
  const std::string firstLeftOut =
      "{\"time\":\"2024-01-31T12:00:00Z\",\"station\":\"KTEST1\",\"reading\":\"humidity\",\"value\":255,"
      "\"reason\":\"range\"},{\"time\":\"2024-01-31T12:00:00Z\",\"station\":\"KTEST1\",\"reading\":"
      "\"wind_direction\",\"value\":361,\"reason\":\"range\"}";
  std::string quality;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (quality = Quality()).find("wind_direction") != std::string::npos; }))
      << quality;
  EXPECT_EQ(quality, "{\"left_out\":[" + firstLeftOut + "]}");
  std::string current = Current();
  EXPECT_NE(current.find("\"temperature\":20.59"), std::string::npos) << current;
  EXPECT_EQ(current.find("\"humidity\""), std::string::npos) << current;

  std::optional<QByteArray> state = broker.Retained("vantrel/KTEST1/state");
  ASSERT_TRUE(state) << "no MQTT state";
  QJsonObject doc = QJsonDocument::fromJson(*state).object();
  EXPECT_DOUBLE_EQ(doc["temperature"].toDouble(), 20.6) << state->toStdString();
  EXPECT_FALSE(doc.contains("humidity")) << state->toStdString();
  EXPECT_FALSE(doc.contains("wind_direction")) << state->toStdString();
  EXPECT_TRUE(doc.contains("pressure")) << state->toStdString();

  // -40 °F is inside the range, but 61 degrees from the last value taken.
  platform::SetTimeForTesting(1706702416);
  Upload(Request("ID=KTEST1&PASSWORD=s3cret&tempf=-40&humidity=50"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (quality = Quality()).find("step") != std::string::npos; }))
      << quality;
  EXPECT_EQ(quality, "{\"left_out\":[" + firstLeftOut +
                         ",{\"time\":\"2024-01-31T12:00:16Z\",\"station\":\"KTEST1\",\"reading\":\"temperature\","
                         "\"value\":-40.8,\"reason\":\"step\"}]}");
  current = Current();
  EXPECT_EQ(current.find("\"temperature\""), std::string::npos) << current;
  EXPECT_NE(current.find("\"humidity\":50"), std::string::npos) << current;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    state = broker.Retained("vantrel/KTEST1/state");
    return state && QJsonDocument::fromJson(*state).object().contains("humidity");
  }));
  doc = QJsonDocument::fromJson(*state).object();
  EXPECT_FALSE(doc.contains("temperature")) << state->toStdString();
  // The history keeps the row without it, and what was left out, also
  // read from the store's own file.
  std::string error;
  auto store = outbound::HistoryStore::Open(historyPath_, error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(store->CountRows("upload"), 2);
  EXPECT_EQ(store->CountRows("left_out"), 3);
  testing::internal::GetCapturedStderr();
  platform::SetTimeForTesting(std::nullopt);
}

TEST_F(ReadingChecksTest, WithApplyToFilesTheFilesFollowTheCorrectedValuesAndTheListsStayAsSent) {
  WriteSections("temperature=-0.8\nApplyToFiles=1");
  Store(L"SaveLog", 1);
  StartReceiver();
  EXPECT_EQ(startLines_, "");
  Upload(Request(Glitch));
  std::map<std::string, std::string> row = HistoryRow();
  EXPECT_EQ(row["temperature"], "20.59") << "corrected once, not twice";
  EXPECT_EQ(row["humidity"], "");
  ExpectLeftOut();
  ExpectForwarded();

  const std::string json = FileBytes(JsonPath());
  EXPECT_NE(json.find("\"outsideTemp\" : \"69.06\""), std::string::npos) << json; // 70.5 °F - 1.44 °F
  EXPECT_EQ(json.find("255"), std::string::npos) << json;
  const std::string log = FileBytes(JsonPath() + ".log");
  EXPECT_NE(log.find("JSON: " + json + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("humidity=255"), std::string::npos) << "the raw record as sent";
  const std::vector<std::wstring> parsed = ParsedEntries();
  EXPECT_NE(std::find(parsed.begin(), parsed.end(), L"humidity = 255"), parsed.end());
  EXPECT_NE(std::find(parsed.begin(), parsed.end(), L"tempf = 70.5"), parsed.end());
  EXPECT_NE(Current().find("\"temperature\":20.59"), std::string::npos);
  platform::SetTimeForTesting(std::nullopt);
}

} // namespace
} // namespace apptest
