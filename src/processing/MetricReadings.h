#pragma once
// One upload's readings in metric units, by name. The one conversion from
// the station's US units: the MQTT state document and the history store
// both take their numbers from here, so the two never disagree.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "processing/Dictionary.h"

namespace processing {

// From the station's US units to metric ones.
enum class MetricConversion { None, FahrenheitToCelsius, MphToKmh, InHgToHpa, InchesToMm };

// Where a reading comes from: one upload parameter, or a comfort value the
// JSON record also computes from the outdoor temperature and humidity.
enum class MetricSource { Parameter, FeelsLike, HeatIndex };

struct MetricReading {
  const char* name;          // e.g. "temperature", "rain_day"
  const wchar_t* parameter;  // the upload parameter (for the comfort values: the temperature)
  MetricConversion conversion;
  MetricSource source;
};

// temperature, indoor_temperature, dew_point, wind_chill, humidity,
// indoor_humidity, pressure, wind_speed, wind_gust, wind_direction,
// rain_rate, rain_day, rain_week, rain_month, rain_year, solar_radiation,
// uv, then feels_like (the record's "realfeel"), heat_index (its
// "heatindex") and absolute_pressure (from absbaromin). The order is fixed:
// stored data and exported columns follow it.
inline constexpr std::size_t MetricReadingCount = 20;
const std::array<MetricReading, MetricReadingCount>& MetricReadings();

// The index of |name| in MetricReadings(), or MetricReadingCount.
std::size_t MetricReadingIndex(std::string_view name);

// A reading's value in metric units, or nothing when the upload lacks it
// (for the comfort values: lacks the temperature or the humidity), sends
// the absent-value marker -9999, or sends something that is not entirely a
// finite decimal number.
std::optional<double> MetricReadingValue(const MetricReading& reading, const RawReadings& readings);
// The same by name; nothing for a name that is not a reading.
std::optional<double> MetricReadingValue(std::string_view name, const RawReadings& readings);

// All of them at once, in the order of MetricReadings().
using MetricValues = std::array<std::optional<double>, MetricReadingCount>;
MetricValues MetricReadingValues(const RawReadings& readings);

// Only a whole, finite decimal number counts: "12.5", "-3", "1e2"; not
// "12.5F", " 12", "", "inf" or "0x10".
std::optional<double> StrictNumber(std::wstring_view text);

} // namespace processing
