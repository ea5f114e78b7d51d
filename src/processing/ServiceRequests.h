#pragma once
// What each weather network is sent: one request (or one APRS packet) built
// from an upload's readings in metric units, converted to the service's
// units and precision. Whatever protocol the station spoke (Weather
// Underground, Ecowitt, Ambient), the readings are the table's
// (Readings.h), so every station reaches every service alike. Nothing of
// the station's own query goes out, its credentials least of all.
//
// A reading the upload lacks is left out; where a protocol has a place for
// it, the place is left empty (AWEKAS) or holds the protocol's mark for
// "missing" (CWOP's dots, AprsWeather.h).

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/AprsWeather.h"
#include "processing/ForwardTargets.h"
#include "processing/Readings.h"

namespace processing {

// One upload as the services see it.
struct ServiceObservation {
  ReadingValues values{};                // metric, from AllReadingValues
  std::int64_t receivedAt = 0;           // the time of receipt, seconds since 1970 UTC
  std::optional<double> rainLastHour;    // mm: the increase of the rain total over the hour
  std::optional<double> rainLast24Hours; // mm: the same over 24 hours
};

// The station's place ([Station]); a coordinate is absent when not set or
// not a number in its range.
struct StationPlace {
  std::string name; // UTF-8
  std::optional<double> latitude, longitude, altitude;
};

// |value| to |decimals| places, half away from zero: -4.6 to none is "-5",
// 2.25 to one is "2.3", never "-0".
std::string RoundedText(double value, int decimals);

// RFC 3986's unreserved characters as they are, every other byte as %XX.
std::string PercentEncoded(std::string_view bytes);

// The Weather Underground protocol family: one query of "name=value"
// pairs. The four differ only in the names of their credentials and in
// action=updateraw, which WOW does not take.
enum class WuFamily { Wunderground, Windy, PWSweather, Wow };
std::string WuFamilyQuery(WuFamily service, std::string_view station, std::string_view key,
                          const ServiceObservation& observation, std::string_view version);

// AWEKAS: "val=" and its 25 places separated by ';' (the password as its
// MD5), then "output=json" for an answer the receiver can read.
std::string AwekasQuery(std::string_view user, std::string_view password, const StationPlace& place,
                        const ServiceObservation& observation, std::string_view version);

// Weathercloud: the path below v01/set, "/wid/<id>/key/<key>/temp/235/...",
// its values as whole numbers of tenths.
std::string WeathercloudPath(std::string_view id, std::string_view key, const ServiceObservation& observation,
                             std::string_view version);

// OpenWeatherMap: the JSON array of one measurement of |stationId|.
std::string OpenWeatherMapBody(std::string_view stationId, const ServiceObservation& observation);

// CWOP: the readings of its weather report.
AprsReadings AprsReadingsOf(const ServiceObservation& observation);

// The whole request: "<method> <path>[?query] HTTP/1.1", its head and its
// body. |extraPath| goes after the address's path, |query| after a '?' (or
// '&' when the address has a query of its own).
std::string BuildServiceRequest(const ForwardTarget& address, std::string_view method, std::string_view extraPath,
                                std::string_view query, std::string_view contentType = {}, std::string_view body = {});

// Rain over the last hour and the last 24 hours, from the station's rain
// total (rain today) of each upload since start: the sum of its increases,
// a drop counting as a reset after which the new total is the increase
// (RainIncrease). Nothing for a window the samples do not yet cover.
class RainWindows {
public:
  static constexpr std::int64_t Hour = 3600;
  static constexpr std::int64_t Day = 86400;

  void Add(std::int64_t time, double total);
  // Samples from before those already held (the history's uploads of the
  // last day, read while the first uploads since start came in), in time
  // order: those at or after the first one held are left out, as that
  // stretch is already counted.
  void AddEarlier(const std::vector<std::pair<std::int64_t, double>>& samples);
  // The rain of the |seconds| up to |now|.
  std::optional<double> Over(std::int64_t now, std::int64_t seconds) const;

private:
  std::deque<std::pair<std::int64_t, double>> samples_; // in time order
};

} // namespace processing
