#include "processing/PrometheusNames.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "processing/EcowittForm.h"

namespace processing {

namespace {

struct BaseUnit {
  const char* unit;   // the table's metric unit
  const char* suffix; // in the name
  const char* words;  // in the help
  double multiply;
  double divide;
};

// Every unit of the table of readings. Rain rate: Prometheus has no hours
// (promtool: "use base unit seconds instead of hours"), so mm/h are metres
// per second, 1 mm/h = 1/3,600,000 m/s.
constexpr BaseUnit BaseUnits[] = {
    {quantity::Celsius, "celsius", "degrees Celsius", 1, 1},
    {"%", "percent", "percent", 1, 1},
    {"hPa", "pascals", "pascals", 100, 1},
    {"km/h", "metres_per_second", "metres per second", 1, 3.6},
    {quantity::Degrees, "degrees", "degrees", 1, 1},
    {"mm/h", "metres_per_second", "metres per second", 1, 3.6e6},
    {"mm", "metres", "metres", 1, 1000},
    {"W/m\xC2\xB2", "watts_per_square_metre", "watts per square metre", 1, 1},
    {quantity::MicrogramsPerCubicMetre, "grams_per_cubic_metre", "grams per cubic metre", 1, 1e6},
    {"km", "metres", "metres", 1000, 1},
    {"V", "volts", "volts", 1, 1},
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// What Prometheus keeps for its own series (a histogram's _count, _sum and
// _bucket, a counter's _total and _created, _info): promtool refuses them
// on a gauge.
constexpr const char* ReservedEnds[] = {"_count", "_sum", "_bucket", "_total", "_created", "_info"};

// A reading named so takes the last word of its label in their place
// (lightning_count, "Lightning strikes": vantrel_lightning_strikes).
std::string UnreservedName(const Reading& reading) {
  std::string name = reading.name;
  for (const char* end : ReservedEnds) {
    if (!EndsWith(name, end))
      continue;
    name.resize(name.size() - std::strlen(end));
    const std::size_t blank = reading.label.rfind(' ');
    std::string word = blank == std::string::npos ? std::string("value") : reading.label.substr(blank + 1);
    for (char& c : word) {
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
      else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
        c = '_';
    }
    name += '_' + word;
  }
  return name;
}

} // namespace

std::optional<PrometheusSeries> PrometheusSeriesOf(const Reading& reading) {
  PrometheusSeries s;
  s.name = "vantrel_" + UnreservedName(reading);
  s.help = reading.label;
  if (reading.kind == ReadingKind::Timestamp) {
    // "lightning_time" is a time already: its name says so once.
    if (EndsWith(s.name, "_time"))
      s.name.resize(s.name.size() - 5);
    s.name += "_timestamp_seconds";
    s.help += ", in seconds since 1970 UTC";
  } else if (reading.unit != nullptr) {
    const BaseUnit* found = nullptr;
    for (const BaseUnit& u : BaseUnits)
      if (std::strcmp(u.unit, reading.unit) == 0)
        found = &u;
    if (found == nullptr)
      return std::nullopt;
    s.name += '_';
    s.name += found->suffix;
    s.help += " in ";
    s.help += found->words;
    s.multiply = found->multiply;
    s.divide = found->divide;
  } else if (reading.kind == ReadingKind::Flag) {
    s.help += ", 1 when on (low, leaking), 0 when off";
  }
  s.help += ", at each station's latest upload";
  return s;
}

double InBaseUnit(const PrometheusSeries& series, double metricValue) {
  if (series.multiply == 1 && series.divide == 1)
    return metricValue;
  const double value = metricValue * series.multiply / series.divide;
  if (!std::isfinite(value) || value == 0)
    return value;
  // to_chars and from_chars, not printf: the program runs in the user's
  // locale, whose decimal separator may be a comma.
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
  double rounded = value;
  std::from_chars(text, end, rounded);
  return rounded;
}

std::string_view UploadProtocolName(const RawReadings& readings, bool hasQuery) {
  if (!IsEcowittForm(readings))
    return "wunderground";
  return hasQuery ? "ambient" : "ecowitt";
}

} // namespace processing
