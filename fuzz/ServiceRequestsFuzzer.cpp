// What the weather networks are sent, from any upload: the request of each
// protocol built from the readings of whatever the bytes hold, as the
// station link hands them on. Checked:
// - the Weather Underground family's query and AWEKAS's are "name=value"
//   pairs of URL-safe characters only: nothing a station sends (a blank, a
//   '&', a line break) gets into them raw, and the station's own ID or
//   PASSWORD never goes out;
// - AWEKAS's val= has its 25 places, whatever is missing;
// - Weathercloud's path is made of URL-safe segments in name/value pairs;
// - OpenWeatherMap's body is one strict JSON array of one object, every
//   value a finite number but the station id;
// - the CWOP report has no blank and no line break before its end, and the
//   places the format requires are there, in their widths.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "StrictJson.h"
#include "processing/AprsWeather.h"
#include "processing/ServiceRequests.h"
#include "processing/StationUpload.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "service request property failed: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool UrlSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '%';
}

void CheckQuery(std::string_view query, std::string_view separators) {
  for (char c : query)
    if (!UrlSafe(c) && c != '=' && c != '&' && separators.find(c) == std::string_view::npos)
      Fail("a raw character in a query", query);
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0 || pair.find('=', eq + 1) != std::string_view::npos)
      Fail("not a name=value pair", query);
    at = end + 1;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i < size; ++i)
    text.push_back(static_cast<wchar_t>(data[i]));
  processing::ServiceObservation o;
  o.values = processing::AllReadingValues(processing::ReadStationUpload(text, size).parsed.readings);
  o.receivedAt = 1799067942;
  o.rainLastHour = o.values[processing::ReadingIndex("rain_day")];
  o.rainLast24Hours = o.values[processing::ReadingIndex("rain_year")];

  for (processing::WuFamily f : {processing::WuFamily::Wunderground, processing::WuFamily::Windy,
                                 processing::WuFamily::PWSweather, processing::WuFamily::Wow}) {
    const std::string q = processing::WuFamilyQuery(f, "SERVICEID", "SERVICEKEY", o, "1.0.0.1");
    CheckQuery(q, {});
    if (q.find("PASSWORD=") != std::string::npos && q.find("PASSWORD=SERVICEKEY&") == std::string::npos)
      Fail("a PASSWORD that is not the service's", q);
    if (q.find("ID=") != q.rfind("ID=") || q.find("PASSWORD=") != q.rfind("PASSWORD="))
      Fail("a credential sent twice", q);
  }

  processing::StationPlace place;
  place.latitude = -33.8688;
  place.longitude = 151.2093;
  const std::string awekas = processing::AwekasQuery("user", "password", place, o, "1.0.0.1");
  CheckQuery(awekas, ";");
  const std::string val = awekas.substr(0, awekas.find('&'));
  std::size_t places = 1;
  for (char c : val)
    places += c == ';' ? 1 : 0;
  if (places != 25)
    Fail("AWEKAS's val= without its 25 places", awekas);

  const std::string path = processing::WeathercloudPath("id", "key", o, "1.0.0.1");
  std::size_t segments = 0;
  for (std::size_t at = 1; at <= path.size(); ++segments) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end == at)
      Fail("an empty segment in Weathercloud's path", path);
    for (std::size_t i = at; i < end; ++i)
      if (!UrlSafe(path[i]))
        Fail("a raw character in Weathercloud's path", path);
    at = end + 1;
  }
  if (path.empty() || path[0] != '/' || segments % 2 != 0)
    Fail("Weathercloud's path is not name/value pairs", path);

  const std::string body = processing::OpenWeatherMapBody("station\"\x01", o);
  std::string error;
  const std::optional<strictjson::Json> json = strictjson::JsonReader(body).Read(&error);
  if (!json || json->type != strictjson::Json::Type::Array || json->items.size() != 1 ||
      json->items[0].type != strictjson::Json::Type::Object)
    Fail("OpenWeatherMap's body is not an array of one object", body);
  const strictjson::Json& m = json->items[0];
  for (std::size_t i = 0; i < m.names.size(); ++i)
    if (m.names[i] != "station_id" && m.values[i].type != strictjson::Json::Type::Number)
      Fail("a measurement that is not a number", body);
  if (m.String("station_id") != std::string("station\"\x01"))
    Fail("the station id did not survive", body);

  const std::string packet = processing::AprsWeatherPacket("CW0003", *processing::AprsPosition(-33.8688, 151.2093),
                                                           o.receivedAt, processing::AprsReadingsOf(o), "1.0.0.1");
  if (packet.size() < 2 || packet.substr(packet.size() - 2) != "\r\n")
    Fail("a packet without its line end", packet);
  const std::string_view line(packet.data(), packet.size() - 2);
  if (line.find_first_of(" \r\n\t") != std::string_view::npos)
    Fail("a blank or a line break in the packet", packet);
  const std::size_t weather = line.find('_');
  if (weather == std::string_view::npos || line.size() < weather + 16 || line[weather + 4] != '/' ||
      line[weather + 8] != 'g' || line[weather + 12] != 't')
    Fail("the packet lacks a place the format requires", packet);
  return 0;
}
