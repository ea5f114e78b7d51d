// The weather networks over loopback: stand-in servers the test starts, one
// per service (a TCP one for APRS-IS), checking what each request carries
// (address, names, units, values, time, credentials) and how each
// service's answers are taken.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>

#include "outbound/HistoryStore.h"
#include "outbound/Services.h"
#include "platform/HttpClient.h"
#include "processing/HistoryRow.h"
#include "processing/ServiceRequests.h"
#include "processing/StationUpload.h"
#include "support/LoopbackHttpServer.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"

namespace {

using processing::ServiceKind;
using testsupport::LoopbackHttpServer;
using testsupport::StderrCapture;
using testsupport::WaitUntil;

// 2027-01-04 13:05:42 UTC.
constexpr std::int64_t At = 1799067942;

// APRS-IS as CWOP's servers speak it: a banner, then "# logresp" for the
// login line, then whatever the client writes until it closes.
class LoopbackAprsServer : public QTcpServer {
public:
  LoopbackAprsServer() { listen(QHostAddress::LocalHost, 0); }
  int Port() const { return serverPort(); }
  std::vector<std::string> sessions; // everything each client wrote, once it closed
  std::string logresp = "# logresp CW0003 unverified, server T2LOOP\r\n";

protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    auto received = std::make_shared<std::string>();
    socket->write("# aprsc 2.1.19 4 Jan 2027 13:05:42 GMT T2LOOP 127.0.0.1:14580\r\n");
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
      const bool loggedIn = received->find('\n') != std::string::npos;
      *received += socket->readAll().toStdString();
      if (!loggedIn && received->find('\n') != std::string::npos)
        socket->write(logresp.data(), static_cast<qint64>(logresp.size()));
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, received] {
      sessions.push_back(*received);
      socket->deleteLater();
    });
  }
};

processing::ServiceConfig Config(ServiceKind kind, const std::wstring& name, const std::string& account,
                                 const std::string& key, const std::wstring& url, processing::ServiceAnswerRule rule,
                                 std::int64_t interval = 0) {
  processing::ServiceConfig c;
  c.kind = kind;
  c.name = name;
  c.account = account;
  c.key = key;
  c.intervalSeconds = interval;
  c.rule = rule;
  c.address = processing::ParseForwardTargets(url).targets.at(0);
  return c;
}

outbound::Upload UploadOfRequest(const std::string& request) {
  std::wstring text;
  for (char c : request)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  outbound::Upload upload;
  upload.readings = processing::ReadStationUpload(text, request.size()).parsed.readings;
  upload.receivedAt = At;
  return upload;
}

outbound::Upload UploadOfQuery(const std::string& query) {
  return UploadOfRequest("GET /weatherstation/updateweatherstation.php?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

const std::string Winter = "ID=KSTATION&PASSWORD=stationsecret&tempf=-4.6&humidity=100&dewptf=-6.1&baromin=29.388"
                           "&windspeedmph=3.4&windgustmph=7.25&winddir=0&rainin=0.0099&dailyrainin=0.125"
                           "&solarradiation=12.5&UV=1&softwaretype=station-1.0&action=updateraw";

const std::string Success = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nsuccess\n";
const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string NoContent = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
std::string Answer(const std::string& statusLine, const std::string& body) {
  return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
const std::string AwekasStored = Answer("HTTP/1.1 200 OK", "{\"status\":2,\"authentication\":1,\"minuploadtime\":300}");

// All eight, each at a server of its own.
struct Stand {
  std::map<ServiceKind, std::unique_ptr<LoopbackHttpServer>> http;
  LoopbackAprsServer aprs;
  processing::ServiceSetup setup;
  std::vector<std::unique_ptr<outbound::UploadSink>> sinks;

  Stand() {
    using R = processing::ServiceAnswerRule;
    struct Row {
      ServiceKind kind;
      const wchar_t* name;
      const char* path;
      const char* account;
      const char* key;
      R rule;
      const std::string& answer;
    } rows[] = {
        {ServiceKind::Wunderground, L"Wunderground", "/weatherstation/updateweatherstation.php", "KMYWX12", "wukey",
         R::SuccessWord, Success},
        {ServiceKind::Windy, L"Windy", "/wu", "f0a1", "windypw", R::Status, Ok},
        {ServiceKind::PWSweather, L"PWSweather", "/pwsupdate/pwsupdate.php", "PWS1", "pwskey", R::SuccessWord, Success},
        {ServiceKind::Wow, L"WOW", "/automaticreading", "123456", "654321", R::Status, Ok},
        {ServiceKind::Awekas, L"AWEKAS", "/eingabe_pruefung.php", "ana", "abc", R::Awekas, AwekasStored},
        {ServiceKind::Weathercloud, L"Weathercloud", "/v01/set", "wcid", "wckey", R::Status, Ok},
        {ServiceKind::OpenWeatherMap, L"OpenWeatherMap", "/data/3.0/measurements", "owmstation", "owmkey", R::NoContent,
         NoContent},
    };
    for (const Row& r : rows) {
      auto server = std::make_unique<LoopbackHttpServer>();
      server->answer = QByteArray::fromStdString(r.answer);
      setup.services.push_back(Config(r.kind, r.name, r.account, r.key, server->WideBase(r.path), r.rule));
      http[r.kind] = std::move(server);
    }
    processing::ServiceConfig cwop;
    cwop.kind = ServiceKind::Cwop;
    cwop.name = L"CWOP";
    cwop.account = "CW0003";
    cwop.key = "-1";
    cwop.address.host = "127.0.0.1";
    cwop.address.port = aprs.Port();
    setup.services.push_back(cwop);
    setup.place.latitude = 42.3408;
    setup.place.longitude = -71.4764;
    sinks = outbound::MakeServiceSinks(setup);
  }

  void Submit(const outbound::Upload& upload) {
    for (auto& sink : sinks)
      sink->Submit(upload);
  }

  bool AllGot(std::size_t n) {
    return WaitUntil(
        [&] {
          for (auto& [kind, server] : http)
            if (server->requests.size() < n)
              return false;
          return aprs.sessions.size() >= n;
        },
        8000);
  }

  const std::string& Head(ServiceKind kind, std::size_t n = 0) { return http.at(kind)->requests.at(n); }
  std::string Line(ServiceKind kind, std::size_t n = 0) { return http.at(kind)->RequestLine(n); }
};

TEST(ServicesTest, EachServiceGetsItsOwnRequestFromOneUpload) {
  StderrCapture errors;
  Stand stand;
  stand.Submit(UploadOfQuery(Winter));
  ASSERT_TRUE(stand.AllGot(1));

  EXPECT_EQ(stand.Line(ServiceKind::Wunderground),
            "GET /weatherstation/updateweatherstation.php?ID=KMYWX12&PASSWORD=wukey"
            "&dateutc=2027-01-04%2013%3A05%3A42&tempf=-4.6&dewptf=-6.1&humidity=100&baromin=29.388"
            "&windspeedmph=3.4&windgustmph=7.3&winddir=0&rainin=0.01&dailyrainin=0.13&solarradiation=12.5&UV=1.0"
            "&softwaretype=vantrel-" VANTREL_PROJECT_VERSION "&action=updateraw HTTP/1.1");
  EXPECT_EQ(stand.Line(ServiceKind::Windy).rfind("GET /wu?ID=f0a1&PASSWORD=windypw&dateutc=", 0), 0u);
  EXPECT_EQ(stand.Line(ServiceKind::PWSweather).rfind("GET /pwsupdate/pwsupdate.php?ID=PWS1&PASSWORD=pwskey&", 0), 0u);
  EXPECT_EQ(stand.Line(ServiceKind::Wow),
            "GET /automaticreading?siteid=123456&siteAuthenticationKey=654321"
            "&dateutc=2027-01-04%2013%3A05%3A42&tempf=-4.6&dewptf=-6.1&humidity=100&baromin=29.388"
            "&windspeedmph=3.4&windgustmph=7.3&winddir=0&rainin=0.01&dailyrainin=0.13&solarradiation=12.5&UV=1.0"
            "&softwaretype=vantrel-" VANTREL_PROJECT_VERSION " HTTP/1.1");
  EXPECT_EQ(stand.Line(ServiceKind::Awekas),
            "GET /eingabe_pruefung.php?val=ana;900150983cd24fb0d6963f7d28e17f72;04.01.2027;13%3A05;-20.3;100;"
            "995.2;3.2;5.5;0;;;;en;;11.7;12.5;1.0;;;;0.3;vantrel-" VANTREL_PROJECT_VERSION
            ";-71.4764;42.3408&output=json HTTP/1.1");
  EXPECT_EQ(stand.Line(ServiceKind::Weathercloud),
            "GET /v01/set/wid/wcid/key/wckey/temp/-203/dew/-212/hum/100/wspd/15/wspdhi/32/wdir/0/bar/9952"
            "/rain/32/rainrate/3/solarrad/125/uvi/10/date/20270104/time/1305/software/vantrel-" VANTREL_PROJECT_VERSION
            " HTTP/1.1");
  EXPECT_EQ(stand.Line(ServiceKind::OpenWeatherMap), "POST /data/3.0/measurements?appid=owmkey HTTP/1.1");
  EXPECT_NE(stand.Head(ServiceKind::OpenWeatherMap).find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  // No rain windows yet: one upload covers no hour.
  EXPECT_EQ(stand.http.at(ServiceKind::OpenWeatherMap)->bodies.at(0),
            "[{\"station_id\":\"owmstation\",\"dt\":1799067942,\"temperature\":-20.3,\"wind_speed\":1.5,"
            "\"wind_gust\":3.2,\"wind_deg\":0,\"pressure\":995.2,\"humidity\":100,\"dew_point\":-21.2}]");
  EXPECT_EQ(
      stand.aprs.sessions.at(0),
      "user CW0003 pass -1 vers vantrel " VANTREL_PROJECT_VERSION "\r\n"
      "CW0003>APRS,TCPIP*:@041305z4220.45N/07128.58W_360/003g007t-05P013h00b09952L013vantrel-" VANTREL_PROJECT_VERSION
      "\r\n");
  // Nothing of the station's own credentials or software went anywhere.
  for (auto& [kind, server] : stand.http) {
    const std::string all = server->requests.at(0) + server->bodies.at(0);
    EXPECT_EQ(all.find("stationsecret"), std::string::npos);
    EXPECT_EQ(all.find("KSTATION"), std::string::npos);
    EXPECT_EQ(all.find("station-1.0"), std::string::npos);
  }
  // Every answer was a yes: nothing printed.
  testsupport::RunDueEvents();
  EXPECT_EQ(errors.Text(), "");
}

// A Weather Underground, an Ecowitt and an Ambient station each reach
// every service, their temperature in each service's unit.
TEST(ServicesTest, EveryStationProtocolReachesEveryService) {
  struct Case {
    const char* file;
    const char* secret; // the station's credential, which must not go out
  } cases[] = {
      {"wh2600-2.2.5.txt", "PASSWORD=XXXX"},
      {"ecowitt-gw2000a-3.3.1.txt", "PASSKEY"},
      {"ambient-ws1965b-1.1.4.txt", "PASSKEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Stand stand;
    const outbound::Upload upload = UploadOfRequest(testsupport::ReadTestData(c.file));
    processing::ServiceObservation o;
    o.values = processing::AllReadingValues(upload.readings);
    const std::optional<double> celsius = o.values[processing::ReadingIndex("temperature")];
    ASSERT_TRUE(celsius.has_value());
    stand.Submit(upload);
    ASSERT_TRUE(stand.AllGot(1));
    const std::string fahrenheit = "&tempf=" + processing::RoundedText(*celsius * 1.8 + 32, 1) + "&";
    for (ServiceKind k : {ServiceKind::Wunderground, ServiceKind::Windy, ServiceKind::PWSweather, ServiceKind::Wow})
      EXPECT_NE(stand.Line(k).find(fahrenheit), std::string::npos) << stand.Line(k);
    EXPECT_NE(stand.Line(ServiceKind::Weathercloud).find("/temp/" + processing::RoundedText(*celsius * 10, 0) + "/"),
              std::string::npos);
    EXPECT_NE(stand.Line(ServiceKind::Awekas).find(";" + processing::RoundedText(*celsius, 1) + ";"),
              std::string::npos);
    EXPECT_NE(stand.http.at(ServiceKind::OpenWeatherMap)
                  ->bodies.at(0)
                  .find("\"temperature\":" + processing::RoundedText(*celsius, 1) + ","),
              std::string::npos);
    EXPECT_NE(stand.aprs.sessions.at(0).find("CW0003>APRS,TCPIP*:@041305z4220.45N/07128.58W_"), std::string::npos);
    for (auto& [kind, server] : stand.http)
      EXPECT_EQ((server->requests.at(0) + server->bodies.at(0)).find(c.secret), std::string::npos);
  }
}

// Rain over the last hour for CWOP and OpenWeatherMap: left out until the
// uploads since start cover the hour, then the increase of the day's total.
TEST(ServicesTest, RainOverTheHourOnceTheUploadsCoverIt) {
  LoopbackAprsServer aprs;
  processing::ServiceSetup setup;
  processing::ServiceConfig cwop;
  cwop.kind = ServiceKind::Cwop;
  cwop.name = L"CWOP";
  cwop.account = "CW0003";
  cwop.key = "-1";
  cwop.address.host = "127.0.0.1";
  cwop.address.port = aprs.Port();
  setup.services.push_back(cwop);
  setup.place.latitude = 42.3408;
  setup.place.longitude = -71.4764;
  auto sinks = outbound::MakeServiceSinks(setup);
  outbound::Upload first = UploadOfQuery("tempf=50&dailyrainin=0.10");
  first.receivedAt = At - 3600;
  sinks[0]->Submit(first);
  ASSERT_TRUE(WaitUntil([&] { return aprs.sessions.size() == 1; }, 5000));
  EXPECT_EQ(aprs.sessions[0].find("r0"), std::string::npos) << aprs.sessions[0];
  // Interval 0 in this setup: the next upload goes at once.
  sinks[0]->Submit(UploadOfQuery("tempf=50&dailyrainin=0.2099"));
  ASSERT_TRUE(WaitUntil([&] { return aprs.sessions.size() == 2; }, 5000));
  EXPECT_NE(aprs.sessions[1].find("t050r011P021"), std::string::npos) << aprs.sessions[1];
}

// A receiver started fresh with the history on: the first upload's r and p
// are the increases of the station's day totals the store kept over the
// last hour and day, across the counter's reset at midnight, and another
// station's totals in the same store count for nothing.
TEST(ServicesTest, RainOfTheFirstUploadComesFromTheHistory) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("history.sqlite").toStdString();
  {
    std::string error;
    std::unique_ptr<outbound::HistoryStore> store = outbound::HistoryStore::Open(path, error);
    ASSERT_TRUE(store) << error;
    // (seconds before the upload, the day's total in inches)
    const std::vector<std::pair<std::int64_t, std::string>> totals = {
        {86400 + 1800, "0.10"}, // before the day's window: counted from
        {68400, "0.30"},        // +0.20
        {50000, "0.45"},        // +0.15
        {45000, "0.02"},        // midnight: the total starts again, +0.02
        {4000, "0.05"},         // +0.03, before the hour's window
        {1800, "0.08"},         // +0.03
    };
    std::vector<processing::HistoryRow> rows;
    for (const auto& [before, total] : totals)
      rows.push_back(
          processing::MakeHistoryRow(UploadOfQuery("ID=KSTATION&dailyrainin=" + total).readings, At - before));
    rows.push_back(processing::MakeHistoryRow(UploadOfQuery("ID=KOTHER&dailyrainin=4.00").readings, At - 3000));
    ASSERT_TRUE(store->Add(rows, error)) << error;
  }
  LoopbackAprsServer aprs;
  processing::ServiceSetup setup;
  processing::ServiceConfig cwop;
  cwop.kind = ServiceKind::Cwop;
  cwop.name = L"CWOP";
  cwop.account = "CW0003";
  cwop.key = "-1";
  cwop.address.host = "127.0.0.1";
  cwop.address.port = aprs.Port();
  setup.services.push_back(cwop);
  setup.place.latitude = 42.3408;
  setup.place.longitude = -71.4764;
  outbound::ServiceHistory history;
  history.path = [path] { return path; };
  auto sinks = outbound::MakeServiceSinks(setup, nullptr, history);
  sinks[0]->Submit(UploadOfQuery("ID=KSTATION&tempf=50&dailyrainin=0.10")); // +0.02
  ASSERT_TRUE(WaitUntil([&] { return aprs.sessions.size() == 1; }, 5000));
  // The hour: 0.03 + 0.02 in; the day: 0.45 in; since midnight 0.10 in.
  EXPECT_NE(aprs.sessions[0].find("t050r005p045P010"), std::string::npos) << aprs.sessions[0];

  // A store that cannot be opened holds nothing up: the packet goes, its
  // windows not yet covered.
  outbound::ServiceHistory broken;
  broken.path = [] { return std::string("/dev/null/history.sqlite"); };
  auto others = outbound::MakeServiceSinks(setup, nullptr, broken);
  others[0]->Submit(UploadOfQuery("ID=KSTATION&tempf=50&dailyrainin=0.10"));
  ASSERT_TRUE(WaitUntil([&] { return aprs.sessions.size() == 2; }, 3000));
  EXPECT_NE(aprs.sessions[1].find("t050P010"), std::string::npos) << aprs.sessions[1];
}

TEST(ServicesTest, AServiceGetsNoMoreThanOneUploadPerInterval) {
  LoopbackHttpServer server;
  server.answer = QByteArray::fromStdString(Ok);
  processing::ServiceSetup setup;
  setup.services.push_back(Config(ServiceKind::Windy, L"Windy", "f0a1", "pw", server.WideBase("/wu"),
                                  processing::ServiceAnswerRule::Status, 300));
  auto sinks = outbound::MakeServiceSinks(setup);
  sinks[0]->Submit(UploadOfQuery("tempf=50"));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000));
  sinks[0]->Submit(UploadOfQuery("tempf=51"));
  sinks[0]->Submit(UploadOfQuery("tempf=52"));
  testsupport::RunDueEvents(200);
  EXPECT_EQ(server.requests.size(), 1u);
}

// A wrong key prints one line, not one per upload; the first upload taken
// again prints one more. The key never shows.
TEST(ServicesTest, ARefusalIsToldOnceAndTheRecoveryOnce) {
  StderrCapture errors;
  LoopbackHttpServer server;
  server.answer = QByteArray::fromStdString(
      Answer("HTTP/1.1 200 OK", "INVALIDPASSWORDID|Password or key and/or id are incorrect\r\n"));
  processing::ServiceSetup setup;
  setup.services.push_back(Config(ServiceKind::Wunderground, L"Wunderground", "KMYWX12", "wrongkey",
                                  server.WideBase("/weatherstation/updateweatherstation.php"),
                                  processing::ServiceAnswerRule::SuccessWord));
  std::shared_ptr<const outbound::ServiceSinks> states;
  auto sinks = outbound::MakeServiceSinks(setup, &states);
  for (std::size_t n = 1; n <= 3; ++n) {
    sinks[0]->Submit(UploadOfQuery("tempf=50"));
    ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == n; }, 5000));
    // The answer is read once the server has closed; then the next one.
    testsupport::RunDueEvents();
  }
  ASSERT_TRUE(WaitUntil([&] { return !errors.Lines().empty(); }, 5000));
  testsupport::RunDueEvents();
  ASSERT_EQ(errors.Lines().size(), 1u) << errors.Text();
  EXPECT_NE(errors.Lines()[0].find("Wunderground"), std::string::npos);
  EXPECT_NE(errors.Lines()[0].find("INVALIDPASSWORDID"), std::string::npos);
  // The page's view: failing, the reason kept, nothing taken yet.
  ASSERT_EQ(states->States().size(), 1u);
  EXPECT_TRUE(states->States()[0].failing);
  EXPECT_FALSE(states->States()[0].lastTakenAt.has_value());
  EXPECT_NE(states->States()[0].lastFailure.find(L"INVALIDPASSWORDID"), std::wstring::npos);
  server.answer = QByteArray::fromStdString(Success);
  sinks[0]->Submit(UploadOfQuery("tempf=50"));
  ASSERT_TRUE(WaitUntil([&] { return errors.Lines().size() == 2; }, 5000));
  EXPECT_NE(errors.Lines()[1].find("Wunderground works again (after 3 failures)"), std::string::npos);
  EXPECT_FALSE(states->States()[0].failing);
  EXPECT_TRUE(states->States()[0].lastTakenAt.has_value());
  EXPECT_EQ(errors.Text().find("wrongkey"), std::string::npos);
}

// WOW's 429 "too soon" is no failure, and no request goes before the time
// it names; Windy's 409 (the same observation again) counts as taken.
TEST(ServicesTest, TooSoonAndDuplicateAreNoFailures) {
  StderrCapture errors;
  LoopbackHttpServer wow;
  wow.answer = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 120\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  LoopbackHttpServer windy;
  windy.answer = "HTTP/1.1 409 Conflict\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  processing::ServiceSetup setup;
  setup.services.push_back(Config(ServiceKind::Wow, L"WOW", "123456", "654321", wow.WideBase("/automaticreading"),
                                  processing::ServiceAnswerRule::Status));
  setup.services.push_back(
      Config(ServiceKind::Windy, L"Windy", "f0a1", "pw", windy.WideBase("/wu"), processing::ServiceAnswerRule::Status));
  auto sinks = outbound::MakeServiceSinks(setup);
  for (auto& sink : sinks)
    sink->Submit(UploadOfQuery("tempf=50"));
  ASSERT_TRUE(WaitUntil([&] { return wow.requests.size() == 1 && windy.requests.size() == 1; }, 5000));
  testsupport::RunDueEvents(100);
  for (auto& sink : sinks)
    sink->Submit(UploadOfQuery("tempf=51"));
  testsupport::RunDueEvents(100);
  EXPECT_EQ(wow.requests.size(), 1u) << "no request within the 120 s the 429 asked for";
  EXPECT_EQ(windy.requests.size(), 2u) << "409 is taken, and Windy's interval here is 0";
  EXPECT_EQ(errors.Text(), "");
}

// Url= may be https: the POST and its body go over TLS, the certificate
// verified as for forwarding.
TEST(ServicesTest, AnHttpsAddressWorksLikeAPlainOne) {
  ASSERT_TRUE(platform::TrustCertificatesForTesting(testsupport::ReadTestData("tls/test-ca.pem")));
  StderrCapture errors;
  LoopbackHttpServer server("loopback");
  server.answer = QByteArray::fromStdString(NoContent);
  processing::ServiceSetup setup;
  setup.services.push_back(Config(ServiceKind::OpenWeatherMap, L"OpenWeatherMap", "owmstation", "owmkey",
                                  server.WideBase("/data/3.0/measurements"), processing::ServiceAnswerRule::NoContent));
  ASSERT_TRUE(setup.services[0].address.tls);
  auto sinks = outbound::MakeServiceSinks(setup);
  sinks[0]->Submit(UploadOfQuery("tempf=50"));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000));
  EXPECT_EQ(server.RequestLine(0), "POST /data/3.0/measurements?appid=owmkey HTTP/1.1");
  EXPECT_EQ(server.bodies.at(0), "[{\"station_id\":\"owmstation\",\"dt\":1799067942,\"temperature\":10.0}]");
  testsupport::RunDueEvents();
  EXPECT_EQ(errors.Text(), "");
}

// AWEKAS's minuploadtime holds from the answer on: a section whose
// interval is shorter gets no request before it.
TEST(ServicesTest, AwekasMinUploadTimeIsKept) {
  StderrCapture errors;
  LoopbackHttpServer server;
  server.answer = QByteArray::fromStdString(AwekasStored);
  processing::ServiceSetup setup;
  setup.services.push_back(Config(ServiceKind::Awekas, L"AWEKAS", "ana", "abc",
                                  server.WideBase("/eingabe_pruefung.php"), processing::ServiceAnswerRule::Awekas, 0));
  auto sinks = outbound::MakeServiceSinks(setup);
  sinks[0]->Submit(UploadOfQuery("tempf=50"));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000));
  testsupport::RunDueEvents(100);
  sinks[0]->Submit(UploadOfQuery("tempf=51"));
  testsupport::RunDueEvents(200);
  EXPECT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(errors.Text(), "");
}

// A service that accepts the connection and never answers is given up
// after 10 s with one line; meanwhile Submit returns at once.
TEST(ServicesTest, ASilentServiceIsGivenUpAfterTenSeconds) {
  StderrCapture errors;
  LoopbackHttpServer server;
  server.behaviour = LoopbackHttpServer::Behaviour::Silent;
  processing::ServiceSetup setup;
  setup.services.push_back(Config(ServiceKind::Weathercloud, L"Weathercloud", "wcid", "wckey",
                                  server.WideBase("/v01/set"), processing::ServiceAnswerRule::Status));
  auto sinks = outbound::MakeServiceSinks(setup);
  sinks[0]->Submit(UploadOfQuery("tempf=50"));
  ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return !errors.Lines().empty(); }, 15000));
  EXPECT_NE(errors.Lines()[0].find("Weathercloud failed: "), std::string::npos);
  EXPECT_NE(errors.Lines()[0].find("10 s"), std::string::npos);
}

} // namespace
