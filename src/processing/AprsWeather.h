#pragma once
// What goes to the Citizen Weather Observer Program: the APRS-IS login line
// and one APRS "complete weather report" built from an upload's readings in
// metric units. Plain text building, so every field's rounding and width is
// tested without a server.
//
// The layout is the one the CWOP's own guide gives by example
// (pond1.gladstonefamily.net:8080/aprswxnet.html, "APRS weather net"):
//   CW0003>APRS,TCPIP*:@241505z4220.45N/07128.59W_032/005g008t054r001p078P048h50b10245
// and the CWOP FAQ (wxqa.com/faq.html, question 3) for the position.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace processing {

// The readings a weather report carries, in metric units; each absent when
// the upload (or, for the rain windows, the history) cannot give it.
struct AprsReadings {
  std::optional<double> windDirection;       // degrees from true north
  std::optional<double> windSpeed;           // km/h, the sustained speed
  std::optional<double> windGust;            // km/h
  std::optional<double> temperature;         // degrees Celsius
  std::optional<double> rainLastHour;        // mm
  std::optional<double> rainLast24Hours;     // mm
  std::optional<double> rainSinceMidnight;   // mm
  std::optional<double> humidity;            // percent
  std::optional<double> pressure;            // hPa, reduced to sea level
  std::optional<double> solarRadiation;      // W/m²
};

// A CWOP station: a ham call sign with an optional SSID (K1ABC, VE3XYZ-13)
// or a CWOP number (CW0003, DW1234, EW5678), in capitals. Empty |problem|
// when it is one; otherwise why not.
bool IsCwopStation(std::string_view station, std::string* problem = nullptr);

// "ddmm.hhN/dddmm.hhW": degrees and minutes to hundredths, leading zeros
// kept, the hemisphere as a letter. Nothing for a latitude outside -90..90
// or a longitude outside -180..180.
std::optional<std::string> AprsPosition(double latitude, double longitude);

// "user CW0003 pass -1 vers vantrel 1.0.0.1\r\n": what APRS-IS wants before
// it takes a packet (a station without a ham licence sends -1).
std::string AprsLoginLine(std::string_view station, std::string_view passcode, std::string_view version);

// The weather report, ending in "\r\n", with no blank anywhere: a place the
// format requires (direction, speed, gust, temperature) holds dots when the
// reading is absent; an optional field (rain, humidity, pressure, solar
// radiation) is left out. |receivedAt| is the time of receipt (UTC, seconds
// since 1970), written as the day, hour and minute of the month. The
// software's name and version follow the weather data as the comment.
std::string AprsWeatherPacket(std::string_view station, const std::string& position, std::int64_t receivedAt,
                              const AprsReadings& readings, std::string_view version);

// The server's answer to the login: "# logresp CW0003 unverified, server ..."
// names the station and says verified or unverified; a CWOP number is
// always unverified, and that is fine. Nothing until a whole logresp line
// is in |received|; then whether it names |station|.
std::optional<bool> AprsLoginAnswered(std::string_view received, std::string_view station);

} // namespace processing
