// What each weather network is sent, against the rules of each service's
// published documentation (cited beside each rule in ServiceRequests.cpp).

#include "processing/ServiceRequests.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "ProcessingTestSupport.h"
#include "processing/Md5.h"
#include "processing/QueryParser.h"
#include "processing/ServiceSettings.h"

namespace processing {
namespace {

// 2027-01-04 13:05:42 UTC.
constexpr std::int64_t At = 1799067942;

ServiceObservation Observed(const std::wstring& query) {
  ServiceObservation o;
  o.values = AllReadingValues(ParseUpload(processingtest::UploadWithQuery(query)).readings);
  o.receivedAt = At;
  return o;
}

// A winter upload: -4.6 °F, 995.2 hPa, a little rain.
const std::wstring Winter = L"ID=KSTATION&PASSWORD=stationsecret&tempf=-4.6&humidity=100&dewptf=-6.1"
                            L"&baromin=29.388&windspeedmph=3.4&windgustmph=7.25&winddir=0&rainin=0.0099"
                            L"&dailyrainin=0.125&solarradiation=12.5&UV=1&windchillf=-12&weeklyrainin=1"
                            L"&indoortempf=68.0&indoorhumidity=41&softwaretype=station-1.0";

TEST(ServiceRequestsTest, RoundingIsHalfAwayFromZeroAtEveryPrecision) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {-4.6, 0, "-5"},    {-4.5, 0, "-5"},        {-4.4, 0, "-4"},
      {4.5, 0, "5"},      {2.25, 1, "2.3"},       {-2.25, 1, "-2.3"},
      {1.005, 2, "1.01"}, {0.00999, 2, "0.01"},   {-0.04, 1, "0.0"},
      {-0.4, 0, "0"},     {29.3885, 3, "29.389"}, {0, 2, "0.00"},
      {1000, 0, "1000"},  {0.05, 1, "0.1"},       {-1e20, 1, "-100000000000000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundedText(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
}

// RFC 1321, appendix A.5: the test suite.
TEST(ServiceRequestsTest, Md5GivesTheRfcsTestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
  // The lengths at the padding's edges: 55 bytes fit one block, 56 need two.
  EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

// The Weather Underground protocol: the service's own credentials, the
// time, the documented names in °F, mph, inHg and inches, nothing of the
// station's query (its ID, PASSWORD, softwaretype, undocumented names).
TEST(ServiceRequestsTest, WeatherUndergroundFamilySendsItsOwnCredentialsAndUnits) {
  const std::string q = WuFamilyQuery(WuFamily::Wunderground, "KMYWX12", "wu key&=", Observed(Winter), "1.0.0.1");
  EXPECT_EQ(q, "ID=KMYWX12&PASSWORD=wu%20key%26%3D&dateutc=2027-01-04%2013%3A05%3A42&tempf=-4.6"
               "&indoortempf=68.0&dewptf=-6.1&humidity=100&indoorhumidity=41&baromin=29.388&windspeedmph=3.4"
               "&windgustmph=7.3&winddir=0&rainin=0.01&dailyrainin=0.13&solarradiation=12.5&UV=1.0"
               "&softwaretype=vantrel-1.0.0.1&action=updateraw");
  EXPECT_EQ(q.find("stationsecret"), std::string::npos);
  EXPECT_EQ(q.find("KSTATION"), std::string::npos);

  const std::string windy = WuFamilyQuery(WuFamily::Windy, "f0a1", "pw", Observed(Winter), "1.0.0.1");
  EXPECT_EQ(windy.rfind("ID=f0a1&PASSWORD=pw&dateutc=", 0), 0u);
  EXPECT_NE(windy.find("&action=updateraw"), std::string::npos);

  // WOW: siteid and siteAuthenticationKey, and no action.
  const std::string wow = WuFamilyQuery(WuFamily::Wow, "123456", "654321", Observed(Winter), "1.0.0.1");
  EXPECT_EQ(wow.rfind("siteid=123456&siteAuthenticationKey=654321&dateutc=2027-01-04%2013%3A05%3A42&tempf=-4.6", 0),
            0u);
  EXPECT_EQ(wow.find("action"), std::string::npos);
  EXPECT_EQ(wow.find("ID="), std::string::npos);
  EXPECT_NE(wow.find("&softwaretype=vantrel-1.0.0.1"), std::string::npos);
}

TEST(ServiceRequestsTest, AReadingTheUploadLacksIsLeftOut) {
  const std::string q =
      WuFamilyQuery(WuFamily::PWSweather, "PWS", "k", Observed(L"ID=X&PASSWORD=Y&tempf=50&baromin=-9999"), "1");
  EXPECT_EQ(q, "ID=PWS&PASSWORD=k&dateutc=2027-01-04%2013%3A05%3A42&tempf=50.0&softwaretype=vantrel-1"
               "&action=updateraw");
}

TEST(ServiceRequestsTest, AwekasHasTwentyFivePlacesAndTheMd5OfThePassword) {
  StationPlace place;
  place.latitude = 42.3408;
  place.longitude = -71.4764;
  const std::string q = AwekasQuery("ana", "abc", place, Observed(Winter), "1.0.0.1");
  // -4.6 °F is -20.3 °C; 29.388 inHg 995.2 hPa; 0.125 in 3.2 mm (3.175);
  // 3.4 mph 5.5 km/h; 7.25 mph 11.7 km/h; 0.0099 in/h 0.3 mm/h.
  EXPECT_EQ(q, "val=ana;900150983cd24fb0d6963f7d28e17f72;04.01.2027;13%3A05;-20.3;100;995.2;3.2;5.5;0;;;;en;;11.7;"
               "12.5;1.0;;;;0.3;vantrel-1.0.0.1;-71.4764;42.3408&output=json");
  const std::string bare = AwekasQuery("ana", "abc", StationPlace{}, Observed(L"ID=X&PASSWORD=Y&humidity=50"), "1");
  EXPECT_EQ(bare, "val=ana;900150983cd24fb0d6963f7d28e17f72;04.01.2027;13%3A05;;50;;;;;;;;en;;;;;;;;;vantrel-1;;"
                  "&output=json");
}

TEST(ServiceRequestsTest, WeathercloudSendsWholeTenthsInMetricUnits) {
  const std::string p = WeathercloudPath("wc id", "wckey", Observed(Winter), "1.0.0.1");
  // -20.33 °C, 68 °F is 20.0 °C, -12 °F -24.4 °C, dew point -21.17 °C;
  // no heat index in the cold; 3.4 mph 1.52 m/s, 7.25 mph 3.24 m/s;
  // 995.2 hPa; 3.175 mm; 0.25 mm/h.
  EXPECT_EQ(p, "/wid/wc%20id/key/wckey/temp/-203/tempin/200/chill/-244/dew/-212/hum/100/humin/41/wspd/15/wspdhi/32"
               "/wdir/0/bar/9952/rain/32/rainrate/3/solarrad/125/uvi/10/date/20270104/time/1305"
               "/software/vantrel-1.0.0.1");
}

TEST(ServiceRequestsTest, OpenWeatherMapGetsOneMeasurementInJson) {
  ServiceObservation o = Observed(Winter);
  EXPECT_EQ(OpenWeatherMapBody("5ed21a12cca8ce0001f1aef1", o),
            "[{\"station_id\":\"5ed21a12cca8ce0001f1aef1\",\"dt\":1799067942,\"temperature\":-20.3,"
            "\"wind_speed\":1.5,\"wind_gust\":3.2,\"wind_deg\":0,\"pressure\":995.2,\"humidity\":100,"
            "\"dew_point\":-21.2}]");
  o.rainLastHour = 0.254;
  o.rainLast24Hours = 3.0;
  const std::string body = OpenWeatherMapBody("a\"b", o);
  EXPECT_NE(body.find("\"station_id\":\"a\\\"b\""), std::string::npos);
  EXPECT_NE(body.find(",\"rain_1h\":0.25,\"rain_24h\":3.00}]"), std::string::npos);
}

// The edge cases people report from other programs' packets: a negative
// temperature rounded toward zero, 0.00999 in truncated to r000, a blank
// for a pressure under 1000 hPa, 100 % humidity.
TEST(ServiceRequestsTest, CwopPacketFromAnUpload) {
  ServiceObservation o = Observed(Winter);
  o.rainLastHour = 0.00999 * 25.4;
  const std::string packet =
      AprsWeatherPacket("CW0003", *AprsPosition(42.3408, -71.4764), At, AprsReadingsOf(o), "1.0.0.1");
  EXPECT_EQ(packet, "CW0003>APRS,TCPIP*:@041305z4220.45N/07128.58W_360/003g007t-05r001P013h00b09952L013"
                    "vantrel-1.0.0.1\r\n");
  EXPECT_EQ(packet.find(' '), std::string::npos);
}

TEST(ServiceRequestsTest, RequestHeadsForGetAndPost) {
  const ForwardTarget plain = ParseForwardTargets(L"http://127.0.0.1:8080/v01/set").targets.at(0);
  EXPECT_EQ(BuildServiceRequest(plain, "GET", "/wid/a", ""),
            "GET /v01/set/wid/a HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: Vantrel\r\nAccept: */*\r\n"
            "Connection: close\r\n\r\n");
  const ForwardTarget root = ParseForwardTargets(L"https://example.org").targets.at(0);
  EXPECT_EQ(BuildServiceRequest(root, "POST", "", "appid=k", "application/json", "[]"),
            "POST /?appid=k HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Vantrel\r\nAccept: */*\r\n"
            "Connection: close\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[]");
}

// Rain over a window: the increases of the day's total, a drop a reset;
// nothing until the samples reach back to the window's start.
TEST(ServiceRequestsTest, RainWindowsSumIncreasesAcrossAReset) {
  RainWindows w;
  const std::int64_t t0 = 1000000;
  w.Add(t0, 5.0);
  EXPECT_FALSE(w.Over(t0, RainWindows::Hour));
  w.Add(t0 + 1800, 6.0);
  EXPECT_FALSE(w.Over(t0 + 1800, RainWindows::Hour));
  w.Add(t0 + 3600, 6.5);
  EXPECT_DOUBLE_EQ(*w.Over(t0 + 3600, RainWindows::Hour), 1.5);
  w.Add(t0 + 4000, 0.2); // midnight: the total starts again
  w.Add(t0 + 5400, 0.7);
  EXPECT_DOUBLE_EQ(*w.Over(t0 + 5400, RainWindows::Hour), 0.5 + 0.2 + 0.5);
  EXPECT_FALSE(w.Over(t0 + 5400, RainWindows::Day));
  w.Add(t0 + RainWindows::Day + 100, 0.7);
  // From the last sample at or before the window's start (t0, 5.0 mm).
  EXPECT_DOUBLE_EQ(*w.Over(t0 + RainWindows::Day + 100, RainWindows::Day), 1.0 + 0.5 + 0.2 + 0.5);
  EXPECT_DOUBLE_EQ(*w.Over(t0 + RainWindows::Day + 100, RainWindows::Hour), 0.0);
  // A day later the first samples are gone and the window starts at 0.7.
  w.Add(t0 + 2 * RainWindows::Day + 200, 1.7);
  EXPECT_DOUBLE_EQ(*w.Over(t0 + 2 * RainWindows::Day + 200, RainWindows::Day), 1.0);
}

// The history's samples read after the first uploads since start: only
// those before the first one held count, so no stretch is counted twice,
// and the out-of-order or unreadable ones are dropped.
TEST(ServiceRequestsTest, RainWindowsTakeTheEarlierSamplesOfTheHistory) {
  const std::int64_t t0 = 1000000;
  RainWindows w;
  w.Add(t0 + 3600, 3.0);
  w.Add(t0 + 3900, 3.5);
  w.AddEarlier(
      {{t0, 1.0}, {t0 + 600, std::nan("")}, {t0 + 1800, 2.0}, {t0 + 1200, 9.0}, {t0 + 3600, 50.0}, {t0 + 3800, 0.0}});
  // From t0: 1.0 -> 2.0 -> 3.0 -> 3.5, the 9.0 (out of order) and what
  // the uploads since start already cover left out.
  EXPECT_DOUBLE_EQ(*w.Over(t0 + 3600, RainWindows::Hour), 2.0);
  EXPECT_DOUBLE_EQ(*w.Over(t0 + 3900, RainWindows::Hour), 2.5);
  // Nothing held yet: all of them, and the day's window trimmed as Add does.
  RainWindows empty;
  empty.AddEarlier({{t0 - 2 * RainWindows::Day, 7.0}, {t0 - RainWindows::Day, 1.0}, {t0, 0.5}});
  EXPECT_DOUBLE_EQ(*empty.Over(t0, RainWindows::Day), 0.5);
  empty.AddEarlier({});
  EXPECT_DOUBLE_EQ(*empty.Over(t0, RainWindows::Day), 0.5);
}

ServicesEntries NoServices() { return ServicesEntries{}; }

TEST(ServiceRequestsTest, SectionsAreConfiguredOrNamedOnceWithTheReason) {
  StationEntries station;
  ServicesEntries s = NoServices();
  {
    const ServiceSetup setup = ConfigureServices(station, s);
    EXPECT_TRUE(setup.services.empty());
    EXPECT_TRUE(setup.lines.empty());
  }
  s.wunderground.account = L"KMYWX12";
  s.wunderground.key = L"k";
  s.windy.account = L"f0a1"; // no password
  s.pwsweather.key = L"k";   // no station
  s.wow.account = L"123456";
  s.wow.key = L"12345"; // five digits
  s.awekas.account = L"ana";
  s.awekas.key = L"pw";
  s.awekas.intervalSeconds = 60;
  s.cwop.account = L"N0CALLSIGN";
  s.weathercloud.account = L"id";
  s.weathercloud.key = L"k";
  s.weathercloud.url = L"ftp://x";
  s.openWeatherMap.account = L"st";
  s.openWeatherMap.key = L"k";
  const ServiceSetup setup = ConfigureServices(station, s);
  ASSERT_EQ(setup.services.size(), 3u);
  EXPECT_EQ(setup.services[0].name, L"Wunderground");
  EXPECT_EQ(setup.services[0].intervalSeconds, 0);
  EXPECT_EQ(setup.services[0].address.host, "rtupdate.wunderground.com");
  EXPECT_TRUE(setup.services[0].address.tls);
  EXPECT_EQ(setup.services[1].name, L"AWEKAS");
  EXPECT_EQ(setup.services[1].intervalSeconds, 300);
  EXPECT_EQ(setup.services[2].name, L"OpenWeatherMap");
  const std::vector<std::wstring> expected = {
      L"Windy: Password= is not set; not used",
      L"PWSweather: Station= is not set; not used",
      L"WOW: Key= is not the six-digit authentication PIN; not used",
      L"AWEKAS: Interval=60 is below the least the service allows; 300 s is used",
      L"CWOP: Station= is not a call sign or a CW/DW/EW number; not used",
      L"Weathercloud: Url= is not an http:// or https:// address; not used",
  };
  EXPECT_EQ(setup.lines, expected);
}

TEST(ServiceRequestsTest, CwopNeedsThePlaceAndAServer) {
  StationEntries station;
  ServicesEntries s = NoServices();
  s.cwop.account = L"CW0003";
  EXPECT_EQ(ConfigureServices(station, s).lines,
            std::vector<std::wstring>{L"CWOP: its weather report needs Station Latitude= and Longitude=; not used"});
  station.latitude = L"42.3408";
  station.longitude = L"-71.4764";
  s.cwop.url = L"[::1]:14580";
  const ServiceSetup setup = ConfigureServices(station, s);
  ASSERT_EQ(setup.services.size(), 1u);
  EXPECT_EQ(setup.services[0].address.host, "::1");
  EXPECT_EQ(setup.services[0].address.port, 14580);
  EXPECT_EQ(setup.services[0].key, "-1");
  std::string host;
  int port = 0;
  for (const wchar_t* bad : {L"cwop.aprs.net", L"cwop.aprs.net:", L":14580", L"::1:14580", L"h:99999", L"h:1x"})
    EXPECT_FALSE(ParseHostPort(bad, host, port)) << bad;
}

} // namespace
} // namespace processing
