#include "processing/EcowittForm.h"

#include <array>
#include <cmath>
#include <utility>

#include "processing/AsciiCase.h"
#include "processing/Numbers.h"
#include "processing/Units.h"

namespace processing {

namespace {

struct Alias {
  std::wstring_view sent;       // the maker's name
  std::wstring_view underWu;    // the Weather Underground name it fills
};

// In this order: a name filled by an earlier row is no longer absent for a
// later one. The gauge's rain rate first, then Ambient's hourlyrainin, which
// its consoles send for the rate; the piezo sensor's names last.
constexpr std::array<Alias, 13> Aliases = {{
    {L"tempinf", L"indoortempf"},
    {L"humidityin", L"indoorhumidity"},
    {L"baromrelin", L"baromin"},
    {L"baromabsin", L"absbaromin"},
    {L"rainratein", L"rainin"},
    {L"hourlyrainin", L"rainin"},
    {L"uv", L"UV"},
    {L"stationtype", L"softwaretype"},
    {L"rrain_piezo", L"rainin"},
    {L"drain_piezo", L"dailyrainin"},
    {L"wrain_piezo", L"weeklyrainin"},
    {L"mrain_piezo", L"monthlyrainin"},
    {L"yrain_piezo", L"yearlyrainin"},
}};

// A reading worth computing from: the whole text a plain decimal number
// ("35.4", "-3", "87"), nothing before or after it. A station that sends
// something else for the temperature gets no made-up dew point.
std::optional<double> DecimalValue(std::wstring_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
    ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= L'0' && text[i] <= L'9')
      digits = true;
    else if (text[i] == L'.' && !point)
      point = true;
    else
      return std::nullopt;
  }
  if (!digits)
    return std::nullopt;
  const double value = ParseNumber(text);
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

const std::wstring* Find(const RawReadings& readings, std::wstring_view name) {
  const auto found = readings.find(name);
  return found == readings.end() ? nullptr : &found->second;
}

} // namespace

bool IsEcowittForm(const RawReadings& pairs) {
  bool passkey = false;
  for (const auto& [name, value] : pairs) {
    const std::wstring_view n = name;
    if (n.size() == 2 && EqualsIgnoringAsciiCase(n, std::wstring_view(L"ID")))
      return false;
    if (n.size() == 7 && EqualsIgnoringAsciiCase(n, std::wstring_view(L"PASSKEY")))
      passkey = true;
  }
  return passkey;
}

std::optional<double> DewPointF(double temperatureF, double humidity) {
  if (!(humidity > 0.0 && humidity <= 100.0))
    return std::nullopt;
  constexpr double a = 17.625;
  constexpr double b = 243.04;
  const double t = CelsiusFromFahrenheit(temperatureF);
  const double gamma = std::log(humidity / 100.0) + a * t / (b + t);
  const double dewPoint = FahrenheitFromCelsius(b * gamma / (a - gamma));
  return std::isfinite(dewPoint) ? std::optional<double>(dewPoint) : std::nullopt;
}

double WindChillF(double temperatureF, double windSpeedMph) {
  if (!(temperatureF <= 50.0 && windSpeedMph >= 3.0))
    return temperatureF;
  const double v = std::pow(windSpeedMph, 0.16);
  return 35.74 + 0.6215 * temperatureF - 35.75 * v + 0.4275 * temperatureF * v;
}

void AddWeatherUndergroundNames(RawReadings& readings) {
  for (const Alias& alias : Aliases) {
    const auto target = readings.lower_bound(alias.underWu);
    if (target != readings.end() && target->first == alias.underWu)
      continue;
    if (const std::wstring* value = Find(readings, alias.sent))
      readings.emplace_hint(target, alias.underWu, *value);
  }

  const std::wstring* tempf = Find(readings, L"tempf");
  const std::optional<double> temperature = tempf ? DecimalValue(*tempf) : std::nullopt;
  if (!temperature)
    return;
  if (readings.find(std::wstring_view(L"dewptf")) == readings.end()) {
    const std::wstring* humidity = Find(readings, L"humidity");
    if (const std::optional<double> rh = humidity ? DecimalValue(*humidity) : std::nullopt) {
      if (const std::optional<double> dewPoint = DewPointF(*temperature, *rh))
        readings.emplace(L"dewptf", FormatOneDecimal(*dewPoint));
    }
  }
  if (readings.find(std::wstring_view(L"windchillf")) == readings.end()) {
    const std::wstring* speed = Find(readings, L"windspeedmph");
    const std::optional<double> mph = speed ? DecimalValue(*speed) : std::nullopt;
    const double chill = mph ? WindChillF(*temperature, *mph) : *temperature;
    if (std::isfinite(chill))
      readings.emplace(L"windchillf", FormatOneDecimal(chill));
  }
}

std::wstring StationIdOf(const RawReadings& readings, std::wstring_view ecowittStationId) {
  if (!IsEcowittForm(readings)) {
    const std::wstring* id = Find(readings, L"ID");
    return id ? *id : std::wstring();
  }
  if (!ecowittStationId.empty())
    return std::wstring(ecowittStationId);
  if (const std::wstring* model = Find(readings, L"model"); model && !model->empty())
    return *model;
  return L"ecowitt";
}

} // namespace processing
