/*
 * Turns one upload's raw text parameters into optional metric numbers, driven by a fixed table
 * that pairs each reading with its parameter, conversion and source. A lookup by name finds the
 * table row, and the bulk call walks the rows in order; both end in the same per-row function.
 * That function parses the text strictly, computes a comfort value where the row asks for one, and
 * converts last. A failure at any step gives an empty optional, never zero, so a missing sensor
 * stays distinct from a real 0.
 */
#include "processing/MetricReadings.h"

#include <charconv>
#include <cmath>
#include <string>

#include "processing/OutputRecordBuilder.h"

namespace processing {

namespace {

// Temperature, wind and pressure as the readings panel converts them; rain
// arrives in inches (rainin, dailyrainin, ...) and goes out in millimetres.
double Convert(MetricConversion conversion, double v) {
  // For example, 50 tempf gives (50 - 32) / 1.8 = 10.
  switch (conversion) {
  case MetricConversion::FahrenheitToCelsius:
    return (v - 32) / 1.8;
  case MetricConversion::MphToKmh:
    return v * 1.60934;
  case MetricConversion::InHgToHpa:
    return v * 33.8639;
  case MetricConversion::InchesToMm:
    return v * 25.4;
  case MetricConversion::None:
    break;
  }
  return v;
}

// A parameter's number as sent, or nothing.
std::optional<double> SentNumber(const wchar_t* parameter, const RawReadings& readings) {
  auto it = readings.find(parameter);
  if (it == readings.end())
    return std::nullopt;
  std::optional<double> v = StrictNumber(it->second);
  // Also "-9999.0" and the like: stations mark a missing sensor this way.
  if (!v || *v == -9999.0)
    return std::nullopt;
  return v;
}

using C = MetricConversion;
using S = MetricSource;

// A row's position is its index in MetricValues, so moving a row shifts every value after it. The
// count must match the rows: a missing one would leave a null name, which MetricReadingIndex
// cannot compare.
constexpr std::array<MetricReading, MetricReadingCount> Table = {{
    {"temperature", L"tempf", C::FahrenheitToCelsius, S::Parameter},
    {"indoor_temperature", L"indoortempf", C::FahrenheitToCelsius, S::Parameter},
    {"dew_point", L"dewptf", C::FahrenheitToCelsius, S::Parameter},
    {"wind_chill", L"windchillf", C::FahrenheitToCelsius, S::Parameter},
    {"humidity", L"humidity", C::None, S::Parameter},
    {"indoor_humidity", L"indoorhumidity", C::None, S::Parameter},
    {"pressure", L"baromin", C::InHgToHpa, S::Parameter},
    {"wind_speed", L"windspeedmph", C::MphToKmh, S::Parameter},
    {"wind_gust", L"windgustmph", C::MphToKmh, S::Parameter},
    {"wind_direction", L"winddir", C::None, S::Parameter},
    {"rain_rate", L"rainin", C::InchesToMm, S::Parameter},
    {"rain_day", L"dailyrainin", C::InchesToMm, S::Parameter},
    {"rain_week", L"weeklyrainin", C::InchesToMm, S::Parameter},
    {"rain_month", L"monthlyrainin", C::InchesToMm, S::Parameter},
    {"rain_year", L"yearlyrainin", C::InchesToMm, S::Parameter},
    {"solar_radiation", L"solarradiation", C::None, S::Parameter},
    {"uv", L"UV", C::None, S::Parameter},
    {"feels_like", L"tempf", C::FahrenheitToCelsius, S::FeelsLike},
    {"heat_index", L"tempf", C::FahrenheitToCelsius, S::HeatIndex},
    {"absolute_pressure", L"absbaromin", C::InHgToHpa, S::Parameter},
}};

} // namespace

const std::array<MetricReading, MetricReadingCount>& MetricReadings() { return Table; }

std::size_t MetricReadingIndex(std::string_view name) {
  for (std::size_t i = 0; i < Table.size(); ++i)
    if (name == Table[i].name)
      return i;
  return MetricReadingCount;
}

std::optional<double> StrictNumber(std::wstring_view text) {
  // The limit is the size of the buffer below, which takes one char per input character.
  if (text.empty() || text.size() > 64)
    return std::nullopt;
  char narrow[64];
  std::size_t n = 0;
  for (wchar_t c : text) {
    // Letters other than e and E stop here, so "inf", "nan" and hex never reach from_chars.
    bool allowed = (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+' || c == L'e' || c == L'E';
    if (!allowed)
      return std::nullopt;
    narrow[n++] = static_cast<char>(c);
  }
  const char* begin = narrow;
  const char* end = narrow + n;
  // from_chars does not accept a leading plus. A lone "+" leaves an empty range, which it reports
  // as an error.
  if (*begin == '+')
    ++begin;
  double value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // "1.5.2" parses only up to the second dot, so ptr stops short of end; "1e999" fails as out of
  // range.
  if (ec != std::errc() || ptr != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<double> MetricReadingValue(const MetricReading& reading, const RawReadings& readings) {
  std::optional<double> v = SentNumber(reading.parameter, readings);
  if (!v)
    return std::nullopt;
  if (reading.source != MetricSource::Parameter) {
    std::optional<double> humidity = SentNumber(L"humidity", readings);
    if (!humidity)
      return std::nullopt;
    // Both formulas get the temperature still in Fahrenheit, and their result is converted below
    // like a plain reading. Any source other than Parameter and FeelsLike ends up in HeatIndex.
    v = reading.source == MetricSource::FeelsLike ? SimpleHeatIndex(*v, *humidity) : HeatIndex(*v, *humidity);
  }
  double converted = Convert(reading.conversion, *v);
  // A huge but finite input can overflow when multiplied: "1e308" as baromin becomes infinite.
  if (!std::isfinite(converted))
    return std::nullopt;
  return converted;
}

std::optional<double> MetricReadingValue(std::string_view name, const RawReadings& readings) {
  std::size_t i = MetricReadingIndex(name);
  if (i == MetricReadingCount)
    return std::nullopt;
  return MetricReadingValue(Table[i], readings);
}

MetricValues MetricReadingValues(const RawReadings& readings) {
  MetricValues values;
  for (std::size_t i = 0; i < Table.size(); ++i)
    values[i] = MetricReadingValue(Table[i], readings);
  return values;
}

} // namespace processing
