// The station link on its own, with a recording owner in place of the
// dialog: what it reports, what it sends, and an owner that ends the
// connection while an upload is being handled.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <string>
#include <vector>

#include "link/MyEchoSocket.h"
#include "link/StationEvents.h"
#include "link/StationListener.h"
#include "support/TestSupport.h"

namespace {

class RecordingOwner : public stationlink::StationEvents {
public:
  void ConnectionCame(std::unique_ptr<MyEchoSocket> connection, bool accepted,
                      const std::wstring& localAddress) override {
    ++connections;
    lastAccepted = accepted;
    lastAddress = localAddress;
    station = std::move(connection);
  }

  void ReceiveUpload(MyEchoSocket& connection, const std::string& request) override {
    EXPECT_EQ(&connection, station.get());
    requests.push_back(request);
    if (replyAndEnd) {
      // As the dialog does with a refresh time of 0: answer, then end the
      // connection from inside the report.
      connection.SendReply();
      station.reset();
    }
  }

  std::unique_ptr<MyEchoSocket> station;
  int connections = 0;
  bool lastAccepted = false;
  std::wstring lastAddress;
  std::vector<std::string> requests;
  bool replyAndEnd = false;
};

class StationLinkTest : public testing::Test {
protected:
  void SetUp() override {
    // Port 0 is refused by design; find a free one first.
    port_ = testsupport::FreeLoopbackPort();
    ASSERT_NE(port_, 0);
    listener_.Owner = &owner_;
    const stationlink::ListenOutcome outcome = stationlink::ListenOnFirstFreePort(listener_, port_);
    ASSERT_EQ(outcome.offset, 0);
  }

  QByteArray Read(QTcpSocket& client, int count) {
    QByteArray got;
    testsupport::WaitUntil([&] {
      got += client.readAll();
      return got.size() >= count;
    });
    return got;
  }

  int port_ = 0;
  RecordingOwner owner_;
  MyEchoSocket listener_;
};

TEST_F(StationLinkTest, AnAcceptedConnectionIsHandedToTheOwnerAndARequestInPiecesIsOneUpload) {
  QTcpSocket client;
  client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port_));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.connections == 1; }));
  EXPECT_TRUE(owner_.lastAccepted);
  EXPECT_EQ(owner_.lastAddress, L"127.0.0.1");
  ASSERT_NE(owner_.station, nullptr);

  const std::string request = "GET /?tempf=70&x=\xE9 HTTP/1.1\r\nHost: pc\r\n\r\n";
  client.write(request.substr(0, 9).c_str());
  client.flush();
  testsupport::Pump(50);
  EXPECT_TRUE(owner_.requests.empty()) << "half a request is no upload";
  client.write(request.substr(9).c_str());
  client.flush();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() == 1; }));
  EXPECT_EQ(owner_.requests.front(), request);

  owner_.station->SendReply();
  const QByteArray reply = Read(client, 87);
  ASSERT_EQ(reply.size(), 87);
  EXPECT_TRUE(reply.startsWith("\nHTTP/1.1 200 OK\n"));
  EXPECT_EQ(reply.back(), '\0');
}

TEST_F(StationLinkTest, AnOwnerThatEndsTheConnectionDuringAnUploadStopsTheRestOfItsRequests) {
  owner_.replyAndEnd = true;
  QTcpSocket client;
  client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port_));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.connections == 1; }));

  // Two requests in one segment: the first ends the connection, so the
  // second is never reported (and nothing touches the deleted socket).
  client.write("GET /?a=1 HTTP/1.1\r\n\r\nGET /?a=2 HTTP/1.1\r\n\r\n");
  client.flush();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() == 1; }));
  EXPECT_EQ(Read(client, 87).size(), 87) << "the reply still reaches the station";
  EXPECT_TRUE(testsupport::WaitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
  testsupport::Pump(600); // past the idle deadline a live connection would have armed
  EXPECT_EQ(owner_.requests, std::vector<std::string>{"GET /?a=1 HTTP/1.1\r\n\r\n"});
}

TEST_F(StationLinkTest, TheRestOfARequestIsReportedWhenTheStationClosesItsEnd) {
  QTcpSocket client;
  client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port_));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.connections == 1; }));
  client.write("GET /?tempf=70 HTTP/1.1\r\nHost:");
  client.flush();
  client.disconnectFromHost();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() == 1; }));
  EXPECT_EQ(owner_.requests.front(), "GET /?tempf=70 HTTP/1.1\r\nHost:");
}

TEST(StationListener, FallsBackPastATakenPortAndRefusesPortsOutsideTheRange) {
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4));
  MyEchoSocket listener;
  const stationlink::ListenOutcome taken = stationlink::ListenOnFirstFreePort(listener, squatter.serverPort());
  if (taken.offset == stationlink::PortsTried)
    GTEST_SKIP() << "the ten ports after " << squatter.serverPort() << " are all taken here";
  EXPECT_GT(taken.offset, 0);
  EXPECT_TRUE(listener.IsOpen());

  MyEchoSocket outside;
  const stationlink::ListenOutcome refused = stationlink::ListenOnFirstFreePort(outside, 65536);
  EXPECT_EQ(refused.offset, stationlink::PortsTried);
  EXPECT_EQ(refused.reason, L"port outside 1 to 65535");
  EXPECT_FALSE(outside.IsOpen());
}

} // namespace
