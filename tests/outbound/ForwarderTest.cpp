// Forwarding over loopback against a small HTTP server the test starts:
// what reaches the server, byte for byte, over HTTP and HTTPS; what the
// console shows when a target fails; and the pacing of requests.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostInfo>

#include <memory>
#include <string>

#include "support/LoopbackHttpServer.h"
#include "support/StderrCapture.h"
#include "outbound/Forwarder.h"
#include "platform/HttpClient.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::StderrCapture;
using testsupport::WaitUntil;

class ForwarderTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // The test authority is trusted by this process only; the certificates
    // it did not sign, or signed for another name, must still be refused.
    ASSERT_TRUE(platform::TrustCertificatesForTesting(testsupport::ReadTestData("tls/test-ca.pem")));
  }

  static outbound::Upload UploadOf(const std::string& query) {
    outbound::Upload upload;
    upload.query = query;
    upload.receivedAt = 1'700'000'000;
    return upload;
  }

  // What a failed forward wrote: the first line waited for, then a little
  // longer, so that a second line would be there too. Empty if none came.
  static std::vector<std::string> FailureLines(StderrCapture& errors) {
    if (!WaitUntil([&] { return !errors.Lines().empty(); }, 5000))
      return {};
    testsupport::RunDueEvents(); // for a second line that must not come
    return errors.Lines();
  }

  // Shows that the forward of an earlier upload to |server| has ended: a
  // target gets its next request only once the one before has ended, so
  // when this upload's request is in, whatever the earlier one was to
  // print has been printed. The server holds it unanswered from then on.
  static void FollowWithHeldUpload(LoopbackHttpServer& server, outbound::UploadSink& forwarder,
                                   std::size_t requestsBefore) {
    server.behaviour = LoopbackHttpServer::Behaviour::Hold;
    forwarder.Submit(UploadOf("after=1"));
    ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == requestsBefore + 1; }, 5000));
    EXPECT_EQ(server.RequestLine(requestsBefore).rfind("GET /", 0), 0u);
    EXPECT_NE(server.RequestLine(requestsBefore).find("?after=1 HTTP/1.1"), std::string::npos);
  }
};

// Escapes in lower and upper case, '+', raw ':' '/' '|' '#' '[' and a byte
// above 0x7f: what a URL class would re-encode or cut goes out unchanged.
const std::string OddQuery =
    "ID=KX&PASSWORD=s3cr%2fet&dateutc=2022-11-21%2013:29:52&softwaretype=a+b/c:d&x=%41%7e|[1]#f\xe9&";

TEST_F(ForwarderTest, RequestReachesThePlainServerByteForByteSecretsIncluded) {
  LoopbackHttpServer server;
  StderrCapture errors;
  auto forwarder = outbound::MakeForwarder(server.WideBase("/weatherstation/updateweatherstation.php"), false);
  ASSERT_NE(forwarder, nullptr);
  forwarder->Submit(UploadOf(OddQuery));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000));
  EXPECT_EQ(server.requests[0], "GET /weatherstation/updateweatherstation.php?" + OddQuery +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                    "\r\nUser-Agent: Vantrel\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  ASSERT_NO_FATAL_FAILURE(FollowWithHeldUpload(server, *forwarder, 1));
  EXPECT_EQ(errors.Text(), "") << "success prints nothing";
}

TEST_F(ForwarderTest, RequestReachesTheTlsServerByteForByte) {
  LoopbackHttpServer server("loopback");
  StderrCapture errors;
  auto forwarder = outbound::MakeForwarder(server.WideBase(), false);
  forwarder->Submit(UploadOf(OddQuery));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000)) << errors.Text();
  EXPECT_EQ(server.RequestLine(0), "GET /wx?" + OddQuery + " HTTP/1.1");
  // The answer is read over TLS too: a success leaves no line.
  ASSERT_NO_FATAL_FAILURE(FollowWithHeldUpload(server, *forwarder, 1));
  EXPECT_EQ(errors.Text(), "");
}

TEST_F(ForwarderTest, CertificateThatDoesNotVerifyIsRefusedAndNothingIsSent) {
  for (const char* certificate : {"stray", "wrong-name"}) {
    SCOPED_TRACE(certificate);
    LoopbackHttpServer server(certificate);
    StderrCapture errors;
    auto forwarder = outbound::MakeForwarder(server.WideBase(), false);
    forwarder->Submit(UploadOf("ID=KX&PASSWORD=hunter2&tempf=50"));
    const auto lines = FailureLines(errors);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Forward to " + server.Base() + " failed: TLS: ", 0), 0u) << lines[0];
    EXPECT_TRUE(server.requests.empty()) << "the password never went to an unverified server";
  }
}

TEST_F(ForwarderTest, EachFailureGivesOneLineNamingTargetAndReasonWithoutThePassword) {
  struct Case {
    const char* what;
    LoopbackHttpServer::Behaviour behaviour;
    QByteArray answer;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"500", LoopbackHttpServer::Behaviour::Answer,
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", "HTTP 500 Internal Server Error"},
      {"closed mid-response", LoopbackHttpServer::Behaviour::Answer,
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsucc", "the connection closed in the middle of the answer"},
      {"closed without answer", LoopbackHttpServer::Behaviour::CloseAtOnce, "",
       "the connection closed before an answer came"},
      {"service says no", LoopbackHttpServer::Behaviour::Answer,
       "HTTP/1.1 200 OK\r\nContent-Length: 57\r\n\r\nINVALIDPASSWORDID|Password or key and/or id are incorrect",
       "the service refused the upload: INVALIDPASSWORDID|Password or key and/or id are incorrect"},
      {"answer echoes the query", LoopbackHttpServer::Behaviour::Answer,
       "HTTP/1.1 200 OK\r\n\r\nerror in ID=KX&PASSWORD=hunter2&tempf=50\n",
       "the service refused the upload: error in ID=KX&PASSWORD=****&tempf=50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackHttpServer server;
    server.behaviour = c.behaviour;
    server.answer = c.answer;
    StderrCapture errors;
    auto forwarder = outbound::MakeForwarder(server.WideBase(), false);
    forwarder->Submit(UploadOf("ID=KX&PASSWORD=hunter2&tempf=50"));
    const auto lines = FailureLines(errors);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Forward to " + server.Base() + " failed: " + c.reason);
    EXPECT_EQ(errors.Text().find("hunter2"), std::string::npos);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_NE(server.requests[0].find("PASSWORD=hunter2"), std::string::npos);
  }
}

TEST_F(ForwarderTest, RefusedConnectionIsReported) {
  const testsupport::RefusingPort refusing;
  ASSERT_NE(refusing.Port(), 0);
  const int port = refusing.Port();
  StderrCapture errors;
  auto forwarder = outbound::MakeForwarder(L"http://127.0.0.1:" + std::to_wstring(port) + L"/wx", false);
  forwarder->Submit(UploadOf("PASSWORD=hunter2&tempf=50"));
  EXPECT_EQ(FailureLines(errors), std::vector<std::string>{"Forward to http://127.0.0.1:" + std::to_string(port) +
                                                     "/wx failed: connection refused"});
}

TEST_F(ForwarderTest, UnknownHostIsReported) {
  // The name is looked up by the system's resolver; where that takes longer
  // than the forward may wait, this machine cannot show it.
  QElapsedTimer lookup;
  lookup.start();
  const QHostInfo info = QHostInfo::fromName("no-such-host.invalid");
  if (info.error() != QHostInfo::HostNotFound || lookup.elapsed() > 3000)
    GTEST_SKIP() << "the resolver does not say \"not found\" quickly here";
  StderrCapture errors;
  auto forwarder = outbound::MakeForwarder(L"http://no-such-host.invalid/wx", false);
  forwarder->Submit(UploadOf("PASSWORD=hunter2&tempf=50"));
  ASSERT_TRUE(WaitUntil([&] { return !errors.Lines().empty(); }, 8000));
  EXPECT_EQ(errors.Lines().at(0), "Forward to http://no-such-host.invalid/wx failed: host not found");
}

TEST_F(ForwarderTest, UnderABurstTheNewestUploadGoesNextAndTheOthersAreDropped) {
  LoopbackHttpServer server;
  server.behaviour = LoopbackHttpServer::Behaviour::Hold;
  auto forwarder = outbound::MakeForwarder(server.WideBase(), false);
  forwarder->Submit(UploadOf("n=1"));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000));
  for (int n = 2; n <= 20; ++n)
    forwarder->Submit(UploadOf("n=" + std::to_string(n)));
  server.behaviour = LoopbackHttpServer::Behaviour::Answer;
  server.Release();
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 2; }, 5000));
  EXPECT_EQ(server.RequestLine(1), "GET /wx?n=20 HTTP/1.1");
  // Nothing else went meanwhile, nor after the newest: the next upload's
  // request is the third, over the third connection.
  ASSERT_NO_FATAL_FAILURE(FollowWithHeldUpload(server, *forwarder, 2));
  EXPECT_EQ(server.Connections(), 3) << "one request in flight per target";
}

TEST_F(ForwarderTest, TargetThatNeverAnswersIsAbandonedAfterTenSecondsAndTheWaitingUploadGoes) {
  LoopbackHttpServer server;
  server.behaviour = LoopbackHttpServer::Behaviour::Silent;
  StderrCapture errors;
  auto forwarder = outbound::MakeForwarder(server.WideBase(), false);
  forwarder->Submit(UploadOf("n=1"));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000));
  forwarder->Submit(UploadOf("n=2"));
  // The real clock: this is the one place the timer of the forwarder is
  // seen to fire. The rule's edges are tested on a fake clock.
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 2; }, 15000));
  EXPECT_EQ(server.RequestLine(1), "GET /wx?n=2 HTTP/1.1");
  const auto lines = errors.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Forward to " + server.Base() + " failed: no answer within 10 s");
}

TEST_F(ForwarderTest, UploadWithoutQueryIsNotForwarded) {
  LoopbackHttpServer server;
  auto forwarder = outbound::MakeForwarder(server.WideBase(), false);
  forwarder->Submit(UploadOf(""));
  ASSERT_NO_FATAL_FAILURE(FollowWithHeldUpload(server, *forwarder, 0));
  EXPECT_EQ(server.Connections(), 1) << "only the upload with a query went";
}

TEST_F(ForwarderTest, NoTargetMeansNoForwarderAndBadTargetsAreReportedOnce) {
  StderrCapture errors;
  processing::ForwardEntries settings;
  EXPECT_EQ(outbound::MakeForwarder(settings), nullptr) << "nothing set";
  EXPECT_EQ(outbound::MakeForwarder(L"", false), nullptr);
  EXPECT_EQ(errors.Text(), "");

  settings.targets = L"ftp://a.example/x gopher://b.example";
  EXPECT_EQ(outbound::MakeForwarder(settings), nullptr);
  const auto lines = errors.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Forward: skipping target \"ftp://a.example/x\": not an http or https URL");

  LoopbackHttpServer server;
  settings.targets = L"mailto:x@y " + server.WideBase();
  settings.verbose = true;
  auto forwarder = outbound::MakeForwarder(settings);
  ASSERT_NE(forwarder, nullptr);
  forwarder->Submit(UploadOf("PASSWORD=hunter2&n=1"));
  ASSERT_TRUE(WaitUntil([&] { return errors.Lines().size() == 5; }, 5000)) << errors.Text();
  const auto verbose = errors.Lines();
  EXPECT_EQ(verbose[3], "Forward: each upload goes on to " + server.Base());
  EXPECT_EQ(verbose[4].rfind("Forward to " + server.Base() + ": HTTP 200 in ", 0), 0u) << verbose[4];
}

} // namespace
