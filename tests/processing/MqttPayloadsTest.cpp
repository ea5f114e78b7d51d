#include "processing/MqttPayloads.h"

#include <cwchar>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/MetricReadings.h"
#include "processing/QueryParser.h"
#include "ProcessingTestSupport.h"

namespace {

using processing::MqttNaming;
using processing::RawReadings;

// Puts the query into a request and parses that, so names and values are read just as in a real
// upload.
RawReadings Parse(const std::wstring& query) {
  return processing::ParseUpload(processingtest::UploadWithQuery(query)).readings;
}

// 2024-01-31T12:00:00Z
constexpr std::int64_t Receipt = 1706702400;

// Finds a table entry by key. The result refers to the entry itself, so nothing may be changed or
// kept beyond the table's life.
const processing::MqttReading& Reading(const std::string& key) {
  for (const processing::MqttReading& r : processing::MqttReadings())
    if (r.key == key)
      return r;
  // ASSERT macros return without a value and so cannot be used in a function that returns a
  // reference. The failure is recorded here and the first entry is handed back to give the caller
  // something valid.
  ADD_FAILURE() << "no reading " << key;
  return processing::MqttReadings().front();
}


TEST(MqttStateTest, WorkedUploadInMetricUnitsAsNumbers) {
  const RawReadings r = Parse(L"ID=KTEST1&PASSWORD=secret&tempf=70.5&humidity=56&baromin=29.92&windspeedmph=5.0"
                              L"&windgustmph=10&winddir=270&dailyrainin=0.12&yearlyrainin=16.82&UV=3"
                              L"&solarradiation=123.45&dateutc=2024-01-31%2012:00:00");
  EXPECT_EQ(processing::MqttStateJson(r, 0),
            "{\"temperature\":21.4,\"humidity\":56,\"pressure\":1013.2,\"wind_speed\":8,\"wind_gust\":16.1,"
            "\"wind_direction\":270,\"rain_day\":3.05,\"rain_year\":427.23,\"solar_radiation\":123.45,\"uv\":3,"
            "\"feels_like\":21,\"heat_index\":21,\"time\":\"2024-01-31T12:00:00Z\"}");
}

// MqttReadingValue gives the number before rounding, while the table holds rounded ones: 72 °F is
// 22.222 against 22.2. The margin of 0.051 is half of the last decimal, 0.05, and a little more
// for binary fractions.
TEST(MqttStateTest, ConversionsMatchThePanelsFormulas) {
  struct Case {
    const wchar_t* query;
    const char* key;
    double expected;
  } cases[] = {
      {L"tempf=32", "temperature", 0.0},         {L"tempf=-40", "temperature", -40.0},
      {L"indoortempf=72", "indoor_temperature", 22.2}, {L"dewptf=50", "dew_point", 10.0},
      {L"windchillf=14", "wind_chill", -10.0},   {L"baromin=29.92", "pressure", 1013.2},
      {L"windspeedmph=1", "wind_speed", 1.6},    {L"rainin=1", "rain_rate", 25.4},
      {L"weeklyrainin=0.5", "rain_week", 12.7},  {L"monthlyrainin=0.01", "rain_month", 0.25},
      {L"indoorhumidity=40", "indoor_humidity", 40},
  };
  for (const Case& c : cases) {
    const RawReadings r = Parse(c.query);
    const processing::MqttReading* reading = nullptr;
    for (const auto& m : processing::MqttReadings())
      if (std::string(m.key) == c.key)
        reading = &m;
    // A key missing from the table stops the test before the pointer is used.
    ASSERT_NE(reading, nullptr) << c.key;
    auto v = processing::MqttReadingValue(*reading, r);
    ASSERT_TRUE(v.has_value()) << c.key;
    EXPECT_NEAR(*v, c.expected, 0.051) << c.key;
  }
}

// The rule is strict: the whole text must be a finite decimal number. Leading blanks, trailing
// letters, hexadecimal, inf, nan and values too large for a double are dropped rather than read in
// part. Dropping means that the member is absent, not that it is 0 or null.
TEST(MqttStateTest, LeavesOutWhatIsNotAWholeNumberOrMarksAbsence) {
  // Each of these is dropped; only "time" remains.
  for (const wchar_t* q : {L"tempf=-9999", L"tempf=-9999.0", L"tempf=", L"tempf=abc", L"tempf=71.5F",
                           L"tempf=%2071", L"tempf=inf", L"tempf=nan", L"tempf=0x10", L"tempf=1e999",
                           L"TempF=70", L"uv=3", L"tempf=7-1"}) {
    EXPECT_EQ(processing::MqttStateJson(Parse(q), Receipt), "{\"time\":\"2024-01-31T12:00:00Z\"}") << q;
  }
  // Signs and exponents are numbers; -0 is written as 0. Values are not
  // percent-decoded: no station escapes a number.
  EXPECT_EQ(processing::MqttStateJson(Parse(L"humidity=%2B5&UV=1e1&winddir=-0"), Receipt),
            "{\"wind_direction\":0,\"uv\":10,\"time\":\"2024-01-31T12:00:00Z\"}");
  // The same value as above with a bare plus sign: this one is a number, while %2B5 is not, since
  // the escape is left as it stands.
  EXPECT_EQ(processing::MqttStateJson(Parse(L"humidity=+5"), Receipt),
            "{\"humidity\":5,\"time\":\"2024-01-31T12:00:00Z\"}");
}

// The rows with a receipt time of 0 prove that the station's time was used, as the fallback would
// show 1970. The receipt is noon, so 43199 seconds later is the last second of that day and 43201
// earlier the last second of the day before. Unlike the numbers, dateutc is decoded: %20, + and
// %3A are all understood. 29 February passes in 2024 and fails in 2023, and hour 24 is refused.
TEST(MqttStateTest, TimeFromTheStationOrFromReceipt) {
  struct Case {
    const wchar_t* query;
    std::int64_t receivedAt;
    const char* expected;
  } cases[] = {
      {L"dateutc=2024-01-31%2012:00:00", 0, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-01-31+12:00:00", 0, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-01-31%2012%3A00%3A00", 0, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-02-29%2023:59:59", 0, "2024-02-29T23:59:59Z"},
      {L"dateutc=now", Receipt, "2024-01-31T12:00:00Z"},
      {L"", Receipt + 43199, "2024-01-31T23:59:59Z"},
      {L"", Receipt - 43201, "2024-01-30T23:59:59Z"},
      {L"", 0, "1970-01-01T00:00:00Z"},
      // Not a date and time: the receipt time instead.
      {L"dateutc=2023-02-29%2012:00:00", Receipt, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-01-31%2024:00:00", Receipt, "2024-01-31T12:00:00Z"},
      {L"dateutc=2024-01-31", Receipt, "2024-01-31T12:00:00Z"},
      {L"dateutc=%22%7D%2C%22x", Receipt, "2024-01-31T12:00:00Z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(processing::MqttTimeText(Parse(c.query), c.receivedAt), c.expected) << c.query;
}

// Works on whole requests from stations instead of single pairs, to catch what the short queries
// leave out. The first part holds for whatever the files carry; the second pins one document in
// full.
TEST(MqttStateTest, RealStationRequestsGiveNoSecretAndEveryReadingTheyCarry) {
  for (const char* file : {"wh2600-2.2.5.txt", "acurite-hub-224-wu.txt", "observerip-2.2.3.txt"}) {
    const std::wstring request = processingtest::StationRequest(file);
    ASSERT_FALSE(request.empty()) << file;
    const RawReadings r = processing::ParseUpload(request).readings;
    const std::string json = processing::MqttStateJson(r, Receipt);
    // The document is built from the readings table, so neither a credential's name nor the XXXX
    // in its place may turn up in it.
    EXPECT_EQ(json.find("XXXX"), std::string::npos) << file;
    EXPECT_EQ(json.find("PASS"), std::string::npos) << file;
    // Each key reported as present must be a member of the document. The last_upload key appears
    // there as "time", hence the exchange of names.
    for (const std::string& key : processing::MqttReadingsPresent(r))
      EXPECT_NE(json.find("\"" + (key == "last_upload" ? std::string("time") : key) + "\":"), std::string::npos)
          << file << " " << key;
  }
  const RawReadings r = processing::ParseUpload(processingtest::StationRequest("wh2600-2.2.5.txt")).readings;
  // The time is the station's own from 2022; Receipt lies in 2024 and would show if dateutc had
  // been overlooked. Readings of 0 are written out, as 0 is a measurement and not an absence.
  EXPECT_EQ(processing::MqttStateJson(r, Receipt),
            "{\"temperature\":-3.1,\"indoor_temperature\":13.6,\"dew_point\":-4.8,\"wind_chill\":-5.3,"
            "\"humidity\":88,\"indoor_humidity\":25,\"pressure\":1011.2,\"wind_speed\":5.4,\"wind_gust\":7.9,"
            "\"wind_direction\":17,\"rain_rate\":0,\"rain_day\":0,\"rain_week\":0,\"rain_month\":7.11,"
            "\"rain_year\":427.23,\"solar_radiation\":0,\"uv\":0,\"feels_like\":-5.1,\"heat_index\":-5.1,"
            "\"time\":\"2022-11-21T13:29:52Z\"}");
}

// The readings beyond the first seventeen: for each, a field as a station
// sends it, the member of the state document and its value there, and the
// unit its config announces.
TEST(MqttStateTest, FurtherReadingsInMetricUnits) {
  // Some rows need a word. Bars count to five, so 4 is 80 % and 3 is 60 %, while 6 also gives 100
  // %. Battery flags are 1 for low, and the words low and normal map to the same 1 and 0. A vpd of
  // 0.3 inches of mercury is 10.159 hPa, written with two decimals as 10.16. Where several
  // parameters feed one reading, a missing first one lets the next be used: soilmoisture=-9999
  // gives way to soilmoisture1.
  struct Case {
    const wchar_t* query;
    const char* key;
    const char* published; // as it stands in the state document
    const char* unit;      // null: none
  } cases[] = {
      {L"tempf=90&humidity=50", "feels_like", "32.8", "\xC2\xB0" "C"},
      {L"tempf=90&humidity=50", "heat_index", "34.8", "\xC2\xB0" "C"},
      {L"tempf=50&humidity=50", "heat_index", "8.4", "\xC2\xB0" "C"},
      {L"absbaromin=29.5", "absolute_pressure", "999", "hPa"},
      {L"windgustdir=225", "wind_gust_direction", "225", "\xC2\xB0"},
      {L"windspdmph_avg2m=5", "wind_speed_avg_2m", "8", "km/h"},
      {L"winddir_avg2m=90", "wind_direction_avg_2m", "90", "\xC2\xB0"},
      {L"windspdmph_avg10m=10", "wind_speed_avg_10m", "16.1", "km/h"},
      {L"winddir_avg10m=180", "wind_direction_avg_10m", "180", "\xC2\xB0"},
      {L"windgustmph_10m=20", "wind_gust_10m", "32.2", "km/h"},
      {L"windgustdir_10m=270", "wind_gust_direction_10m", "270", "\xC2\xB0"},
      {L"temp1f=68", "temperature_1", "20", "\xC2\xB0" "C"},
      {L"temp8f=14", "temperature_8", "-10", "\xC2\xB0" "C"},
      {L"humidity1=45", "humidity_1", "45", "%"},
      {L"humidity8=99", "humidity_8", "99", "%"},
      // The first soil sensor: soiltempf or soilmoisture from a Weather
      // Underground upload, soilmoisture1 from an Ecowitt one.
      {L"soiltempf=50", "soil_temperature_1", "10", "\xC2\xB0" "C"},
      {L"soiltemp1f=41", "soil_temperature_1", "5", "\xC2\xB0" "C"},
      {L"soiltemp2f=41", "soil_temperature_2", "5", "\xC2\xB0" "C"},
      {L"soilmoisture=33", "soil_moisture_1", "33", "%"},
      {L"soilmoisture1=34", "soil_moisture_1", "34", "%"},
      {L"soilmoisture=-9999&soilmoisture1=35", "soil_moisture_1", "35", "%"},
      {L"soilmoisture8=20", "soil_moisture_8", "20", "%"},
      {L"AqPM2.5=12.3", "pm25", "12.3", "\xC2\xB5g/m\xC2\xB3"},
      {L"AqPM10=20", "pm10", "20", "\xC2\xB5g/m\xC2\xB3"},
      {L"pm25_ch1=8.5", "pm25_1", "8.5", "\xC2\xB5g/m\xC2\xB3"},
      {L"pm25_ch4=100", "pm25_4", "100", "\xC2\xB5g/m\xC2\xB3"},
      {L"pm25_avg_24h_ch2=10.26", "pm25_24h_2", "10.3", "\xC2\xB5g/m\xC2\xB3"},
      {L"lightning_num=3", "lightning_count", "3", nullptr},
      {L"lightning=12", "lightning_distance", "12", "km"},
      {L"lightning_time=1706702400", "lightning_time", "\"2024-01-31T12:00:00Z\"", nullptr},
      {L"leak_ch1=1", "leak_1", "1", nullptr},
      {L"leak_ch4=0", "leak_4", "0", nullptr},
      {L"vpd=0.3", "vpd", "10.16", "hPa"},
      {L"lowbatt=1", "battery", "1", nullptr},
      {L"lowbatt=0", "battery", "0", nullptr},
      {L"battery=normal", "battery", "0", nullptr},
      {L"battery=low", "battery", "1", nullptr},
      {L"wh65batt=0", "battery_wh65", "0", nullptr},
      {L"wh25batt=1", "battery_wh25", "1", nullptr},
      {L"wh26batt=1", "battery_wh26", "1", nullptr},
      {L"wh24batt=0", "battery_wh24", "0", nullptr},
      {L"batt1=1", "battery_1", "1", nullptr},
      {L"batt8=0", "battery_8", "0", nullptr},
      {L"wh40batt=1.52", "battery_wh40", "1.52", "V"},
      {L"wh68batt=1.6", "battery_wh68", "1.6", "V"},
      {L"wh80batt=3.12", "battery_wh80", "3.12", "V"},
      {L"wh90batt=3.04", "battery_wh90", "3.04", "V"},
      {L"soilbatt1=1.5", "soil_battery_1", "1.5", "V"},
      {L"soilbatt8=1.4", "soil_battery_8", "1.4", "V"},
      {L"wh57batt=4", "battery_wh57", "80", "%"},
      {L"wh57batt=0", "battery_wh57", "0", "%"},
      {L"pm25batt1=5", "pm25_battery_1", "100", "%"},
      {L"pm25batt2=6", "pm25_battery_2", "100", "%"},
      {L"leakbatt1=3", "leak_battery_1", "60", "%"},
      {L"leakbatt4=1", "leak_battery_4", "20", "%"},
  };
  for (const Case& c : cases) {
    const std::string json = processing::MqttStateJson(Parse(c.query), Receipt);
    // The opening quote keeps a key from matching the tail of a longer one, and the closing comma
    // keeps a value of 1 from matching 10. The comma can be relied on because "time" comes last in
    // the document.
    EXPECT_NE(json.find(std::string("\"") + c.key + "\":" + c.published + ","), std::string::npos)
        << c.query << " -> " << json;
    const processing::MqttReading& r = Reading(c.key);
    // A null unit is turned into text first, as a std::string must not be made from a null
    // pointer.
    EXPECT_EQ(r.unit ? std::string(r.unit) : std::string("(none)"), c.unit ? c.unit : "(none)") << c.key;
  }
}

// Pairs from real uploads of Ecowitt gateways and an Ambient Weather console
// (some pairs left out, the PASSKEY replaced, and the Ambient console's batt3
// set to 0 to show a low one): the further readings arrive under the makers'
// own names. An Ambient console sends a channel's battery flag the
// other way round (1: good), and counts the day's strikes as lightning_day.
TEST(MqttStateTest, FurtherReadingsOfRealEcowittAndAmbientUploads) {
  // Here batt1=0 stands for a good battery and is published as 0. The same field in the Ambient
  // upload below has the opposite sense.
  const wchar_t* gw1100b =
      L"PASSKEY=XXXX&stationtype=GW1100B_V2.0.3&dateutc=2021-08-23+23:13:41&tempinf=76.5&humidityin=46"
      L"&baromrelin=29.244&baromabsin=29.244&tempf=91.4&humidity=48&rainratein=0.000&eventrainin=0.000"
      L"&hourlyrainin=0.000&dailyrainin=0.000&weeklyrainin=0.004&monthlyrainin=1.402&yearlyrainin=48.504"
      L"&totalrainin=48.504&temp1f=77.7&humidity1=51&soilmoisture1=40&soilmoisture2=56&wh40batt=1.6&wh26batt=0"
      L"&batt1=0&soilbatt1=1.5&soilbatt2=1.8&freq=915M&model=GW1100B";
  // Carries names that have no entry in the table, such as heap, runtime and ws90cap_volt, for the
  // check at the end that nothing is passed through. Its vpd of 0.294 inches of mercury comes out
  // as 9.96 hPa.
  const wchar_t* gw2000a =
      L"PASSKEY=XXXX&stationtype=GW2000A_V3.3.1&runtime=65881&heap=70388&dateutc=2026-05-01+14:58:04"
      L"&tempinf=71.42&humidityin=58&baromrelin=30.301&baromabsin=29.684&tempf=69.80&humidity=60&vpd=0.294"
      L"&winddir=206&winddir_avg10m=201&windspeedmph=6.71&windgustmph=10.29&maxdailygust=10.74"
      L"&solarradiation=425.85&uv=2&ws90cap_volt=5.2&ws90_ver=156&wh90batt=2.94&freq=868M&model=GW2000A&interval=30";
  // The values show the turned flags: batt1=1 must become 0 and batt3=0 must become 1. The time of
  // the last strike is given in Unix seconds and lies on the day before the upload.
  const wchar_t* ambient =
      L"PASSKEY=XX%3AXX&baromabsin=24.534&baromrelin=29.986&batt1=1&batt2=1&batt3=0&batt_co2=1&batt_lightning=0"
      L"&battin=1&battout=1&dailyrainin=0.020&dateutc=2021-07-03+00%3A19%3A14&humidity1=50&lightning_day=0"
      L"&lightning_distance=5&lightning_time=1625203994&stationtype=AMBWeatherV4.2.9&temp1f=63.5"
      L"&winddir_avg10m=0&windspdmph_avg10m=1.3";
  struct Case {
    const wchar_t* upload;
    const char* member; // as it stands in the state document
  } cases[] = {
      {gw1100b, "\"temperature_1\":25.4,"},   {gw1100b, "\"humidity_1\":51,"},
      {gw1100b, "\"soil_moisture_1\":40,"},   {gw1100b, "\"soil_moisture_2\":56,"},
      {gw1100b, "\"battery_wh26\":0,"},       {gw1100b, "\"battery_1\":0,"},
      {gw1100b, "\"battery_wh40\":1.6,"},     {gw1100b, "\"soil_battery_1\":1.5,"},
      {gw1100b, "\"soil_battery_2\":1.8,"},   {gw2000a, "\"vpd\":9.96,"},
      {gw2000a, "\"wind_direction_avg_10m\":201,"}, {gw2000a, "\"battery_wh90\":2.94,"},
      {ambient, "\"temperature_1\":17.5,"},   {ambient, "\"humidity_1\":50,"},
      {ambient, "\"battery_1\":0,"},          {ambient, "\"battery_2\":0,"},
      {ambient, "\"battery_3\":1,"},          {ambient, "\"lightning_count\":0,"},
      {ambient, "\"lightning_time\":\"2021-07-02T05:33:14Z\","},
      {ambient, "\"wind_direction_avg_10m\":0,"}, {ambient, "\"wind_speed_avg_10m\":2.1,"},
  };
  for (const Case& c : cases) {
    // The members looked for end in a comma, so 0 or 51 has to be the whole value and not just its
    // beginning.
    const std::string json = processing::MqttStateJson(Parse(c.upload), Receipt);
    EXPECT_NE(json.find(c.member), std::string::npos) << c.member << " in " << json;
  }
  // Names not in the table give nothing: no raw passthrough.
  for (const wchar_t* upload : {gw1100b, gw2000a, ambient}) {
    // The names are searched for as plain text anywhere in the document. The Ambient upload sends
    // a field called lightning_distance, and although a reading has that very key it is fed from
    // another parameter, so the field must not appear.
    const std::string json = processing::MqttStateJson(Parse(upload), Receipt);
    for (const char* absent : {"ws90cap", "heap", "runtime", "freq", "battout", "maxdailygust", "totalrain",
                               "lightning_distance", "model", "PASSKEY", "XXXX"})
      EXPECT_EQ(json.find(absent), std::string::npos) << absent << " in " << json;
  }
}

// Every further reading is left out when its field is absent, marks a
// missing sensor, or is no number; flags, bars and times also when out of
// their range.
TEST(MqttStateTest, FurtherReadingsLeftOutWhenAbsentMissingOrNotANumber) {
  const std::string onlyTime = "{\"time\":\"2024-01-31T12:00:00Z\"}";
  // Runs through the table itself, so a reading added later is covered without a change here.
  // Entries without parameters of their own, such as temperature, make the inner loop empty and
  // are tested elsewhere.
  for (const processing::MqttReading& r : processing::MqttReadings()) {
    for (const std::wstring& parameter : r.parameters) {
      // These texts are wrong for any kind of reading, be it a number, a flag, a bar count or a
      // time. The 12,5 checks that a decimal comma is not read as 12.
      for (const wchar_t* sent : {L"-9999", L"-9999.0", L"abc", L"", L"12,5", L"nan", L"1e999"}) {
        const std::wstring query = parameter + L"=" + sent;
        // The iterator pair narrows the wide text character by character for the message, which is
        // enough as the names and texts are ASCII.
        EXPECT_EQ(processing::MqttStateJson(Parse(query), Receipt), onlyTime)
            << std::string(parameter.begin(), parameter.end()) << "=" << std::string(sent, sent + wcslen(sent));
      }
    }
  }
  // One channel must not create its neighbours: a value for channel 1 says nothing about channel
  // 2.
  EXPECT_EQ(processing::MqttStateJson(Parse(L"pm25_ch1=1"), Receipt).find("pm25_2"), std::string::npos);
  // Out of range for what the field is.
  for (const wchar_t* q : {L"lowbatt=2", L"lowbatt=-1", L"lowbatt=0.5", L"battery=empty", L"leak_ch1=3",
                           L"wh57batt=7", L"wh57batt=2.5", L"wh57batt=-1", L"lightning_time=0",
                           L"lightning_time=-5", L"lightning_time=1.5", L"lightning_time=1e20"}) {
    // A flag is 0 or 1 and a bar count a whole number from 0 to 6. A strike time must be a
    // positive whole number that can be written as a date, which 1e20 cannot.
    EXPECT_EQ(processing::MqttStateJson(Parse(q), Receipt), onlyTime) << std::string(q, q + wcslen(q));
  }
  // The comfort values need both the temperature and the humidity.
  EXPECT_EQ(processing::MqttStateJson(Parse(L"tempf=90"), Receipt).find("feels_like"), std::string::npos);
  EXPECT_EQ(processing::MqttStateJson(Parse(L"tempf=90&humidity=-9999"), Receipt).find("heat_index"),
            std::string::npos);
}

// The further readings come from their own fields only; the state's first
// seventeen and the comfort values are the metric readings themselves.
TEST(MqttStateTest, TheMetricReadingsAreTheOnesOfTheMetricTable) {
  // Only some of the metric parameters are sent, so the loop meets readings with a value as well
  // as readings without one.
  const RawReadings r = Parse(L"tempf=91.3&humidity=47&baromin=30.01&absbaromin=29.2&windspeedmph=3.3&rainin=0.4");
  for (const processing::MetricReading& m : processing::MetricReadings()) {
    const std::optional<double> metric = processing::MetricReadingValue(m, r);
    const std::optional<double> published = processing::MqttReadingValue(Reading(m.name), r);
    // Both must agree on absence too; the comparison of values below is skipped when either is
    // empty.
    EXPECT_EQ(metric.has_value(), published.has_value()) << m.name;
    if (metric && published) {
      // Exact equality is meant. A second conversion with slightly different constants would
      // differ in the last digits and show up here.
      EXPECT_EQ(*metric, *published) << m.name;
    }
  }
}

// An upload with no usable measurement still yields one entry, so the station can be seen to be
// alive. The key is last_upload, while the state document calls the same thing "time".
TEST(MqttStateTest, TheLastUploadIsAlwaysThereAndHasTheStatesTime) {
  const std::vector<std::string> keys = processing::MqttReadingsPresent(Parse(L"ID=S1"));
  EXPECT_EQ(keys, std::vector<std::string>{"last_upload"});
  EXPECT_EQ(processing::MqttStateJson(Parse(L"ID=S1"), Receipt), "{\"time\":\"2024-01-31T12:00:00Z\"}");
}

// The ID is percent-decoded first and escaped after that, so a/b and a%2Fb are the same station.
// The escape works on bytes: é in UTF-8 gives _C3_A9 and in Latin-1 _E9. The underscore is escaped
// as well, since otherwise an ID spelled a_2Fb could not be told from a/b. Parameter names count
// by case, so id= is no ID.
TEST(MqttTopicTest, StationIdIsOneSafeTopicLevel) {
  struct Case {
    const wchar_t* query;
    const char* expected;
  } cases[] = {
      // Letters, digits and '-': as they were, so existing entities stay.
      {L"ID=KTEST1", "KTEST1"},
      {L"ID=abc-XYZ-09", "abc-XYZ-09"},
      // No ID, an empty one: the station every ID-less upload is.
      {L"tempf=1", "unknown"},
      {L"ID=", "unknown"},
      {L"id=lower", "unknown"},
      // Every other byte, '_' too, as '_' and two hex digits.
      {L"ID=a/b", "a_2Fb"},
      {L"ID=a%2Fb", "a_2Fb"},
      {L"ID=%23%2B", "_23_2B"},
      {L"ID=my%20station", "my_20station"},
      {L"ID=my+station", "my_20station"},
      {L"ID=my.station%201", "my_2Estation_201"},
      {L"ID=my_station_1", "my_5Fstation_5F1"},
      {L"ID=st_1-x", "st_5F1-x"},
      {L"ID=%C3%A9", "_C3_A9"},
      {L"ID=%E9", "_E9"},
      {L"ID=%00", "_00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(processing::MqttStationId(Parse(c.query)), c.expected) << c.query;
}

// An ID of 64 letters passes unchanged. One letter more and the result is the first 46 characters,
// "_h" and a hash over the whole ID, filling MaxSafeIdLength exactly. The two IDs differ only in
// their last letter, beyond the cut, so it has to be the hash that tells them apart.
TEST(MqttTopicTest, LongIdsAreCutWithAHashOfTheWholeId) {
  const std::string plain64(64, 'k');
  EXPECT_EQ(processing::MqttSafeId(plain64), plain64);
  const std::string a = processing::MqttSafeId(plain64 + "a");
  const std::string b = processing::MqttSafeId(plain64 + "b");
  EXPECT_EQ(a.size(), processing::MaxSafeIdLength);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 46), std::string(46, 'k'));
  // The h is no hex digit, so "_h" cannot be the beginning of an escape and marks a shortened ID
  // without doubt.
  EXPECT_EQ(a.substr(46, 2), "_h");
  // A cut never splits an escape: the start is whole escapes and letters.
  for (std::size_t letters = 40; letters < 50; ++letters) {
    const std::string id = processing::MqttSafeId(std::string(letters, 'x') + std::string(20, '.'));
    const std::string start = id.substr(0, id.find("_h"));
    // What follows the letters must be a multiple of three characters, that is, whole escapes.
    // With more letters than the start can hold no escape is left in it and the check is trivially
    // met.
    EXPECT_EQ(start.size() > letters ? (start.size() - letters) % 3 : 0u, 0u) << id;
    EXPECT_LE(id.size(), processing::MaxSafeIdLength) << id;
  }
}

// Different IDs, different topics: over random byte strings, short and
// long, made mostly of the bytes that could collide ('_', hex digits, the
// letter h) and some of any value.
TEST(MqttTopicTest, TheSafeIdIsOneToOne) {
  // The seed is fixed and the numbers are reduced with % instead of a library distribution, so
  // each run and platform tests the same IDs and a failure can be repeated.
  std::mt19937 random(20240131);
  const std::string tricky = "_0123456789ABCDEFabcdefhH-.";
  std::map<std::string, std::string> originals; // safe ID -> the ID it came from
  for (int round = 0; round < 40000; ++round) {
    // One round in four draws up to 90 bytes, to reach the shortened form with its hash. The
    // others stay within 12, where similar IDs come up more often.
    const std::size_t length = 1 + random() % (round % 4 == 0 ? 90 : 12);
    std::string id;
    for (std::size_t i = 0; i < length; ++i)
      id.push_back(random() % 4 == 0 ? static_cast<char>(random() % 256) : tricky[random() % tricky.size()]);
    const std::string safe = processing::MqttSafeId(id);
    ASSERT_LE(safe.size(), processing::MaxSafeIdLength) << safe;
    // The result becomes part of topics and unique IDs, so nothing outside letters, digits, '_'
    // and '-' may be left in it. The ranges are spelled out so that no locale has a say.
    for (char c : safe)
      ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
          << safe;
    // When the safe ID is already known, emplace changes nothing and returns the earlier entry.
    // The same random ID may well be drawn twice, and that is no collision, so the stored original
    // is compared as well.
    auto [it, inserted] = originals.emplace(safe, id);
    ASSERT_TRUE(inserted || it->second == id) << "two IDs share " << safe;
  }
  // The IDs that mapped to one another before.
  EXPECT_NE(processing::MqttSafeId("my.station 1"), processing::MqttSafeId("my_station_1"));
  // The first becomes a_5F2Fb because its underscore is escaped, the second a_2Fb.
  EXPECT_NE(processing::MqttSafeId("a_2Fb"), processing::MqttSafeId("a/b"));
}

// The name is for people and is kept as text, unlike the topic level. Bytes that are not UTF-8 are
// read as Latin-1, so caf%C3%A9 and caf%E9 have the same name although their safe IDs differ.
TEST(MqttTopicTest, TheStationNameIsTheIdAsText) {
  EXPECT_EQ(processing::MqttStationName(Parse(L"ID=KTEST1")), "KTEST1");
  EXPECT_EQ(processing::MqttStationName(Parse(L"ID=my+station")), "my station");
  EXPECT_EQ(processing::MqttStationName(Parse(L"ID=caf%C3%A9")), "caf\xC3\xA9");
  EXPECT_EQ(processing::MqttStationName(Parse(L"ID=caf%E9")), "caf\xC3\xA9");
  EXPECT_EQ(processing::MqttStationName(Parse(L"tempf=1")), "unknown");
}

// An ID parameter settles the matter as soon as it is there: K1 wins over the setting, and even an
// empty ID gives "unknown" instead of falling through to the setting or the model. Without one the
// order is the setting, the model, then the fixed word. The PASSKEY that marks such an upload is
// also accepted in lower case.
TEST(MqttTopicTest, AnEcowittUploadsStationIsTheSettingItsModelOrEcowitt) {
  // Made safe the same way as an ID.
  const struct {
    const wchar_t* query;
    const wchar_t* setting;
    const char* expected;
  } cases[] = {
      {L"PASSKEY=k&model=GW2000A", L"", "GW2000A"},       {L"PASSKEY=k&model=GW2000A", L"Roof/1", "Roof_2F1"},
      {L"PASSKEY=k", L"", "ecowitt"},                     {L"passkey=k&model=a%2Fb", L"", "a_2Fb"},
      {L"PASSKEY=k&ID=K1&model=GW2000A", L"Roof", "K1"},  {L"PASSKEY=k&ID=&model=GW2000A", L"Roof", "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(processing::MqttStationId(Parse(c.query), c.setting), c.expected) << c.query;
  }
  // The name follows the same choice as the ID, so both take the setting here; the name is just
  // not escaped.
  EXPECT_EQ(processing::MqttStationName(Parse(L"PASSKEY=k&model=GW2000A"), L"Roof"), "Roof");
}

// Slashes at either end are removed, as they would make empty topic levels. A prefix is refused if
// nothing is left of it, if it holds the MQTT wildcards + or #, or if it is not valid UTF-8.
// Refusal shows as an empty result together with a text in problem.
TEST(MqttTopicTest, ConfiguredPrefixes) {
  std::string problem;
  EXPECT_EQ(processing::NormaliseTopicPrefix("vantrel", &problem), "vantrel");
  EXPECT_EQ(processing::NormaliseTopicPrefix("/home/weather/", &problem), "home/weather");
  for (const char* bad : {"", "/", "a/+/b", "a/#", "x\xff"}) {
    // Cleared for each prefix, so that the text of an earlier refusal cannot pass for this one.
    problem.clear();
    EXPECT_EQ(processing::NormaliseTopicPrefix(bad, &problem), "") << bad;
    EXPECT_FALSE(problem.empty()) << bad;
  }
  MqttNaming naming;
  naming.topicPrefix = "home/weather";
  // The state topic holds the station, the availability topic does not: one online or offline
  // message serves all stations under the prefix.
  EXPECT_EQ(processing::MqttStateTopic(naming, "KTEST1"), "home/weather/KTEST1/state");
  EXPECT_EQ(processing::MqttAvailabilityTopic(naming), "home/weather/availability");
}

TEST(MqttDiscoveryTest, OneConfigInFull) {
  MqttNaming naming;
  naming.originVersion = "1.2.3";
  const processing::MqttDevice device{"KTEST1", "WS2900", "EasyWeather V1.6"};
  const processing::MqttMessage m = processing::MqttDiscoveryConfig(naming, "KTEST1", device, Reading("temperature"));
  EXPECT_EQ(m.topic, "homeassistant/sensor/vantrel_KTEST1/temperature/config");
  EXPECT_TRUE(m.retain);
  EXPECT_EQ(m.payload,
            "{\"name\":\"Temperature\",\"unique_id\":\"vantrel_KTEST1_temperature\","
            "\"state_topic\":\"vantrel/KTEST1/state\","
            "\"value_template\":\"{{ value_json.temperature | default(none) }}\","
            "\"device_class\":\"temperature\",\"unit_of_measurement\":\"\xC2\xB0" "C\","
            "\"state_class\":\"measurement\",\"expire_after\":600,"
            "\"availability\":[{\"topic\":\"vantrel/availability\",\"payload_available\":\"online\","
            "\"payload_not_available\":\"offline\"}],"
            "\"device\":{\"identifiers\":[\"vantrel_KTEST1\"],\"name\":\"Weather station KTEST1\","
            "\"model\":\"WS2900\",\"sw_version\":\"EasyWeather V1.6\"},"
            "\"origin\":{\"name\":\"Vantrel\",\"sw\":\"1.2.3\"}}");
  // Without a model or softwaretype there are none, and no maker ever.
  const processing::MqttMessage bare =
      processing::MqttDiscoveryConfig(naming, "unknown", processing::MqttDevice{"unknown", "", ""},
                                      Reading("temperature"));
  EXPECT_EQ(bare.payload.find("model"), std::string::npos);
  EXPECT_EQ(bare.payload.find("sw_version"), std::string::npos);
  EXPECT_EQ(bare.payload.find("manufacturer"), std::string::npos);
}

// A leak goes out under binary_sensor and has neither a unit nor a state class. The payloads 1 and
// 0 are texts that match the numbers in the state document, which Home Assistant compares after
// rendering the template. With an empty MqttNaming the origin is reduced to its name.
TEST(MqttDiscoveryTest, ABinarySensorConfig) {
  const processing::MqttMessage m = processing::MqttDiscoveryConfig(
      MqttNaming{}, "S1", processing::MqttDevice{"S1", "", ""}, Reading("leak_2"));
  EXPECT_EQ(m.topic, "homeassistant/binary_sensor/vantrel_S1/leak_2/config");
  EXPECT_EQ(m.payload,
            "{\"name\":\"Leak 2\",\"unique_id\":\"vantrel_S1_leak_2\",\"state_topic\":\"vantrel/S1/state\","
            "\"value_template\":\"{{ value_json.leak_2 | default(none) }}\",\"device_class\":\"moisture\","
            "\"payload_on\":\"1\",\"payload_off\":\"0\",\"expire_after\":600,"
            "\"availability\":[{\"topic\":\"vantrel/availability\",\"payload_available\":\"online\","
            "\"payload_not_available\":\"offline\"}],"
            "\"device\":{\"identifiers\":[\"vantrel_S1\"],\"name\":\"Weather station S1\"},"
            "\"origin\":{\"name\":\"Vantrel\"}}");
}

// How long Home Assistant waits before it shows a silent station's readings
// as unavailable: every reading but the time of the last upload, which has
// to stay to tell when the station was last heard.
TEST(MqttDiscoveryTest, ExpireAfterOnEveryReadingButTheLastUpload) {
  // Covers the usual 600 seconds, another value to show that the setting is really used, and 0,
  // which leaves the member out instead of sending a 0.
  struct Case {
    int seconds;
    const char* expected; // in every config but last_upload's; null: none
  } cases[] = {{600, "\"expire_after\":600,"}, {30, "\"expire_after\":30,"}, {0, nullptr}};
  for (const Case& c : cases) {
    MqttNaming naming;
    naming.expireAfterSeconds = c.seconds;
    for (const processing::MqttReading& r : processing::MqttReadings()) {
      const std::string payload =
          processing::MqttDiscoveryConfig(naming, "S1", processing::MqttDevice{"S1", "", ""}, r).payload;
      // The else branch serves two cases: expiry switched off, for every reading, and last_upload,
      // which must stay without one whatever the setting.
      if (c.expected && r.key != "last_upload")
        EXPECT_NE(payload.find(c.expected), std::string::npos) << r.key << " " << payload;
      else
        EXPECT_EQ(payload.find("expire_after"), std::string::npos) << r.key << " " << payload;
    }
  }
  const processing::MqttMessage last = processing::MqttDiscoveryConfig(
      MqttNaming{}, "S1", processing::MqttDevice{"S1", "", ""}, Reading("last_upload"));
  // Its own topic, retained without an expiry: still there after the
  // broker has dropped a silent station's state.
  EXPECT_NE(last.payload.find("\"state_topic\":\"vantrel/S1/last_upload\""), std::string::npos) << last.payload;
  // The topic carries the bare time and no JSON document, so there is nothing for a template to
  // pick out.
  EXPECT_EQ(last.payload.find("value_template"), std::string::npos) << last.payload;
  EXPECT_NE(last.payload.find("\"device_class\":\"timestamp\""), std::string::npos);
}

// Each key is tried with the same naming before and after the switch is set. The legacy form drops
// the device class and the state class and keeps the unit, so the reading remains a plain number
// in degrees.
TEST(MqttDiscoveryTest, DirectionsAreWindDirectionsUnlessLegacy) {
  for (const char* key : {"wind_direction", "wind_gust_direction", "wind_direction_avg_2m", "wind_direction_avg_10m",
                          "wind_gust_direction_10m"}) {
    MqttNaming naming;
    const processing::MqttDevice device{"S1", "", ""};
    const std::string now = processing::MqttDiscoveryConfig(naming, "S1", device, Reading(key)).payload;
    EXPECT_NE(now.find("\"device_class\":\"wind_direction\",\"unit_of_measurement\":\"\xC2\xB0\","
                       "\"state_class\":\"measurement_angle\""),
              std::string::npos)
        << now;
    naming.legacyDiscovery = true;
    const std::string legacy = processing::MqttDiscoveryConfig(naming, "S1", device, Reading(key)).payload;
    EXPECT_EQ(legacy.find("device_class"), std::string::npos) << legacy;
    EXPECT_EQ(legacy.find("state_class"), std::string::npos) << legacy;
    EXPECT_NE(legacy.find("\"unit_of_measurement\":\"\xC2\xB0\""), std::string::npos) << legacy;
  }
  // Nothing else changes with the legacy switch.
  MqttNaming legacy;
  // Wind speed stands for the readings that are no direction; its config must be the same text
  // with and without the switch.
  legacy.legacyDiscovery = true;
  const processing::MqttDevice device{"S1", "", ""};
  EXPECT_EQ(processing::MqttDiscoveryConfig(legacy, "S1", device, Reading("wind_speed")).payload,
            processing::MqttDiscoveryConfig(MqttNaming{}, "S1", device, Reading("wind_speed")).payload);
}

// Installations of earlier releases have entities with these unique IDs:
// each of the seventeen readings is still there, under its key.
TEST(MqttDiscoveryTest, EveryKeyOnceAndTheEarlierReadingsKept) {
  // The insert reports false for a key that is already in the set. Two entries with one key would
  // share a config topic and a unique ID, and the later config would replace the earlier.
  std::set<std::string> keys;
  for (const processing::MqttReading& r : processing::MqttReadings())
    EXPECT_TRUE(keys.insert(r.key).second) << "twice: " << r.key;
  for (const char* key : {"temperature", "indoor_temperature", "dew_point", "wind_chill", "humidity",
                          "indoor_humidity", "pressure", "wind_speed", "wind_gust", "wind_direction", "rain_rate",
                          "rain_day", "rain_week", "rain_month", "rain_year", "solar_radiation", "uv"}) {
    EXPECT_EQ(keys.count(key), 1u) << key;
    const processing::MqttMessage m =
        processing::MqttDiscoveryConfig(MqttNaming{}, "KTEST1", processing::MqttDevice{"KTEST1", "", ""}, Reading(key));
    // The key is used unchanged in both topic and unique ID, so renaming a reading would leave the
    // old entity behind and create a new one.
    EXPECT_EQ(m.topic, std::string("homeassistant/sensor/vantrel_KTEST1/") + key + "/config");
    EXPECT_NE(m.payload.find(std::string("\"unique_id\":\"vantrel_KTEST1_") + key + "\""), std::string::npos);
  }
}

// The software version comes from softwaretype and, failing that, from stationtype. Each text is
// judged as a whole: %C3%A9%E9 is not valid UTF-8 because of its last byte, so all three bytes are
// read as Latin-1 and the first two become Ã and ©. The softwaretype in the same upload is valid
// and stays é.
TEST(MqttDiscoveryTest, DeviceFromModelAndSoftwaretypeEachReadAsItsOwnText) {
  struct Case {
    const wchar_t* query;
    processing::MqttDevice expected;
  } cases[] = {
      {L"ID=K1&softwaretype=EasyWeather%20V1.6", {"K1", "", "EasyWeather V1.6"}},
      {L"ID=K1&model=HP2551CA_Pro_V1.5.8&stationtype=GW1000B_V1.6.8", {"K1", "HP2551CA_Pro_V1.5.8", "GW1000B_V1.6.8"}},
      {L"ID=K1&softwaretype=WH2600&stationtype=other", {"K1", "", "WH2600"}},
      {L"tempf=1", {"unknown", "", ""}},
      // Each text on its own: UTF-8 kept, anything else read as Latin-1.
      {L"ID=caf%E9&model=caf%C3%A9&softwaretype=caf%E9", {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"}},
      {L"ID=%C3%A9%E9&softwaretype=%C3%A9", {"\xC3\x83\xC2\xA9\xC3\xA9", "", "\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    const processing::MqttDevice d = processing::MqttStationDevice(Parse(c.query));
    EXPECT_EQ(d.name, c.expected.name) << c.query;
    EXPECT_EQ(d.model, c.expected.model) << c.query;
    EXPECT_EQ(d.swVersion, c.expected.swVersion) << c.query;
  }
  // At most 64 bytes, cut between characters.
  const processing::MqttDevice longOne =
      processing::MqttStationDevice(Parse(L"model=" + std::wstring(63, L'a') + L"%C3%A9"));
  // 63 letters and a two-byte é make 65 bytes. A cut at 64 would leave half a character, so the é
  // goes entirely.
  EXPECT_EQ(longOne.model, std::string(63, 'a'));
  // Quotes, backslashes and line ends are escaped in the config.
  const processing::MqttDevice odd = processing::MqttStationDevice(Parse(L"softwaretype=a%22b%5Cc%0Ad"));
  const processing::MqttMessage m = processing::MqttDiscoveryConfig(MqttNaming{}, "x", odd, Reading("temperature"));
  // The parameter decodes to a quote, a backslash and a line feed, and each must come out as its
  // JSON escape for the config to remain one valid string.
  EXPECT_NE(m.payload.find("\"sw_version\":\"a\\\"b\\\\c\\nd\""), std::string::npos) << m.payload;
}

} // namespace
