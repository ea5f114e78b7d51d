// The outbound integrations' hook: each processed upload is passed on after
// the station has its reply, with the query exactly as it was sent.

#include <cstdint>
#include <stdexcept>

#include "AppFixture.h"
#include "outbound/UploadSink.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

// Records every upload and, at each call, how much of the reply the station
// already holds: the reply is sent before the integrations are called.
class RecordingSink : public outbound::UploadSink {
public:
  explicit RecordingSink(Station* station = nullptr) : station_(station) {}

  void Submit(const outbound::Upload& upload) override {
    uploads.push_back(upload);
    if (station_ != nullptr) {
      // No event loop of the receiver runs here: only what was sent before
      // Submit can arrive.
      QTcpSocket& socket = station_->Socket();
      while (replyAtSubmit.size() < 87 && socket.waitForReadyRead(2000))
        replyAtSubmit += socket.readAll();
      replyAtSubmit += socket.readAll();
    }
  }

  std::vector<outbound::Upload> uploads;
  QByteArray replyAtSubmit;

private:
  Station* station_;
};

class ThrowingSink : public outbound::UploadSink {
public:
  void Submit(const outbound::Upload&) override { throw std::runtime_error("broker gone"); }
};

TEST_F(DialogTest, EachSinkGetsTheQueryByteForByteAfterTheReplyWasSent) {
  platform::SetTimeForTesting(1594807840);
  StartDialog();
  Station station(dlg_->Port);
  ASSERT_TRUE(station.Connected());
  auto first = std::make_unique<RecordingSink>(&station);
  auto second = std::make_unique<RecordingSink>();
  RecordingSink& firstSink = *first;
  RecordingSink& secondSink = *second;
  dlg_->UploadReceiver().AddSink(std::move(first));
  dlg_->UploadReceiver().AddSink(std::move(second));

  // Bytes above 0x7F, escapes, '+', a credential and an empty pair stay as
  // they are; the query ends at the first space.
  const QByteArray query("ID=K1&PASSWORD=s%26cret&tempf=70.5&name=caf\xE9+\xFF&&dateutc=2020-07-15%2010:10:40");
  station.Send(Request(query));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return secondSink.uploads.size() == 1; }));

  ASSERT_EQ(firstSink.uploads.size(), 1u);
  EXPECT_EQ(firstSink.replyAtSubmit.size(), 87) << "the reply goes out before the integrations are called";
  for (const RecordingSink* sink : {&firstSink, &secondSink}) {
    const outbound::Upload& upload = sink->uploads.front();
    EXPECT_EQ(upload.query, query.toStdString());
    EXPECT_EQ(upload.receivedAt, 1594807840);
    EXPECT_EQ(upload.readings.size(), 5u);
    EXPECT_EQ(upload.readings.at(L"tempf"), L"70.5");
    EXPECT_EQ(upload.readings.at(L"PASSWORD"), L"s%26cret") << "the integrations get the real credentials";
    EXPECT_EQ(upload.readings.at(L"name"), L"caf\u00E9+\u00FF");
  }

  // A second upload on the same connection is passed on too.
  station.Send(Request("tempf=71"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return secondSink.uploads.size() == 2; }));
  EXPECT_EQ(secondSink.uploads.back().query, "tempf=71");
}

TEST_F(DialogTest, ARequestWithoutQueryOrWithTheConnectionClosedAtOnceStillReachesTheSinks) {
  Store(L"DefaultRate", 0); // the connection ends right after the reply
  StartDialog();
  auto sink = std::make_unique<RecordingSink>();
  RecordingSink& recorded = *sink;
  dlg_->UploadReceiver().AddSink(std::move(sink));

  Station station(dlg_->Port);
  station.Send("GET /report/ HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(station.WaitForClose(3000));
  EXPECT_EQ(station.Received().size(), 87);
  ASSERT_EQ(recorded.uploads.size(), 1u);
  EXPECT_EQ(recorded.uploads.front().query, "") << "no '?', no query";
}

TEST_F(DialogTest, ASinkThatThrowsKeepsTheUploadFromNoOtherSink) {
  StartDialog();
  auto sink = std::make_unique<RecordingSink>();
  RecordingSink& recorded = *sink;
  dlg_->UploadReceiver().AddSink(std::make_unique<ThrowingSink>());
  dlg_->UploadReceiver().AddSink(std::move(sink));

  EXPECT_EQ(Upload(Request("tempf=70")).size(), 87);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return recorded.uploads.size() == 1; }));
  EXPECT_EQ(recorded.uploads.front().query, "tempf=70");
}

TEST_F(DialogTest, AnUploadStoppedByTheClockGoesToNoSink) {
  StartDialog();
  auto sink = std::make_unique<RecordingSink>();
  RecordingSink& recorded = *sink;
  dlg_->UploadReceiver().AddSink(std::move(sink));
  platform::SetTimeForTesting(INT64_MAX); // no local time for this

  Station station(dlg_->Port);
  station.Send(Request("tempf=70"));
  ASSERT_TRUE(WaitForUploads(1));
  EXPECT_FALSE(testsupport::WaitUntil([&] { return !recorded.uploads.empty(); }, 100));
  EXPECT_TRUE(station.Received().isEmpty()) << "no reply either";
}

} // namespace
} // namespace apptest
