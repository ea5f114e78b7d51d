#pragma once
// The names /metrics gives the readings of the table (Readings.h): each
// reading's metric unit becomes Prometheus' base unit, in the name and in
// the value, as Prometheus' naming conventions ask
// (prometheus.io/docs/practices/naming/: "use base units", seconds, bytes,
// metres, ...; the unit, plural, at the end of the name) and as `promtool
// check metrics` checks (it refuses a prefixed unit such as millimetres or
// kilometres, and hours). So hPa become pascals, mm metres, km/h metres per
// second. Derived here from the unit alone, so a new reading needs nothing
// of its own.

#include <optional>
#include <string>
#include <string_view>

#include "processing/Dictionary.h"
#include "processing/Readings.h"

namespace processing {

struct PrometheusSeries {
  std::string name; // "vantrel_pressure_pascals"
  std::string help; // "Pressure in pascals, at each station's latest upload"
  // The reading's metric value times |multiply| divided by |divide| is the
  // value in the base unit.
  double multiply = 1;
  double divide = 1;
};

// The series of |reading|, or nothing when its unit is one this does not
// know (the table of readings' tests hold every unit to being known).
std::optional<PrometheusSeries> PrometheusSeriesOf(const Reading& reading);

// |metricValue| (as ReadingValue gives it) in the series' base unit,
// rounded to 15 significant digits, so that 1013.2 hPa is 101320 Pa and not
// 101319.99999999999: a double holds no more than that of the reading.
double InBaseUnit(const PrometheusSeries& series, double metricValue);

// The protocol an upload came in, for the uploads' label: "wunderground"
// (an ID), "ecowitt" (the Ecowitt form POSTed, no query) or "ambient" (the
// same names in a GET query).
std::string_view UploadProtocolName(const RawReadings& readings, bool hasQuery);

} // namespace processing
