// Uploads in Ecowitt form (a POST body) and in Ambient's custom-server form
// (a GET query): real uploads to the files they must give, the makers' names
// at their edges, the dew point and wind chill against published tables,
// requests that did not arrive whole, and the credentials.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "processing/EcowittForm.h"
#include "processing/Numbers.h"
#include "processing/OutputDocuments.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/SecretMask.h"
#include "processing/StationUpload.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::ReadStationUpload;
using processing::StationUpload;
using processingtest::WorkedExampleTime;

StationUpload Read(const std::wstring& text) { return ReadStationUpload(text, text.size()); }

// A POST as the gateways send it, its Content-Length right for |body|.
std::wstring Post(const std::wstring& body, const std::wstring& path = L"/data/report/") {
  return L"POST " + path + L" HTTP/1.1\r\nHOST: 192.168.1.20\r\nConnection: Close\r\n"
         L"Content-Type: application/x-www-form-urlencoded\r\nContent-Length:" +
         std::to_wstring(body.size()) + L" \r\n\r\n" + body;
}

// The pairs of a body or query as the parsed list must show them: each one
// the station sent, in its order, the PASSKEY masked, nothing added.
std::vector<std::wstring> SentPairs(std::wstring_view pairs) {
  std::vector<std::wstring> lines;
  std::size_t pos = 0;
  while (pos <= pairs.size()) {
    std::size_t end = pairs.find(L'&', pos);
    if (end == std::wstring_view::npos)
      end = pairs.size();
    const std::wstring_view token = pairs.substr(pos, end - pos);
    if (!token.empty()) {
      const std::size_t eq = token.find(L'=');
      const std::wstring name(token.substr(0, eq));
      lines.push_back(name + L" = " + (name == L"PASSKEY" ? L"****" : std::wstring(token.substr(eq + 1))));
    }
    pos = end + 1;
  }
  return lines;
}

struct RealUpload {
  const char* file;
  // Members the makers' names and the computed values feed, as the
  // record must hold them.
  std::vector<std::pair<std::wstring, std::wstring>> fed;
  // Members the upload cannot give.
  std::vector<std::wstring> absent;
  const wchar_t* csv;
  const wchar_t* json;
};

// The uploads' sources are in tests/data/README.md, one per file; the four
// Ambient consoles send GET, the five Ecowitt gateways POST.
const RealUpload RealUploads[] = {
    // WH2650A 1.6.8 (pa3hcm.nl capture): gauge rain, outdoor array, two WH31.
    // Dew point: T = (47.8 - 32) / 1.8 = 8.778 °C, g = ln(0.91) + 17.625 * 8.778
    // / (243.04 + 8.778) = -0.0943 + 0.6144 = 0.5201, Td = 243.04 * 0.5201 /
    // (17.625 - 0.5201) = 7.390 °C = 45.30 °F. Wind chill: 8.95^0.16 = 1.4200,
    // 35.74 + 0.6215 * 47.8 - 35.75 * 1.4200 + 0.4275 * 47.8 * 1.4200 = 43.70.
    {"ecowitt-wh2650a-1.6.8.txt",
     {{L"indoorTemp", L"66.0"}, {L"indoorHumidity", L"51"}, {L"barometer", L"29.565"},
      {L"absbarometer", L"29.565"}, {L"rainrate", L"0.000"}, {L"UV", L"0"}, {L"softwaretype", L"WH2650A_V1.6.8"},
      {L"dewpoint", L"45.3"}, {L"windchill", L"43.7"}},
     {},
     L"1, 2024, 05, 17, 14, 03, 09, 8.95, 14.76, 261, 11, 91, 13, 47.8, 29.565, 16, 17, 0.000, 19, 20, 21, 22, 23, "
     L"24, 25, 26, 27, 28, 43.7, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n",
     L"{  \"outsideTemp\" : \"47.8\", \"outsideHumidity\" : \"91\", \"humiditytrend\" : \"91\", \"dewpoint\" : "
     L"\"45.3\", \"dewpointtrend\" : \"45.3\", \"windchill\" : \"43.7\", \"windDir\" : \"261\", \"windSpeed\" : "
     L"\"8.95\", \"windGust\" : \"14.76\", \"rainrate\" : \"0.000\", \"raintoday\" : \"0.012\", \"rainweek\" : "
     L"\"0.110\", \"rainmonth\" : \"1.421\", \"rainyear\" : \"24.256\", \"radiation\" : \"57.25\", \"UV\" : \"0\", "
     L"\"UVtrend\" : \"0\", \"indoorTemp\" : \"66.0\", \"indoorHumidity\" : \"51\", \"barometer\" : \"29.565\", "
     L"\"absbarometer\" : \"29.565\", \"indoortrendTemp\" : \"66.0\", \"indoortrendHumidity\" : \"51\", "
     L"\"trendTemp\" : \"47.8\", \"windtrend\" : \"8.95\", \"windgusttrend\" : \"14.76\", \"trendbarometer\" : "
     L"\"29.565\", \"solartrend\" : \"57.25\", \"softwaretype\" : \"WH2650A_V1.6.8\", \"updated\" : \"14:03:09\", "
     L"\"month\" : \"05\", \"year\" : \"2024\", \"day\" : \"17\", \"realfeel\" : \"46.6\", \"heatindex\" : "
     L"\"46.6\", \"indoorfeel\" : \"64.7\", }"},
    // GW1000B 1.6.3: only indoor and WH31 channels, no outdoor array, so
    // neither dew point nor wind chill, and the CSV keeps its names there.
    {"ecowitt-gw1000b-1.6.3.txt",
     {{L"indoorTemp", L"67.5"}, {L"indoorHumidity", L"71"}, {L"barometer", L"29.557"},
      {L"absbarometer", L"29.557"}, {L"softwaretype", L"GW1000B_V1.6.3"}},
     {L"outsideTemp", L"dewpoint", L"windchill", L"rainrate", L"UV"},
     L"1, 2024, 05, 17, 14, 03, 09, windspeedmph, windgustmph, winddir, 11, humidity, 13, tempf, 29.557, 16, 17, "
     L"rainin, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, windchillf, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, "
     L"41, \n",
     L"{  \"indoorTemp\" : \"67.5\", \"indoorHumidity\" : \"71\", \"barometer\" : \"29.557\", \"absbarometer\" : "
     L"\"29.557\", \"indoortrendTemp\" : \"67.5\", \"indoortrendHumidity\" : \"71\", \"trendbarometer\" : "
     L"\"29.557\", \"softwaretype\" : \"GW1000B_V1.6.3\", \"updated\" : \"14:03:09\", \"month\" : \"05\", "
     L"\"year\" : \"2024\", \"day\" : \"17\", \"indoorfeel\" : \"67.3\", }"},
    // GW1100B 2.0.3: gauge rain, no wind sensor: the wind chill is the
    // temperature (91.4 > 50). Dew point: T = 33 °C, g = ln(0.48) + 17.625 *
    // 33 / 276.04 = -0.7340 + 2.1071 = 1.3731, Td = 243.04 * 1.3731 / 16.2519
    // = 20.534 °C = 68.96 °F.
    {"ecowitt-gw1100b-2.0.3.txt",
     {{L"rainrate", L"0.000"}, {L"raintoday", L"0.000"}, {L"rainyear", L"48.504"}, {L"dewpoint", L"69.0"},
      {L"windchill", L"91.4"}, {L"softwaretype", L"GW1100B_V2.0.3"}},
     {L"windSpeed", L"UV"},
     L"1, 2024, 05, 17, 14, 03, 09, windspeedmph, windgustmph, winddir, 11, 48, 13, 91.4, 29.244, 16, 17, 0.000, 19, "
     L"20, 21, 22, 23, 24, 25, 26, 27, 28, 91.4, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n",
     L"{  \"outsideTemp\" : \"91.4\", \"outsideHumidity\" : \"48\", \"humiditytrend\" : \"48\", \"dewpoint\" : "
     L"\"69.0\", \"dewpointtrend\" : \"69.0\", \"windchill\" : \"91.4\", \"rainrate\" : \"0.000\", \"raintoday\" : "
     L"\"0.000\", \"rainweek\" : \"0.004\", \"rainmonth\" : \"1.402\", \"rainyear\" : \"48.504\", \"indoorTemp\" : "
     L"\"76.5\", \"indoorHumidity\" : \"46\", \"barometer\" : \"29.244\", \"absbarometer\" : \"29.244\", "
     L"\"indoortrendTemp\" : \"76.5\", \"indoortrendHumidity\" : \"46\", \"trendTemp\" : \"91.4\", "
     L"\"trendbarometer\" : \"29.244\", \"softwaretype\" : \"GW1100B_V2.0.3\", \"updated\" : \"14:03:09\", "
     L"\"month\" : \"05\", \"year\" : \"2024\", \"day\" : \"17\", \"realfeel\" : \"92.5\", \"heatindex\" : "
     L"\"96.3\", \"indoorfeel\" : \"76.0\", }"},
    // GW2000B 2.1.4 with a WS90: only the piezo sensor's rain names.
    {"ecowitt-gw2000b-2.1.4.txt",
     {{L"rainrate", L"0.000"}, {L"raintoday", L"0.000"}, {L"rainweek", L"0.000"}, {L"rainmonth", L"0.000"},
      {L"rainyear", L"0.000"}, {L"UV", L"0"}, {L"dewpoint", L"47.6"}, {L"windchill", L"76.5"}},
     {},
     L"1, 2024, 05, 17, 14, 03, 09, 0.00, 1.12, 224, 11, 36, 13, 76.5, 30.115, 16, 17, 0.000, 19, 20, 21, 22, 23, 24, "
     L"25, 26, 27, 28, 76.5, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n",
     L"{  \"outsideTemp\" : \"76.5\", \"outsideHumidity\" : \"36\", \"humiditytrend\" : \"36\", \"dewpoint\" : "
     L"\"47.6\", \"dewpointtrend\" : \"47.6\", \"windchill\" : \"76.5\", \"windDir\" : \"224\", \"windSpeed\" : "
     L"\"0.00\", \"windGust\" : \"1.12\", \"rainrate\" : \"0.000\", \"raintoday\" : \"0.000\", \"rainweek\" : "
     L"\"0.000\", \"rainmonth\" : \"0.000\", \"rainyear\" : \"0.000\", \"radiation\" : \"33.39\", \"UV\" : \"0\", "
     L"\"UVtrend\" : \"0\", \"indoorTemp\" : \"76.3\", \"indoorHumidity\" : \"39\", \"barometer\" : \"30.115\", "
     L"\"absbarometer\" : \"30.115\", \"indoortrendTemp\" : \"76.3\", \"indoortrendHumidity\" : \"39\", "
     L"\"trendTemp\" : \"76.5\", \"windtrend\" : \"0.00\", \"windgusttrend\" : \"1.12\", \"trendbarometer\" : "
     L"\"30.115\", \"solartrend\" : \"33.39\", \"softwaretype\" : \"GW2000B_V2.1.4\", \"updated\" : \"14:03:09\", "
     L"\"month\" : \"05\", \"year\" : \"2024\", \"day\" : \"17\", \"realfeel\" : \"75.5\", \"heatindex\" : "
     L"\"75.5\", \"indoorfeel\" : \"75.5\", }"},
    // GW2000A 3.3.1 with a WS90: piezo rain with values that tell the names
    // apart (day 0.004, week 1.130, year 19.669).
    {"ecowitt-gw2000a-3.3.1.txt",
     {{L"rainrate", L"0.000"}, {L"raintoday", L"0.004"}, {L"rainweek", L"1.130"}, {L"rainmonth", L"0.004"},
      {L"rainyear", L"19.669"}, {L"UV", L"2"}, {L"absbarometer", L"29.684"}, {L"dewpoint", L"55.3"}},
     {},
     L"1, 2024, 05, 17, 14, 03, 09, 6.71, 10.29, 206, 11, 60, 13, 69.80, 30.301, 16, 17, 0.000, 19, 20, 21, 22, 23, "
     L"24, 25, 26, 27, 28, 69.8, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n",
     L"{  \"outsideTemp\" : \"69.80\", \"outsideHumidity\" : \"60\", \"humiditytrend\" : \"60\", \"dewpoint\" : "
     L"\"55.3\", \"dewpointtrend\" : \"55.3\", \"windchill\" : \"69.8\", \"windDir\" : \"206\", \"windSpeed\" : "
     L"\"6.71\", \"windGust\" : \"10.29\", \"rainrate\" : \"0.000\", \"raintoday\" : \"0.004\", \"rainweek\" : "
     L"\"1.130\", \"rainmonth\" : \"0.004\", \"rainyear\" : \"19.669\", \"radiation\" : \"425.85\", \"UV\" : \"2\", "
     L"\"UVtrend\" : \"2\", \"indoorTemp\" : \"71.42\", \"indoorHumidity\" : \"58\", \"barometer\" : \"30.301\", "
     L"\"absbarometer\" : \"29.684\", \"indoortrendTemp\" : \"71.42\", \"indoortrendHumidity\" : \"58\", "
     L"\"trendTemp\" : \"69.80\", \"windtrend\" : \"6.71\", \"windgusttrend\" : \"10.29\", \"trendbarometer\" : "
     L"\"30.301\", \"solartrend\" : \"425.85\", \"softwaretype\" : \"GW2000A_V3.3.1\", \"updated\" : "
     L"\"14:03:09\", \"month\" : \"05\", \"year\" : \"2024\", \"day\" : \"17\", \"realfeel\" : \"69.3\", "
     L"\"heatindex\" : \"69.3\", \"indoorfeel\" : \"71.0\", }"},
    // AMBWeatherPro 5.2.5: hourlyrainin is its rain rate.
    {"ambient-ambweatherpro-5.2.5.txt",
     {{L"rainrate", L"0.000"}, {L"indoorTemp", L"71.8"}, {L"barometer", L"29.881"}, {L"UV", L"0"},
      {L"dewpoint", L"57.4"}, {L"windchill", L"59.7"}, {L"softwaretype", L"AMBWeatherPro_V5.2.5"}},
     {},
     L"1, 2024, 05, 17, 14, 03, 09, 2.46, 3.36, 173, 11, 92, 13, 59.7, 29.881, 16, 17, 0.000, 19, 20, 21, 22, 23, 24, "
     L"25, 26, 27, 28, 59.7, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n",
     L"{  \"outsideTemp\" : \"59.7\", \"outsideHumidity\" : \"92\", \"humiditytrend\" : \"92\", \"dewpoint\" : "
     L"\"57.4\", \"dewpointtrend\" : \"57.4\", \"windchill\" : \"59.7\", \"windDir\" : \"173\", \"windSpeed\" : "
     L"\"2.46\", \"windGust\" : \"3.36\", \"rainrate\" : \"0.000\", \"raintoday\" : \"0.000\", \"rainweek\" : "
     L"\"0.008\", \"rainmonth\" : \"0.039\", \"rainyear\" : \"13.630\", \"radiation\" : \"5.10\", \"UV\" : \"0\", "
     L"\"UVtrend\" : \"0\", \"indoorTemp\" : \"71.8\", \"indoorHumidity\" : \"57\", \"barometer\" : \"29.881\", "
     L"\"absbarometer\" : \"29.902\", \"indoortrendTemp\" : \"71.8\", \"indoortrendHumidity\" : \"57\", "
     L"\"trendTemp\" : \"59.7\", \"windtrend\" : \"2.46\", \"windgusttrend\" : \"3.36\", \"trendbarometer\" : "
     L"\"29.881\", \"solartrend\" : \"5.10\", \"softwaretype\" : \"AMBWeatherPro_V5.2.5\", \"updated\" : "
     L"\"14:03:09\", \"month\" : \"05\", \"year\" : \"2024\", \"day\" : \"17\", \"realfeel\" : \"59.7\", "
     L"\"heatindex\" : \"59.7\", \"indoorfeel\" : \"71.4\", }"},
    // AMBWeatherV4.3.7: no yearlyrainin, so no rainyear.
    {"ambient-ambweather-4.3.7.txt",
     {{L"rainrate", L"0.000"}, {L"absbarometer", L"30.180"}, {L"dewpoint", L"71.7"}, {L"windchill", L"72.0"}},
     {L"rainyear"},
     L"1, 2024, 05, 17, 14, 03, 09, 0.0, 0.0, 16, 11, 99, 13, 72.0, 29.915, 16, 17, 0.000, 19, 20, 21, 22, 23, 24, "
     L"25, 26, 27, 28, 72.0, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n",
     L"{  \"outsideTemp\" : \"72.0\", \"outsideHumidity\" : \"99\", \"humiditytrend\" : \"99\", \"dewpoint\" : "
     L"\"71.7\", \"dewpointtrend\" : \"71.7\", \"windchill\" : \"72.0\", \"windDir\" : \"16\", \"windSpeed\" : "
     L"\"0.0\", \"windGust\" : \"0.0\", \"rainrate\" : \"0.000\", \"raintoday\" : \"0.000\", \"rainweek\" : "
     L"\"0.000\", \"rainmonth\" : \"0.209\", \"radiation\" : \"0.00\", \"UV\" : \"0\", \"UVtrend\" : \"0\", "
     L"\"indoorTemp\" : \"74.7\", \"indoorHumidity\" : \"59\", \"barometer\" : \"29.915\", \"absbarometer\" : "
     L"\"30.180\", \"indoortrendTemp\" : \"74.7\", \"indoortrendHumidity\" : \"59\", \"trendTemp\" : \"72.0\", "
     L"\"windtrend\" : \"0.0\", \"windgusttrend\" : \"0.0\", \"trendbarometer\" : \"29.915\", \"solartrend\" : "
     L"\"0.00\", \"softwaretype\" : \"AMBWeatherV4.3.7\", \"updated\" : \"14:03:09\", \"month\" : \"05\", "
     L"\"year\" : \"2024\", \"day\" : \"17\", \"realfeel\" : \"73.6\", \"heatindex\" : \"73.6\", \"indoorfeel\" : "
     L"\"74.6\", }"},
    // WS1965B 1.1.4: no UV sensor; a wind chill of 55.04 is written "55.0".
    {"ambient-ws1965b-1.1.4.txt",
     {{L"windchill", L"55.0"}, {L"dewpoint", L"30.5"}, {L"indoorTemp", L"77.90"}},
     {L"UV", L"radiation"},
     L"1, 2024, 05, 17, 14, 03, 09, 0.00, 1.12, 90, 11, 39, 13, 55.04, 29.542, 16, 17, 0.000, 19, 20, 21, 22, 23, 24, "
     L"25, 26, 27, 28, 55.0, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n",
     L"{  \"outsideTemp\" : \"55.04\", \"outsideHumidity\" : \"39\", \"humiditytrend\" : \"39\", \"dewpoint\" : "
     L"\"30.5\", \"dewpointtrend\" : \"30.5\", \"windchill\" : \"55.0\", \"windDir\" : \"90\", \"windSpeed\" : "
     L"\"0.00\", \"windGust\" : \"1.12\", \"rainrate\" : \"0.000\", \"raintoday\" : \"0.000\", \"rainweek\" : "
     L"\"0.012\", \"rainmonth\" : \"0.024\", \"rainyear\" : \"0.024\", \"indoorTemp\" : \"77.90\", "
     L"\"indoorHumidity\" : \"32\", \"barometer\" : \"29.542\", \"absbarometer\" : \"29.542\", \"indoortrendTemp\" : "
     L"\"77.90\", \"indoortrendHumidity\" : \"32\", \"trendTemp\" : \"55.04\", \"windtrend\" : \"0.00\", "
     L"\"windgusttrend\" : \"1.12\", \"trendbarometer\" : \"29.542\", \"softwaretype\" : \"WS1965B_V1.1.4\", "
     L"\"updated\" : \"14:03:09\", \"month\" : \"05\", \"year\" : \"2024\", \"day\" : \"17\", \"realfeel\" : "
     L"\"52.1\", \"heatindex\" : \"52.1\", \"indoorfeel\" : \"76.9\", }"},
    // AMBWeatherV4.2.9: pairs sorted by name, the MAC percent-encoded.
    {"ambient-ambweather-4.2.9.txt",
     {{L"rainrate", L"0.000"}, {L"absbarometer", L"24.534"}, {L"UV", L"2"}, {L"dewpoint", L"61.0"},
      {L"softwaretype", L"AMBWeatherV4.2.9"}},
     {},
     L"1, 2024, 05, 17, 14, 03, 09, 0.0, 3.4, 320, 11, 60, 13, 75.9, 29.986, 16, 17, 0.000, 19, 20, 21, 22, 23, 24, "
     L"25, 26, 27, 28, 75.9, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, \n",
     L"{  \"outsideTemp\" : \"75.9\", \"outsideHumidity\" : \"60\", \"humiditytrend\" : \"60\", \"dewpoint\" : "
     L"\"61.0\", \"dewpointtrend\" : \"61.0\", \"windchill\" : \"75.9\", \"windDir\" : \"320\", \"windSpeed\" : "
     L"\"0.0\", \"windGust\" : \"3.4\", \"rainrate\" : \"0.000\", \"raintoday\" : \"0.020\", \"rainweek\" : "
     L"\"0.598\", \"rainmonth\" : \"0.402\", \"rainyear\" : \"7.181\", \"radiation\" : \"275.37\", \"UV\" : \"2\", "
     L"\"UVtrend\" : \"2\", \"indoorTemp\" : \"69.3\", \"indoorHumidity\" : \"44\", \"barometer\" : \"29.986\", "
     L"\"absbarometer\" : \"24.534\", \"indoortrendTemp\" : \"69.3\", \"indoortrendHumidity\" : \"44\", "
     L"\"trendTemp\" : \"75.9\", \"windtrend\" : \"0.0\", \"windgusttrend\" : \"3.4\", \"trendbarometer\" : "
     L"\"29.986\", \"solartrend\" : \"275.37\", \"softwaretype\" : \"AMBWeatherV4.2.9\", \"updated\" : "
     L"\"14:03:09\", \"month\" : \"05\", \"year\" : \"2024\", \"day\" : \"17\", \"realfeel\" : \"76.0\", "
     L"\"heatindex\" : \"76.0\", \"indoorfeel\" : \"68.0\", }"},
};

class StationUploadTest : public testing::Test {
protected:
  processingtest::ScopedTimeZone zone_{processingtest::WorkedExampleZone};
};

TEST_F(StationUploadTest, RealUploadsGiveTheRecordCsvAndJsonOfTheirReadings) {
  for (const RealUpload& c : RealUploads) {
    SCOPED_TRACE(c.file);
    const std::wstring text = processingtest::StationRequest(c.file);
    ASSERT_FALSE(text.empty());
    const StationUpload upload = Read(text);
    EXPECT_TRUE(upload.ecowittForm);
    EXPECT_TRUE(upload.refusal.empty()) << testing::PrintToString(upload.refusal);

    const processing::OutputRecord record = processing::BuildOutputRecord(upload.parsed.readings, WorkedExampleTime);
    for (const auto& [member, value] : c.fed) {
      const std::wstring* found = record.Find(member);
      ASSERT_NE(found, nullptr) << testing::PrintToString(member);
      EXPECT_EQ(*found, value) << testing::PrintToString(member);
    }
    for (const std::wstring& member : c.absent)
      EXPECT_FALSE(record.Contains(member)) << testing::PrintToString(member);
    EXPECT_EQ(processing::BuildCsvRecord(upload.parsed.readings, WorkedExampleTime), c.csv);
    EXPECT_EQ(processing::BuildJsonDocument(record), c.json);

    // The list shows what the station sent, in its order; the body's pairs
    // for a POST, the query's for a GET.
    const bool post = text.starts_with(L"POST ");
    const std::wstring_view sent = post ? processing::SplitRequest(text).body : processing::ExtractQuery(text);
    EXPECT_EQ(upload.parsed.listLines, SentPairs(sent));
    // The placeholders the files carry for the credentials show nowhere.
    for (const wchar_t* secret : {L"XXXXXXXXXXXXXXXX", L"XX:XX:XX:XX:XX:XX", L"XX%3AXX%3A", L"9999999999999999"})
      EXPECT_EQ(upload.shownText.find(secret), std::wstring::npos) << testing::PrintToString(upload.shownText);
    // Head and body as received otherwise.
    std::wstring unmasked = upload.shownText;
    const std::size_t at = unmasked.find(L"PASSKEY=****");
    ASSERT_NE(at, std::wstring::npos);
    const std::size_t valueAt = text.find(L"PASSKEY=") + 8;
    const std::size_t valueEnd = text.find_first_of(L"& ", valueAt);
    unmasked.replace(at + 8, 4, text.substr(valueAt, valueEnd - valueAt));
    EXPECT_EQ(unmasked, text);
  }
}

TEST_F(StationUploadTest, WeatherUndergroundUploadsAreReadAsTheQueryParserReadsThem) {
  for (const char* file :
       {"acurite-hub-224.txt", "acurite-hub-224-wu.txt", "observerip-2.2.3.txt", "wh2600-2.2.5.txt"}) {
    SCOPED_TRACE(file);
    const std::wstring text = processingtest::StationRequest(file);
    const StationUpload upload = Read(text);
    const processing::ParsedUpload today = processing::ParseUpload(text);
    EXPECT_FALSE(upload.ecowittForm);
    EXPECT_EQ(upload.parsed.readings, today.readings);
    std::vector<std::wstring> masked = today.listLines;
    for (std::wstring& line : masked)
      processing::MaskListLineInPlace(line);
    EXPECT_EQ(upload.parsed.listLines, masked);
    EXPECT_EQ(upload.shownText, processing::MaskSecrets(text));
  }
  // A POST whose body is not in Ecowitt form, or a form body with an ID:
  // the pairs of the text as always, body and all.
  for (const std::wstring& text : {Post(L"ID=K1&PASSKEY=k&tempf=70", L"/?tempf=50"), Post(L"tempf=70&humidity=5"),
                                  Post(L"&=&&==&"), std::wstring(L"POST /?tempf=50 HTTP/1.1\r\n\r\n"),
                                  std::wstring(L"POST /?tempf=50 HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789")}) {
    SCOPED_TRACE(testing::PrintToString(text));
    const StationUpload upload = Read(text);
    EXPECT_FALSE(upload.ecowittForm);
    EXPECT_EQ(upload.parsed.readings, processing::ParseUpload(text).readings);
    EXPECT_TRUE(upload.refusal.empty());
  }
}

// Aliases: a query in Ambient's form, the names it must then hold (and the
// values), and the names it must not hold.
TEST(EcowittNames, MakersNamesFillOnlyWhatTheUploadLacks) {
  struct Case {
    const wchar_t* query;
    std::vector<std::pair<std::wstring, std::wstring>> holds;
    std::vector<std::wstring> lacks;
  };
  const Case cases[] = {
      // A Weather Underground name the station sent wins over the maker's.
      {L"PASSKEY=k&tempinf=70&indoortempf=71&baromrelin=29.9&baromin=30.1&uv=3&UV=4",
       {{L"indoortempf", L"71"}, {L"baromin", L"30.1"}, {L"UV", L"4"}}, {}},
      {L"PASSKEY=k&rainin=0.3&rainratein=0.1&hourlyrainin=0.2", {{L"rainin", L"0.3"}}, {}},
      // The gauge's rate before Ambient's hourlyrainin.
      {L"PASSKEY=k&hourlyrainin=0.2&rainratein=0.1", {{L"rainin", L"0.1"}}, {}},
      {L"PASSKEY=k&hourlyrainin=0.2", {{L"rainin", L"0.2"}}, {}},
      // A piezo sensor alone fills all five rain names.
      {L"PASSKEY=k&rrain_piezo=0.1&drain_piezo=0.2&wrain_piezo=0.3&mrain_piezo=0.4&yrain_piezo=0.5",
       {{L"rainin", L"0.1"}, {L"dailyrainin", L"0.2"}, {L"weeklyrainin", L"0.3"}, {L"monthlyrainin", L"0.4"},
        {L"yearlyrainin", L"0.5"}},
       {}},
      // Gauge and piezo: the gauge's names first, the piezo's only where the
      // gauge sent nothing (here the week).
      {L"PASSKEY=k&rrain_piezo=0.9&drain_piezo=0.8&wrain_piezo=0.7&rainratein=0.1&dailyrainin=0.2",
       {{L"rainin", L"0.1"}, {L"dailyrainin", L"0.2"}, {L"weeklyrainin", L"0.7"}}, {}},
      {L"PASSKEY=k&hrain_piezo=0.5&erain_piezo=0.4", {}, {L"rainin"}},
      {L"PASSKEY=k&stationtype=GW2000A_V3.1.2&humidityin=41&baromabsin=29.5",
       {{L"softwaretype", L"GW2000A_V3.1.2"}, {L"indoorhumidity", L"41"}, {L"absbaromin", L"29.5"}}, {}},
      // Names are matched exactly, as everywhere else: TempInF is no tempinf.
      {L"PASSKEY=k&TempInF=70&UV=", {{L"UV", L""}}, {L"indoortempf"}},
      // A dropped marker is no value to take over.
      {L"PASSKEY=k&tempinf=-9999", {}, {L"indoortempf"}},
      // PASSKEY and ID in any case decide the form.
      {L"passkey=k&tempinf=70", {{L"indoortempf", L"70"}}, {}},
      {L"PassKey=k&tempinf=70", {{L"indoortempf", L"70"}}, {}},
      {L"PASSKEY=k&Id=K1&tempinf=70&tempf=40&humidity=50", {}, {L"indoortempf", L"dewptf", L"windchillf"}},
      {L"PASSKEY=k&ID=K1&tempinf=70", {}, {L"indoortempf"}},
      {L"tempinf=70&tempf=40&humidity=50", {}, {L"indoortempf", L"dewptf", L"windchillf"}},
      {L"PASSKEYS=k&tempinf=70", {}, {L"indoortempf"}},
      // Dew point and wind chill only where the upload lacks them and its
      // readings are numbers; no wind speed: the temperature.
      {L"PASSKEY=k&tempf=40&humidity=50&dewptf=10&windchillf=11&windspeedmph=20",
       {{L"dewptf", L"10"}, {L"windchillf", L"11"}}, {}},
      {L"PASSKEY=k&tempf=40&humidity=50", {{L"dewptf", L"22.8"}, {L"windchillf", L"40.0"}}, {}},
      {L"PASSKEY=k&tempf=40", {{L"windchillf", L"40.0"}}, {L"dewptf"}},
      {L"PASSKEY=k&tempf=40&humidity=0&windspeedmph=calm", {{L"windchillf", L"40.0"}}, {L"dewptf"}},
      {L"PASSKEY=k&tempf=40&humidity=101", {}, {L"dewptf"}},
      {L"PASSKEY=k&tempf=40F&humidity=50&windspeedmph=10", {}, {L"dewptf", L"windchillf"}},
      {L"PASSKEY=k&tempf=&humidity=50", {}, {L"dewptf", L"windchillf"}},
      {L"PASSKEY=k&humidity=50&windspeedmph=10", {}, {L"dewptf", L"windchillf"}},
      // At the edges of the wind chill: 50 °F and 3 mph are inside.
      {L"PASSKEY=k&tempf=50&windspeedmph=3", {{L"windchillf", L"49.7"}}, {}},
      {L"PASSKEY=k&tempf=50.1&windspeedmph=30", {{L"windchillf", L"50.1"}}, {}},
      {L"PASSKEY=k&tempf=30&windspeedmph=2.9", {{L"windchillf", L"30.0"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.query)));
    const StationUpload upload = Read(processingtest::UploadWithQuery(c.query));
    for (const auto& [name, value] : c.holds) {
      const auto found = upload.parsed.readings.find(name);
      ASSERT_NE(found, upload.parsed.readings.end()) << testing::PrintToString(name);
      EXPECT_EQ(found->second, value) << testing::PrintToString(name);
    }
    for (const std::wstring& name : c.lacks)
      EXPECT_EQ(upload.parsed.readings.count(name), 0u) << testing::PrintToString(name);
    // Whatever was added, the list shows only the pairs of the query.
    std::vector<std::wstring> sent = processing::ParseUpload(processingtest::UploadWithQuery(c.query)).listLines;
    for (std::wstring& line : sent)
      processing::MaskListLineInPlace(line);
    EXPECT_EQ(upload.parsed.listLines, sent);
  }
}

// Published dew point tables give °C to one decimal; the °F written here,
// converted back, must be within 0.1 °C of them. The arithmetic for 20 °C
// and 50 %: g = ln(0.5) + 17.625 * 20 / 263.04 = -0.69315 + 1.34010 =
// 0.64695, Td = 243.04 * 0.64695 / (17.625 - 0.64695) = 157.235 / 16.97805 =
// 9.261 °C (48.67 °F), the table's 9.3 °C. For 0 °C and 80 %: g = ln(0.8) =
// -0.22314, Td = 243.04 * -0.22314 / 17.84814 = -3.039 °C (26.53 °F), the
// table's -3.0 °C.
TEST(EcowittNames, DewPointMatchesThePublishedTable) {
  struct Point {
    double celsius;
    double humidity;
    double tableCelsius;
    const wchar_t* written;
  };
  const Point points[] = {
      {20, 50, 9.3, L"48.7"},  {30, 70, 23.9, L"75.1"}, {0, 80, -3.0, L"26.5"},
      {10, 90, 8.4, L"47.2"},  {35, 40, 19.4, L"66.9"}, {25, 60, 16.7, L"62.1"},
  };
  for (const Point& p : points) {
    const std::wstring tempf = processing::FormatOneDecimal(p.celsius * 1.8 + 32);
    SCOPED_TRACE(testing::PrintToString(tempf));
    const StationUpload upload =
        Read(processingtest::UploadWithQuery(L"PASSKEY=k&tempf=" + tempf + L"&humidity=" +
                                             std::to_wstring(static_cast<int>(p.humidity))));
    ASSERT_EQ(upload.parsed.readings.count(L"dewptf"), 1u);
    EXPECT_EQ(upload.parsed.readings.at(L"dewptf"), p.written);
    const double celsius = (processing::ParseNumber(p.written) - 32) / 1.8;
    EXPECT_NEAR(celsius, p.tableCelsius, 0.1);
  }
  EXPECT_FALSE(processing::DewPointF(70, 0).has_value());
  EXPECT_FALSE(processing::DewPointF(70, -5).has_value());
  EXPECT_NEAR(*processing::DewPointF(70, 100), 70, 1e-9);
}

// The 2001 wind chill chart of the US and Canadian weather services, whole
// °F. The arithmetic for 40 °F and 5 mph: 5^0.16 = 1.29370, 35.74 + 24.86 -
// 35.75 * 1.29370 + 0.4275 * 40 * 1.29370 = 35.74 + 24.86 - 46.250 + 22.122 =
// 36.47, the chart's 36. For -10 °F and 20 mph: 20^0.16 = 1.61539, 35.74 -
// 6.215 - 57.750 - 6.906 = -35.13 (-35.11 unrounded), the chart's -35.
TEST(EcowittNames, WindChillMatchesThePublishedChart) {
  struct Point {
    int temperatureF;
    int mph;
    int chart;
    const wchar_t* written;
  };
  const Point points[] = {
      {40, 5, 36, L"36.5"},   {30, 10, 21, L"21.2"},  {0, 15, -19, L"-19.4"}, {-10, 20, -35, L"-35.1"},
      {20, 30, 1, L"1.3"},    {0, 60, -33, L"-33.1"}, {35, 25, 23, L"22.7"},  {-40, 40, -84, L"-84.5"},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.temperatureF << " F, " << p.mph << " mph");
    const StationUpload upload = Read(processingtest::UploadWithQuery(
        L"PASSKEY=k&tempf=" + std::to_wstring(p.temperatureF) + L"&windspeedmph=" + std::to_wstring(p.mph)));
    ASSERT_EQ(upload.parsed.readings.count(L"windchillf"), 1u);
    EXPECT_EQ(upload.parsed.readings.at(L"windchillf"), p.written);
    EXPECT_EQ(std::lround(processing::WindChillF(p.temperatureF, p.mph)), p.chart);
  }
}

TEST(EcowittStation, TheSettingThenTheModelThenEcowittNameTheStation) {
  struct Case {
    const wchar_t* query;
    const wchar_t* setting;
    const wchar_t* station;
  };
  const Case cases[] = {
      {L"PASSKEY=k&model=GW2000A", L"garden", L"garden"},
      {L"PASSKEY=k&model=GW2000A", L"", L"GW2000A"},
      {L"PASSKEY=k&model=", L"", L"ecowitt"},
      {L"PASSKEY=k", L"", L"ecowitt"},
      // Weather Underground uploads keep their ID, the setting is not theirs.
      {L"ID=KXYZ1&PASSWORD=p&model=GW2000A", L"garden", L"KXYZ1"},
      {L"ID=KXYZ1&PASSKEY=k", L"garden", L"KXYZ1"},
      {L"tempf=70", L"garden", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.query)));
    EXPECT_EQ(processing::StationIdOf(Read(processingtest::UploadWithQuery(c.query)).parsed.readings, c.setting),
              c.station);
  }
}

TEST(StationUpload, ABodyNotWholeIsRefusedWithAClearLine) {
  const std::wstring body = L"PASSKEY=0123456789ABCDEF&stationtype=GW2000A_V3.1.2&tempf=35.4&humidity=87";
  const std::wstring whole = Post(body);
  // As the link hands over a request that declares more than it may have:
  // its first 16384 bytes.
  std::wstring overlong = L"POST /data/report/ HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + body;
  overlong.resize(processing::MaxStationRequestBytes, L'a');
  struct Case {
    const char* what;
    std::wstring text;
    std::size_t requestBytes;
    const wchar_t* refusal; // the start of the line
  };
  const Case cases[] = {
      {"cut short", whole.substr(0, whole.size() - 10), whole.size() - 10,
       L"Vantrel: an Ecowitt upload refused: it was cut short, with 64 of the 74 bytes"},
      // The upload text ends at a zero byte: what follows it never reaches the files.
      {"zero byte", whole.substr(0, whole.size() - 10), whole.size(),
       L"Vantrel: an Ecowitt upload refused: its body holds a zero byte"},
      {"over the bound", overlong, overlong.size(),
       L"Vantrel: an Ecowitt upload refused: its Content-Length of 20000 bytes is over the 16384 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StationUpload upload = ReadStationUpload(c.text, c.requestBytes);
    EXPECT_TRUE(upload.ecowittForm);
    EXPECT_TRUE(upload.refusal.starts_with(c.refusal)) << testing::PrintToString(upload.refusal);
    EXPECT_TRUE(upload.refusal.ends_with(L"nothing written from it"));
    EXPECT_EQ(upload.shownText.find(L"0123456789ABCDEF"), std::wstring::npos);
  }
  EXPECT_TRUE(Read(whole).refusal.empty());
}

TEST(StationUpload, OddBodiesGiveWhatTheirPairsSay) {
  struct Case {
    const char* what;
    std::wstring body;
    std::vector<std::wstring> list;
    std::vector<std::pair<std::wstring, std::wstring>> holds;
  };
  const std::wstring longKey(10000, L'K');
  const Case cases[] = {
      // A name sent twice: the last value, both lines.
      {"repeated names", L"PASSKEY=k&tempf=40&tempf=41&PASSKEY=k2",
       {L"PASSKEY = ****", L"tempf = 40", L"tempf = 41", L"PASSKEY = ****"},
       {{L"tempf", L"41"}, {L"windchillf", L"41.0"}}},
      {"only & and = beside the PASSKEY", L"PASSKEY=k&=&&==&", {L"PASSKEY = ****", L" = ", L" = ="}, {{L"", L"="}}},
      // Bytes outside ASCII and control characters are values like any other.
      {"binary bytes", std::wstring(L"PASSKEY=k&tempf=\x01\xff\x7f&humidity=5\r\n0"),
       {L"PASSKEY = ****", std::wstring(L"tempf = \x01\xff\x7f"), L"humidity = 5\r\n0"},
       {{L"tempf", std::wstring(L"\x01\xff\x7f")}}},
      // A value of a body runs to the next '&', spaces and line ends and all.
      {"spaces in values", L"PASSKEY=ab cd\r\nef&dateutc=2024-01-31 12:00:00",
       {L"PASSKEY = ****", L"dateutc = 2024-01-31 12:00:00"}, {{L"dateutc", L"2024-01-31 12:00:00"}}},
      {"a 10,000-character PASSKEY", L"PASSKEY=" + longKey + L"&tempf=40",
       {L"PASSKEY = ****", L"tempf = 40"}, {{L"PASSKEY", longKey}, {L"windchillf", L"40.0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring text = Post(c.body);
    const StationUpload upload = Read(text);
    EXPECT_TRUE(upload.refusal.empty());
    EXPECT_EQ(upload.parsed.listLines, c.list);
    for (const auto& [name, value] : c.holds) {
      ASSERT_EQ(upload.parsed.readings.count(name), 1u) << testing::PrintToString(name);
      EXPECT_EQ(upload.parsed.readings.at(name), value);
    }
  }
  EXPECT_LT(Read(Post(L"PASSKEY=" + longKey + L"&tempf=40")).shownText.size(), 250u);
}

TEST(StationUpload, ThePasskeyIsMaskedWhereverItStands) {
  // In the body, whatever its value holds; in the query; and elsewhere once
  // it is long enough not to be some reading's digits.
  const std::wstring key = L"A6DAEBF74134D04C655F5CEC0000FFFF";
  const std::wstring text =
      Post(L"PASSKEY=" + key + L"&stationtype=GW2000A&note=" + key + L"x&passkey=two words\r\nhere&tempf=40",
           L"/data/report/?PASSKEY=" + key);
  const StationUpload upload = Read(text);
  EXPECT_EQ(upload.shownText,
            L"POST /data/report/?PASSKEY=**** HTTP/1.1\r\nHOST: 192.168.1.20\r\nConnection: Close\r\n"
            L"Content-Type: application/x-www-form-urlencoded\r\nContent-Length:" +
                std::to_wstring(text.size() - text.find(L"\r\n\r\n") - 4) +
                L" \r\n\r\nPASSKEY=****&stationtype=GW2000A&note=****x&passkey=****&tempf=40");
  EXPECT_EQ(upload.parsed.listLines,
            (std::vector<std::wstring>{L"PASSKEY = ****", L"stationtype = GW2000A", L"note = ****x",
                                       L"passkey = ****", L"tempf = 40"}));
  // The readings keep the value: nothing that is written holds it, and
  // the station identity needs none of it.
  EXPECT_EQ(upload.parsed.readings.at(L"PASSKEY"), key);
  // In a query the parser's value runs on over line ends to the next '&'
  // too (a console that sends one), and all of it is hidden.
  EXPECT_EQ(Read(L"GET /data/?PASSKEY=84%3AF3\n\nEB%3A20&tempf=40 HTTP/1.1\r\n\r\n").shownText,
            L"GET /data/?PASSKEY=****&tempf=40 HTTP/1.1\r\n\r\n");
  // One in the path stops at the '?' that starts the query.
  EXPECT_EQ(Read(L"GET /PASSKEY=ab?PASSKEY=k&tempf=40 HTTP/1.1\r\n\r\n").shownText,
            L"GET /PASSKEY=****?PASSKEY=****&tempf=40 HTTP/1.1\r\n\r\n");
  // A short one is masked in its pair only.
  const StationUpload shortKey = Read(processingtest::UploadWithQuery(L"PASSKEY=40&tempf=40"));
  EXPECT_EQ(shortKey.parsed.listLines, (std::vector<std::wstring>{L"PASSKEY = ****", L"tempf = 40"}));
}

} // namespace
