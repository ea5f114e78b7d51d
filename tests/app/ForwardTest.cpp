// Forwarding in the running receiver: start-up adds it when [Forward] names a
// target, and a target that never answers holds up no reply.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "AppFixture.h"
#include "app/VantrelApp.h"
#include "outbound/Forwarder.h"
#include "platform/Settings.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

using testsupport::LoopbackHttpServer;

TEST_F(DialogTest, TargetThatNeverAnswersHoldsUpNoReplyAndGetsOneRequest) {
  LoopbackHttpServer silent;
  silent.behaviour = LoopbackHttpServer::Behaviour::Silent;
  StartDialog();
  dlg_->UploadReceiver().AddSink(outbound::MakeForwarder(silent.WideBase(), false));
  for (int n = 0; n < 5; ++n) {
    const QByteArray reply = Upload(Request("ID=K1&PASSWORD=pw&tempf=5" + QByteArray::number(n)));
    ASSERT_EQ(reply.size(), 87) << "upload " << n;
  }
  EXPECT_TRUE(WaitForUploads(5));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return silent.requests.size() == 1; }));
  EXPECT_FALSE(testsupport::WaitUntil([&] { return silent.Connections() > 1; }, 100))
      << "the others wait for the one in flight";
  EXPECT_EQ(silent.RequestLine(0), "GET /wx?ID=K1&PASSWORD=pw&tempf=50 HTTP/1.1");
}

TEST_F(DialogTest, UploadsInEcowittFormAreNotForwarded) {
  LoopbackHttpServer server;
  StartDialog();
  dlg_->UploadReceiver().AddSink(outbound::MakeForwarder(server.WideBase(), false));
  // Ambient's form as a GET, then an Ecowitt gateway's POST: neither
  // carries what a Weather Underground service needs.
  ASSERT_EQ(Upload(QByteArray::fromStdString(testsupport::ReadTestData("ambient-ambweatherpro-5.2.5.txt"))).size(), 87);
  ASSERT_EQ(Upload(QByteArray::fromStdString(testsupport::ReadTestData("ecowitt-wh2650a-1.6.8.txt"))).size(), 87);
  // A Weather Underground upload after them is forwarded, and is the only one.
  ASSERT_EQ(Upload(Request("ID=K1&PASSWORD=pw&tempf=50")).size(), 87);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return server.requests.size() == 1; }));
  testsupport::Pump(200);
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.RequestLine(0), "GET /wx?ID=K1&PASSWORD=pw&tempf=50 HTTP/1.1");
}

TEST_F(DialogTest, StartUpForwardsWhenTheForwardSectionNamesATarget) {
  LoopbackHttpServer server;
  ASSERT_TRUE(platform::WriteProfileString(L"Forward", L"Targets",
                                           L"ftp://skipped.example " + server.WideBase("/up.php")));
  QByteArray reply;
  bool forwarded = false;
  QTimer::singleShot(0, [&] {
    Station station(port_);
    station.Send(Request("ID=K1&PASSWORD=pw&dateutc=2022-11-21%2013:29:52&tempf=51"));
    reply = station.WaitForReply();
    forwarded = testsupport::WaitUntil([&] { return server.requests.size() == 1; });
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible())
        window->close();
    }
  });
  CVantrelApp app;
  app.InitInstance(true);
  EXPECT_EQ(reply.size(), 87);
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(server.RequestLine(0), "GET /up.php?ID=K1&PASSWORD=pw&dateutc=2022-11-21%2013:29:52&tempf=51 HTTP/1.1");
  testsupport::ClearSettings();
}

} // namespace
} // namespace apptest
