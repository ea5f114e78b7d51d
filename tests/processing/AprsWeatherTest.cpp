#include "processing/AprsWeather.h"

#include <gtest/gtest.h>

#include <string>

namespace processing {
namespace {

// 2027-01-04 13:05:42 UTC.
constexpr std::int64_t At = 1799067942;

std::string Weather(const AprsReadings& r) {
  const std::string packet = AprsWeatherPacket("CW0003", "4220.45N/07128.59W", At, r, "1.0.0.1");
  // The weather data: from the symbol '_' to the software's comment.
  const std::size_t begin = packet.find('_');
  const std::size_t end = packet.find("vantrel-");
  return packet.substr(begin, end - begin);
}

TEST(AprsWeatherTest, AWholeReportHasTheGuidesLayout) {
  AprsReadings r;
  r.windDirection = 32;
  r.windSpeed = 5 * 1.609344;
  r.windGust = 8 * 1.609344;
  r.temperature = (54 - 32) / 1.8;
  r.rainLastHour = 0.01 * 25.4;
  r.rainLast24Hours = 0.78 * 25.4;
  r.rainSinceMidnight = 0.48 * 25.4;
  r.humidity = 50;
  r.pressure = 1024.5;
  EXPECT_EQ(AprsWeatherPacket("CW0003", "4220.45N/07128.59W", At, r, "1.0.0.1"),
            "CW0003>APRS,TCPIP*:@041305z4220.45N/07128.59W_032/005g008t054r001p078P048h50b10245vantrel-1.0.0.1\r\n");
}

// Each case: one reading set, the weather data expected. The places the
// format requires hold dots; the others are left out.
TEST(AprsWeatherTest, FieldsRoundWidenAndMarkWhatIsMissing) {
  struct Case {
    const char* what;
    AprsReadings readings;
    const char* expected;
  };
  auto with = [](auto set) {
    AprsReadings r;
    set(r);
    return r;
  };
  const Case cases[] = {
      {"nothing at all", {}, "_.../...g...t..."},
      {"-4.6 F rounds away from zero to -5, the sign inside the three places",
       with([](AprsReadings& r) { r.temperature = (-4.6 - 32) / 1.8; }), "_.../...g...t-05"},
      {"-0.4 F is t000, never t-00", with([](AprsReadings& r) { r.temperature = (-0.4 - 32) / 1.8; }),
       "_.../...g...t000"},
      {"below -99 F there is no place for it", with([](AprsReadings& r) { r.temperature = (-100 - 32) / 1.8; }),
       "_.../...g...t..."},
      {"0.00999 in of rain is r001, rounded, not truncated",
       with([](AprsReadings& r) { r.rainLastHour = 0.00999 * 25.4; }), "_.../...g...t...r001"},
      {"rain of 0.004 in is r000", with([](AprsReadings& r) { r.rainLastHour = 0.004 * 25.4; }),
       "_.../...g...t...r000"},
      {"995.2 hPa keeps five places", with([](AprsReadings& r) { r.pressure = 995.2; }), "_.../...g...t...b09952"},
      {"100 % humidity is h00", with([](AprsReadings& r) { r.humidity = 99.6; }), "_.../...g...t...h00"},
      {"5 % humidity is h05", with([](AprsReadings& r) { r.humidity = 5; }), "_.../...g...t...h05"},
      {"north is 360, a direction rounds", with([](AprsReadings& r) { r.windDirection = 359.7; }),
       "_360/...g...t..."},
      {"solar radiation below 1000 is L", with([](AprsReadings& r) { r.solarRadiation = 456.5; }),
       "_.../...g...t...L457"},
      {"from 1000 on it is l, less 1000", with([](AprsReadings& r) { r.solarRadiation = 1012; }),
       "_.../...g...t...l012"},
      {"a gust over 999 mph has no place", with([](AprsReadings& r) { r.windGust = 1000 * 1.609344; }),
       "_.../...g...t..."},
  };
  for (const Case& c : cases) {
    const std::string w = Weather(c.readings);
    EXPECT_EQ(w, c.expected) << c.what;
    EXPECT_EQ(w.find(' '), std::string::npos) << c.what;
  }
}

TEST(AprsWeatherTest, PositionsKeepLeadingZerosAndCarryIntoTheNextDegree) {
  EXPECT_EQ(AprsPosition(42.3408, -71.4765), "4220.45N/07128.59W");
  EXPECT_EQ(AprsPosition(-33.8688, 151.2093), "3352.13S/15112.56E");
  EXPECT_EQ(AprsPosition(0.0001, -0.0001), "0000.01N/00000.01W");
  // 59.9996 minutes rounds to 60.00: it must carry, not print "5960.00".
  EXPECT_EQ(AprsPosition(51.99999, 7.99999), "5200.00N/00800.00E");
  EXPECT_FALSE(AprsPosition(91, 0));
  EXPECT_FALSE(AprsPosition(0, -180.5));
}

TEST(AprsWeatherTest, StationsAreCallSignsOrCwopNumbers) {
  for (const char* good : {"CW0003", "DW1234", "EW12345", "K1ABC", "VE3XYZ-13", "G4ABC", "2E0ABC", "W1AW"})
    EXPECT_TRUE(IsCwopStation(good)) << good;
  for (const char* bad : {"", "CW03", "CW00031234", "cw0003", "K1ABC-0", "K1ABC-16", "K1ABC-", "ABCDEF", "K1 ABC",
                          "K1ABC/P"}) {
    std::string problem;
    EXPECT_FALSE(IsCwopStation(bad, &problem)) << bad;
    EXPECT_FALSE(problem.empty()) << bad;
  }
}

TEST(AprsWeatherTest, TheLoginAndItsAnswer) {
  EXPECT_EQ(AprsLoginLine("CW0003", "", "1.0.0.1"), "user CW0003 pass -1 vers vantrel 1.0.0.1\r\n");
  EXPECT_EQ(AprsLoginLine("K1ABC", "12345", "1.0.0.1"), "user K1ABC pass 12345 vers vantrel 1.0.0.1\r\n");
  EXPECT_FALSE(AprsLoginAnswered("# aprsc 2.1.14\r\n", "CW0003"));
  EXPECT_FALSE(AprsLoginAnswered("# aprsc 2.1.14\r\n# logresp CW0003 unver", "CW0003"));
  EXPECT_EQ(AprsLoginAnswered("# aprsc 2.1.14\r\n# logresp CW0003 unverified, server T2TEST\r\n", "CW0003"), true);
  EXPECT_EQ(AprsLoginAnswered("# logresp K1ABC verified, server T2TEST\n", "k1abc"), true);
  EXPECT_EQ(AprsLoginAnswered("# logresp CW0004 unverified, server T2TEST\r\n", "CW0003"), false);
}

} // namespace
} // namespace processing
