// The station link on its own, with a recording owner in place of the
// receiver: what it reports, what it sends, and an owner that ends the
// connection while an upload is being handled.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/StationConnection.h"
#include "link/StationListener.h"
#include "support/TestSupport.h"

namespace {

// Takes each connection the listener hands over, as the receiver does, and
// records what it reports.
class RecordingOwner {
public:
  explicit RecordingOwner(stationlink::StationListener& listener) : listener_(listener) {
    QObject::connect(&listener, &stationlink::StationListener::connectionArrived, [this] { Take(); });
  }

  void Take() {
    ++connections;
    station = listener_.TakeConnection();
    ASSERT_NE(station, nullptr);
    lastAccepted = station->IsOpen();
    lastAddress = station->LocalAddress();
    stationlink::StationConnection* connection = station.get();
    QObject::connect(connection, &stationlink::StationConnection::requestReady,
                     [this, connection](const std::string& request) { Report(*connection, request); });
    QObject::connect(connection, &stationlink::StationConnection::finished, [this] { ++finished; });
  }

  void Report(stationlink::StationConnection& connection, const std::string& request) {
    EXPECT_EQ(&connection, station.get());
    if (depth > 0)
      nested = true;
    requests.push_back(request);
    if (during) {
      // As a message box does: the event loop runs inside the report.
      ++depth;
      std::exchange(during, nullptr)();
      --depth;
    }
    if (replyAndEnd) {
      // As the receiver does with a refresh time of 0: answer, then end the
      // connection from inside the report.
      connection.SendReply();
      station.reset();
    }
  }

  std::unique_ptr<stationlink::StationConnection> station;
  int connections = 0;
  int finished = 0;
  bool lastAccepted = false;
  std::wstring lastAddress;
  std::vector<std::string> requests;
  bool replyAndEnd = false;
  // Run inside the next report, once.
  std::function<void()> during;
  int depth = 0;
  bool nested = false; // a report came inside another

private:
  stationlink::StationListener& listener_;
};

class StationLinkTest : public testing::Test {
protected:
  void SetUp() override {
    const stationlink::ListenOutcome outcome = listener_.Listen(FreePort());
    ASSERT_LT(outcome.offset, stationlink::PortsTried);
    port_ = listener_.LocalPort();
    ASSERT_NE(port_, 0);
  }

  static int FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::AnyIPv4))
      return 0;
    return probe.serverPort();
  }

  // A connection that the owner has been handed.
  void Connect(QTcpSocket& client) {
    const int before = owner_.connections;
    client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port_));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.connections == before + 1; }));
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
  stationlink::StationListener listener_;
  RecordingOwner owner_{listener_};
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
  testsupport::RunDueEvents(); // the bytes are read: no upload comes of them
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

  // A second connection's unfinished request, taken when its idle time has
  // passed: by then the first connection, had it lived on with its second
  // request pending, would have reported that too.
  QTcpSocket second;
  ASSERT_NO_FATAL_FAILURE(Connect(second));
  second.write("GET /?a=3");
  second.flush();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() == 2; }));
  EXPECT_EQ(owner_.requests, (std::vector<std::string>{"GET /?a=1 HTTP/1.1\r\n\r\n", "GET /?a=3"}));
}

TEST_F(StationLinkTest, AnUnfinishedRequestIsTakenAsItStandsWhenTheStationGoesQuiet) {
  QTcpSocket client;
  ASSERT_NO_FATAL_FAILURE(Connect(client));
  client.write("GET /?tempf=70 HTTP/1.1\r\nHo");
  client.flush();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() == 1; }));
  EXPECT_EQ(owner_.requests.front(), "GET /?tempf=70 HTTP/1.1\r\nHo");
  EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState) << "the station's end stayed open throughout";

  // The connection goes on: the next request is gathered afresh.
  client.write("GET /?tempf=71 HTTP/1.1\r\n\r\n");
  client.flush();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() == 2; }));
  EXPECT_EQ(owner_.requests.back(), "GET /?tempf=71 HTTP/1.1\r\n\r\n");
}

TEST_F(StationLinkTest, BytesThatComeWhileAnIdleTakeOverIsHandledAreReportedAfterIt) {
  QTcpSocket client;
  ASSERT_NO_FATAL_FAILURE(Connect(client));
  owner_.during = [&] {
    // The owner waits (a message box) while the station sends its next
    // request and closes its end.
    client.write("GET /?b=2 HTTP/1.1\r\n\r\nGET /?b=3");
    client.flush();
    client.disconnectFromHost();
    testsupport::RunDueEvents(); // the bytes are read here; their report waits until this one is done
  };
  client.write("GET /?b=1");
  client.flush();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() == 3; }));
  EXPECT_FALSE(owner_.nested) << "no report inside another";
  EXPECT_EQ(owner_.requests, (std::vector<std::string>{"GET /?b=1", "GET /?b=2 HTTP/1.1\r\n\r\n", "GET /?b=3"}));
}

TEST_F(StationLinkTest, AConnectionItsOwnerClosedReportsNothingMore) {
  QTcpSocket client;
  ASSERT_NO_FATAL_FAILURE(Connect(client));
  // A request and the start of the next: once the first is reported, the
  // rest waits for its idle time. The owner then closes the connection (as
  // the dialog's countdown does) and keeps the object a while.
  client.write("GET /?a=0 HTTP/1.1\r\n\r\nGET /?a=1");
  client.flush();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() == 1; }));
  owner_.station->Close();

  // Another connection's idle time passing shows that the closed one's
  // would have passed too.
  QTcpSocket second;
  stationlink::StationConnection* first = owner_.station.release(); // kept alive, not the owner's any more
  ASSERT_NO_FATAL_FAILURE(Connect(second));
  second.write("GET /?a=2");
  second.flush();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return owner_.requests.size() >= 2; }));
  EXPECT_EQ(owner_.requests, (std::vector<std::string>{"GET /?a=0 HTTP/1.1\r\n\r\n", "GET /?a=2"}));
  delete first;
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
  EXPECT_EQ(owner_.finished, 1) << "the station's end is reported after its last request";
  EXPECT_TRUE(owner_.station->IsOpen()) << "the connection stays for its owner to end";
}

TEST(StationListener, FallsBackPastATakenPortAndRefusesPortsOutsideTheRange) {
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4));
  stationlink::StationListener listener;
  const stationlink::ListenOutcome taken = listener.Listen(squatter.serverPort());
  if (taken.offset == stationlink::PortsTried)
    GTEST_SKIP() << "the ten ports after " << squatter.serverPort() << " are all taken here";
  EXPECT_GT(taken.offset, 0);
  EXPECT_TRUE(listener.IsListening());
  EXPECT_EQ(listener.LocalPort(), squatter.serverPort() + taken.offset);

  stationlink::StationListener outside;
  const stationlink::ListenOutcome refused = outside.Listen(65536);
  EXPECT_EQ(refused.offset, stationlink::PortsTried);
  EXPECT_EQ(refused.reason, L"port outside 1 to 65535");
  EXPECT_FALSE(outside.IsListening());
}

} // namespace
