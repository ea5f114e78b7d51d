// Writing to InfluxDB's 2.x API against a stand-in on loopback (Debian has
// no 2.x server): the path, the token, the body of each batch, and what
// the console shows when the server refuses. The 1.x API is written to a
// real influxd in tests/system/InfluxTest.cpp.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "outbound/InfluxWriter.h"
#include "platform/HttpClient.h"
#include "processing/HistoryRow.h"
#include "processing/InfluxWrite.h"
#include "processing/TextCodec.h"
#include "support/LoopbackHttpServer.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::StderrCapture;
using testsupport::WaitUntil;

const QByteArray NoContent = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

QByteArray Answer(const char* statusLine, const QByteArray& body) {
  return QByteArray(statusLine) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class InfluxWriterTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::TrustCertificatesForTesting(testsupport::ReadTestData("tls/test-ca.pem")));
  }

  // Short waits, so that a test takes a fraction of a second.
  static processing::InfluxQueueLimits Quick() {
    processing::InfluxQueueLimits limits;
    limits.waitMs = 50;
    limits.retryMs = 50;
    return limits;
  }

  std::unique_ptr<outbound::UploadSink> Writer(const processing::InfluxQueueLimits& limits = Quick()) {
    processing::InfluxEntries settings;
    settings.url = processing::Utf8ToWide(server.Base("/"));
    settings.org = L"home lab";
    settings.bucket = L"wx";
    settings.token = L"s3cr3t-T0ken==";
    return outbound::MakeInfluxWriter(settings, processing::EcowittEntries{}, limits);
  }

  static outbound::Upload UploadOf(const std::wstring& station, const std::wstring& tempf, std::int64_t at) {
    outbound::Upload upload;
    upload.readings = {{L"ID", station}, {L"tempf", tempf}, {L"humidity", L"56"}};
    upload.receivedAt = at;
    return upload;
  }

  static std::string PointOf(const outbound::Upload& upload) {
    const processing::HistoryRow row = processing::MakeHistoryRow(upload.readings, upload.receivedAt);
    return processing::InfluxPoint(row.station, row.values, row.time);
  }

  LoopbackHttpServer server;
};

TEST_F(InfluxWriterTest, ABatchGoesToTheBucketWithTheTokenAndEveryUploadsPointInOrder) {
  server.answer = NoContent;
  StderrCapture errors;
  auto writer = Writer();
  ASSERT_NE(writer, nullptr);
  const outbound::Upload uploads[] = {UploadOf(L"KX1", L"70.52", 1798027200), UploadOf(L"KX1", L"71", 1798027216),
                                      UploadOf(L"Other station", L"32", 1798027232)};
  for (const outbound::Upload& u : uploads)
    writer->Submit(u);
  EXPECT_TRUE(server.requests.empty()) << "Submit only queues";
  ASSERT_TRUE(WaitUntil([&] { return !server.requests.empty(); }, 5000));
  testsupport::RunDueEvents();
  ASSERT_EQ(server.requests.size(), 1u) << "one batch for uploads that came together";
  EXPECT_EQ(server.RequestLine(0), "POST /api/v2/write?org=home%20lab&bucket=wx&precision=s HTTP/1.1");
  EXPECT_NE(server.requests[0].find("\r\nAuthorization: Token s3cr3t-T0ken==\r\n"), std::string::npos)
      << server.requests[0];
  EXPECT_EQ(server.bodies[0], PointOf(uploads[0]) + PointOf(uploads[1]) + PointOf(uploads[2]));
  EXPECT_EQ(server.bodies[0].rfind("weather,station=KX1 ", 0), 0u) << server.bodies[0];
  EXPECT_NE(server.bodies[0].find("temperature=21.4,"), std::string::npos) << server.bodies[0];
  EXPECT_NE(server.bodies[0].find("weather,station=Other\\ station "), std::string::npos) << server.bodies[0];
  EXPECT_EQ(errors.Text(), "") << "a write that works says nothing";
}

// 1.x over HTTPS: the database in the path, the user and password as basic
// authentication, never in the request line.
TEST_F(InfluxWriterTest, AWriteTo1xOverHttpsCarriesTheDatabaseAndBasicAuthentication) {
  LoopbackHttpServer tls("loopback");
  tls.answer = NoContent;
  processing::InfluxEntries settings;
  settings.url = processing::Utf8ToWide(tls.Base(""));
  settings.database = L"weather";
  settings.user = L"vantrel";
  settings.password = L"pa:ss";
  StderrCapture errors;
  auto writer = outbound::MakeInfluxWriter(settings, processing::EcowittEntries{}, Quick());
  ASSERT_NE(writer, nullptr);
  const outbound::Upload upload = UploadOf(L"KX1", L"50", 1798027200);
  writer->Submit(upload);
  ASSERT_TRUE(WaitUntil([&] { return !tls.bodies.empty(); }, 5000)) << errors.Text();
  EXPECT_EQ(tls.RequestLine(0), "POST /write?db=weather&precision=s HTTP/1.1");
  EXPECT_NE(tls.requests[0].find("\r\nAuthorization: Basic dmFudHJlbDpwYTpzcw==\r\n"), std::string::npos)
      << tls.requests[0];
  EXPECT_EQ(tls.bodies[0], PointOf(upload));
  EXPECT_EQ(errors.Text(), "");
}

TEST_F(InfluxWriterTest, ARefusedTokenIsOneLineAndThePointsGoOnceItIsAccepted) {
  server.answer = Answer("HTTP/1.1 401 Unauthorized", "{\"code\":\"unauthorized\",\"message\":\"unauthorized\"}");
  StderrCapture errors;
  auto writer = Writer();
  const outbound::Upload first = UploadOf(L"KX1", L"50", 1798027200);
  writer->Submit(first);
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() >= 3; }, 5000)) << "tried again and again";
  const std::vector<std::string> lines = errors.Lines();
  ASSERT_EQ(lines.size(), 1u) << errors.Text();
  EXPECT_EQ(lines[0].rfind("InfluxDB failed: 401 Unauthorized", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find("s3cr3t"), std::string::npos);

  server.answer = NoContent;
  const outbound::Upload second = UploadOf(L"KX1", L"51", 1798027216);
  writer->Submit(second);
  const std::size_t before = server.requests.size();
  ASSERT_TRUE(WaitUntil(
      [&] { return server.bodies.size() > before && server.bodies.back().find(PointOf(second)) != std::string::npos; },
      5000));
  EXPECT_EQ(server.bodies.back(), PointOf(first) + PointOf(second)) << "kept, in order, and sent once";
  ASSERT_TRUE(WaitUntil([&] { return errors.Lines().size() == 2; }, 5000));
  EXPECT_EQ(errors.Lines()[1].rfind("InfluxDB works again", 0), 0u) << errors.Text();
}

TEST_F(InfluxWriterTest, AMalformedBatchIsDroppedWithOneLineAndTheNextGoesOnItsOwn) {
  server.answer = Answer("HTTP/1.1 400 Bad Request", "{\"error\":\"unable to parse x\"}\n");
  StderrCapture errors;
  auto writer = Writer();
  writer->Submit(UploadOf(L"KX1", L"50", 1798027200));
  ASSERT_TRUE(WaitUntil([&] { return !errors.Lines().empty(); }, 5000));
  EXPECT_EQ(
      errors.Lines()[0],
      "InfluxDB refused a batch of 1 points as malformed, dropped: 400 Bad Request: {\"error\":\"unable to parse x\"}");
  server.answer = NoContent;
  const outbound::Upload next = UploadOf(L"KX1", L"51", 1798027216);
  writer->Submit(next);
  ASSERT_TRUE(WaitUntil([&] { return server.bodies.size() == 2; }, 5000));
  EXPECT_EQ(server.bodies[1], PointOf(next)) << "the refused batch is not sent again";
}

TEST_F(InfluxWriterTest, AServerThatDoesNotAnswerCountsAsFailedAndIsTriedAgain) {
  server.behaviour = LoopbackHttpServer::Behaviour::Silent;
  StderrCapture errors;
  processing::InfluxQueueLimits limits = Quick();
  limits.answerMs = 200;
  auto writer = Writer(limits);
  writer->Submit(UploadOf(L"KX1", L"50", 1798027200));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() >= 2; }, 5000));
  ASSERT_FALSE(errors.Lines().empty());
  EXPECT_EQ(errors.Lines()[0].rfind("InfluxDB failed: no answer within ", 0), 0u) << errors.Text();
}

TEST_F(InfluxWriterTest, AnUnusableSectionIsNamedOnceAndNothingRuns) {
  StderrCapture errors;
  processing::InfluxEntries settings;
  settings.url = L"http://127.0.0.1:8086";
  settings.bucket = L"wx";
  EXPECT_EQ(outbound::MakeInfluxWriter(settings, {}), nullptr);
  ASSERT_EQ(errors.Lines().size(), 1u);
  EXPECT_NE(errors.Lines()[0].find("Bucket without Org"), std::string::npos);
  EXPECT_EQ(outbound::MakeInfluxWriter(processing::InfluxEntries{}, {}), nullptr);
  EXPECT_EQ(errors.Lines().size(), 1u) << "no Url: nothing said";
}

} // namespace
