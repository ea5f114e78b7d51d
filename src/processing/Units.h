#pragma once
// Units, once. Stations upload in US units (°F, mph, inHg, inches); the
// receiver keeps, publishes and serves metric ones. Every conversion between
// the two is here, so MQTT, the history, the API and the page cannot differ.

namespace processing {

// Exact by definition: the international mile and inch (1959), and the
// inch of mercury of 25.4 mm at 0 °C and standard gravity: 3386.38866667 Pa.
inline constexpr double KmPerMile = 1.609344;
inline constexpr double MmPerInch = 25.4;
inline constexpr double HpaPerInHg = 33.8638866667;
inline constexpr double FahrenheitPerKelvin = 1.8;
inline constexpr double FahrenheitAtZeroCelsius = 32.0;

// The window's readings panel keeps the rounding its texts have always had:
// people compare them with what earlier versions showed, so its km/h and
// hPa are the same products as then. Nothing else uses these two.
inline constexpr double PanelKmPerMile = 1.60934;
inline constexpr double PanelHpaPerInHg = 33.8639;

constexpr double CelsiusFromFahrenheit(double f) { return (f - FahrenheitAtZeroCelsius) / FahrenheitPerKelvin; }
constexpr double FahrenheitFromCelsius(double c) { return c * FahrenheitPerKelvin + FahrenheitAtZeroCelsius; }

// From the station's unit to the metric one.
enum class MetricConversion { None, FahrenheitToCelsius, MphToKmh, InHgToHpa, InchesToMm };

constexpr double ToMetric(MetricConversion conversion, double v) {
  switch (conversion) {
  case MetricConversion::FahrenheitToCelsius:
    return CelsiusFromFahrenheit(v);
  case MetricConversion::MphToKmh:
    return v * KmPerMile;
  case MetricConversion::InHgToHpa:
    return v * HpaPerInHg;
  case MetricConversion::InchesToMm:
    return v * MmPerInch;
  case MetricConversion::None:
    break;
  }
  return v;
}

// How a metric value is shown in imperial units: value * factor + offset.
// No unit: the reading is shown as it is in either system.
struct ImperialUnit {
  const char* unit = nullptr; // UTF-8
  double factor = 1.0;
  double offset = 0.0;
};

inline constexpr ImperialUnit Fahrenheit{"\xC2\xB0" "F", FahrenheitPerKelvin, FahrenheitAtZeroCelsius};
inline constexpr ImperialUnit MilesPerHour{"mph", 1.0 / KmPerMile, 0.0};
inline constexpr ImperialUnit Miles{"mi", 1.0 / KmPerMile, 0.0};
inline constexpr ImperialUnit InchesOfMercury{"inHg", 1.0 / HpaPerInHg, 0.0};
inline constexpr ImperialUnit Inches{"in", 1.0 / MmPerInch, 0.0};
inline constexpr ImperialUnit InchesPerHour{"in/h", 1.0 / MmPerInch, 0.0};

constexpr double ToImperial(const ImperialUnit& unit, double metric) { return metric * unit.factor + unit.offset; }

} // namespace processing
