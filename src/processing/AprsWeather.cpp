#include "processing/AprsWeather.h"

#include <cmath>
#include <cstdio>

#include "processing/ClimateDay.h"
#include "processing/Units.h"

namespace processing {

namespace {

// Half away from zero, as std::lround: -4.6 °F is -5, 0.999 hundredths 1.
long Rounded(double v) { return std::lround(v); }

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number in exactly |width| places, or dots when it is absent or
// does not fit: the format has a place for it and no way to say "more".
std::string Field(char letter, std::optional<long> value, int width) {
  std::string out(1, letter);
  if (value && *value >= 0) {
    char b[32];
    std::snprintf(b, sizeof b, "%0*ld", width, *value);
    if (static_cast<int>(std::string_view(b).size()) == width) {
      out += b;
      return out;
    }
  }
  out.append(static_cast<std::size_t>(width), '.');
  return out;
}

// An optional field: left out when absent or when it does not fit.
std::string OptionalField(char letter, std::optional<long> value, int width) {
  std::string f = Field(letter, value, width);
  return f.back() == '.' ? std::string() : f;
}

std::optional<long> Mph(std::optional<double> kmh) {
  if (!kmh)
    return std::nullopt;
  return Rounded(*kmh / KmPerMile);
}

// Rain in hundredths of an inch, rounded: 0.00999 in is r001, not r000.
std::optional<long> HundredthsOfAnInch(std::optional<double> mm) {
  if (!mm)
    return std::nullopt;
  return Rounded(*mm / MmPerInch * 100.0);
}

// The temperature in °F in three places, a minus sign taking the first
// of them: t054, t-05, t-99; t... when absent or beyond -99..999.
std::string Temperature(std::optional<double> celsius) {
  if (!celsius)
    return "t...";
  long f = Rounded(FahrenheitFromCelsius(*celsius));
  char b[32];
  if (f < 0 && f >= -99)
    std::snprintf(b, sizeof b, "t-%02ld", -f);
  else if (f >= 0 && f <= 999)
    std::snprintf(b, sizeof b, "t%03ld", f);
  else
    return "t...";
  return b;
}

// Humidity in two places, 100 % written h00 (CWOP guide: "'00' => 100%").
std::string Humidity(std::optional<double> percent) {
  if (!percent)
    return {};
  long h = Rounded(*percent);
  if (h < 1 || h > 100)
    return {};
  char b[32];
  std::snprintf(b, sizeof b, "h%02ld", h == 100 ? 0L : h);
  return b;
}

// Luminosity (APRS 1.01, weather data: L is W/m² up to 999, l the same
// less 1000 from 1000 on).
std::string Luminosity(std::optional<double> wm2) {
  if (!wm2)
    return {};
  long v = Rounded(*wm2);
  if (v < 0 || v > 1999)
    return {};
  return v < 1000 ? Field('L', v, 3) : Field('l', v - 1000, 3);
}

std::string Minutes(double value, int degreeWidth, char positive, char negative) {
  const char hemisphere = value < 0 ? negative : positive;
  const double magnitude = std::fabs(value);
  // Hundredths of a minute, counted whole before splitting, so 59.996'
  // carries into the next degree instead of printing "60.00".
  long hundredths = Rounded(magnitude * 6000.0);
  long degrees = hundredths / 6000;
  long rest = hundredths % 6000;
  char b[64];
  std::snprintf(b, sizeof b, "%0*ld%02ld.%02ld%c", degreeWidth, degrees, rest / 100, rest % 100, hemisphere);
  return b;
}

} // namespace

bool IsCwopStation(std::string_view station, std::string* problem) {
  auto fail = [problem](const char* why) {
    if (problem)
      *problem = why;
    return false;
  };
  if (problem)
    problem->clear();
  // A CWOP number: CW, DW or EW and four or five digits (CW0003, EW12345).
  if (station.size() >= 6 && station.size() <= 7 && (station[0] == 'C' || station[0] == 'D' || station[0] == 'E') &&
      station[1] == 'W' && IsDigit(station[2])) {
    for (std::size_t i = 2; i < station.size(); ++i)
      if (!IsDigit(station[i]))
        return fail("not a call sign or a CW/DW/EW number");
    return true;
  }
  // A call sign: a prefix of one or two letters or digits, a digit, a
  // suffix of one to four letters, and an SSID 1..15 after a '-'.
  std::string_view call = station;
  std::size_t dash = station.find('-');
  if (dash != std::string_view::npos) {
    std::string_view ssid = station.substr(dash + 1);
    call = station.substr(0, dash);
    if (ssid.empty() || ssid.size() > 2 || !IsDigit(ssid[0]) || (ssid.size() == 2 && !IsDigit(ssid[1])))
      return fail("not a call sign or a CW/DW/EW number");
    int n = ssid.size() == 1 ? ssid[0] - '0' : (ssid[0] - '0') * 10 + (ssid[1] - '0');
    if (n < 1 || n > 15 || (ssid.size() == 2 && ssid[0] == '0'))
      return fail("not a call sign or a CW/DW/EW number");
  }
  if (call.size() < 3 || call.size() > 7)
    return fail("not a call sign or a CW/DW/EW number");
  std::size_t digitAt = std::string_view::npos;
  for (std::size_t i = 1; i < call.size() && i <= 2; ++i)
    if (IsDigit(call[i]) && i + 1 < call.size() && IsUpper(call[i + 1]))
      digitAt = i;
  if (digitAt == std::string_view::npos)
    return fail("not a call sign or a CW/DW/EW number");
  for (std::size_t i = 0; i < digitAt; ++i)
    if (!IsUpper(call[i]) && !IsDigit(call[i]))
      return fail("not a call sign or a CW/DW/EW number");
  std::string_view suffix = call.substr(digitAt + 1);
  if (suffix.empty() || suffix.size() > 4)
    return fail("not a call sign or a CW/DW/EW number");
  for (char c : suffix)
    if (!IsUpper(c))
      return fail("not a call sign or a CW/DW/EW number");
  return true;
}

std::optional<std::string> AprsPosition(double latitude, double longitude) {
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || latitude < -90 || latitude > 90 ||
      longitude < -180 || longitude > 180)
    return std::nullopt;
  // CWOP FAQ, question 3: "ddmm.hhN/dddmm.hhW" ... "LEADING ZEROS ARE
  // REQUIRED" and "only two numbers to the right of the decimal point".
  return Minutes(latitude, 2, 'N', 'S') + "/" + Minutes(longitude, 3, 'E', 'W');
}

std::string AprsLoginLine(std::string_view station, std::string_view passcode, std::string_view version) {
  std::string line = "user ";
  line += station;
  line += " pass ";
  line += passcode.empty() ? std::string_view("-1") : passcode;
  line += " vers vantrel ";
  line += version;
  line += "\r\n";
  return line;
}

std::string AprsWeatherPacket(std::string_view station, const std::string& position, std::int64_t receivedAt,
                              const AprsReadings& r, std::string_view version) {
  const UtcDateTime at = UtcDateTimeOf(receivedAt);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "@%02d%02d%02dz", at.date.day, at.hour, at.minute);

  std::string p(station);
  // "CW0003>APRS,TCPIP*:" is the guide's "boilerplate"; '@' a report with a
  // time stamp ("ddhhmm in UTC of the time that you generate the report").
  p += ">APRS,TCPIP*:";
  p += stamp;
  p += position;
  // '_' is the weather symbol; then the direction and the sustained speed.
  std::optional<long> direction;
  if (r.windDirection) {
    long d = Rounded(std::fmod(std::fmod(*r.windDirection, 360.0) + 360.0, 360.0));
    // North as 360: APRS 1.01's wind direction runs "001-360", clockwise
    // from due north.
    direction = d == 0 || d == 360 ? 360 : d;
  }
  p += Field('_', direction, 3);
  p += Field('/', Mph(r.windSpeed), 3);
  p += Field('g', Mph(r.windGust), 3);
  p += Temperature(r.temperature);
  p += OptionalField('r', HundredthsOfAnInch(r.rainLastHour), 3);
  p += OptionalField('p', HundredthsOfAnInch(r.rainLast24Hours), 3);
  p += OptionalField('P', HundredthsOfAnInch(r.rainSinceMidnight), 3);
  p += Humidity(r.humidity);
  // Tenths of a hectopascal, always five places: 995.2 hPa is b09952 (a
  // pressure under 1000 hPa must not leave a blank).
  if (r.pressure)
    p += OptionalField('b', Rounded(*r.pressure * 10.0), 5);
  p += Luminosity(r.solarRadiation);
  // The comment after the weather data: the software and its version.
  p += "vantrel-";
  p += version;
  p += "\r\n";
  return p;
}

std::optional<bool> AprsLoginAnswered(std::string_view received, std::string_view station) {
  // APRS-IS answers the login with "# logresp CALL verified, server T2XXX"
  // (or "unverified"); other '#' lines (the server's banner) come first.
  std::size_t at = 0;
  while (at < received.size()) {
    std::size_t end = received.find('\n', at);
    if (end == std::string_view::npos)
      return std::nullopt;
    std::string_view line = received.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    constexpr std::string_view Prefix = "# logresp ";
    if (line.substr(0, Prefix.size()) == Prefix) {
      std::string_view rest = line.substr(Prefix.size());
      std::size_t blank = rest.find(' ');
      std::string_view call = rest.substr(0, blank);
      if (call.size() != station.size())
        return false;
      for (std::size_t i = 0; i < call.size(); ++i) {
        char a = call[i], b = station[i];
        if (a >= 'a' && a <= 'z')
          a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
          b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
          return false;
      }
      return true;
    }
    at = end + 1;
  }
  return std::nullopt;
}

} // namespace processing
