// An upload the station has had its answer for lands in the history store,
// after the reply, as its metric readings and never its password.

#include "AppFixture.h"
#include "outbound/HistoryRecorder.h"
#include "outbound/HistoryStore.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

TEST_F(DialogTest, AnAnsweredUploadLandsInTheHistory) {
  platform::SetTimeForTesting(1706702400); // 2024-01-31T12:00:00Z
  StartDialog();
  const std::string path = dir_.filePath("data/vantrel/history.sqlite").toStdString();
  dlg_->UploadReceiver().AddSink(std::make_unique<outbound::HistoryRecorder>([path] { return path; }, 30));

  const QByteArray reply =
      Upload(Request("ID=KTEST1&PASSWORD=s3cret&tempf=70.5&humidity=56&baromin=29.92&windspeedmph=5.0"
                     "&winddir=270&dailyrainin=0.12&absbaromin=29.5&dateutc=2024-01-31%2012:00:00"));
  EXPECT_EQ(reply.size(), 87);

  const std::string expected =
      processing::HistoryCsvHeader() +
      "2024-01-31T12:00:00Z,KTEST1,21.39,,,,56,,1013.21,8.05,,270,,3.05,,,,,,21.05,21.05,998.98" +
      std::string(processing::MetricReadingCount - 20, ',') + "\n";
  std::string csv;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    std::string error;
    auto store = outbound::HistoryStore::Open(path, error);
    csv.clear();
    return store && store->Export({}, csv, error) && csv == expected;
  })) << csv;
  EXPECT_EQ(csv.find("s3cret"), std::string::npos);
  platform::SetTimeForTesting(std::nullopt);
}

} // namespace
} // namespace apptest
