#include "processing/UploadQuality.h"

#include <array>
#include <charconv>

#include "processing/EcowittForm.h"
#include "processing/MetricReadings.h"

namespace processing {
namespace {

// Back from metric to the station's unit, the inverse of the conversion the
// consumers apply when they read the pair.
double FromMetric(MetricConversion conversion, double v) {
  switch (conversion) {
  case MetricConversion::FahrenheitToCelsius:
    return v * 1.8 + 32.0;
  case MetricConversion::MphToKmh:
    return v / 1.60934;
  case MetricConversion::InHgToHpa:
    return v / 33.8639;
  case MetricConversion::InchesToMm:
    return v / 25.4;
  case MetricConversion::None:
    break;
  }
  return v;
}

// The shortest text that reads back as exactly |v|.
std::wstring Text(double v) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return error == std::errc() ? std::wstring(buffer, end) : std::wstring();
}

std::size_t Index(std::string_view name) { return MetricReadingIndex(name); }

} // namespace

std::span<const CheckedReading> QualityTable() {
  static const std::vector<CheckedReading> table = [] {
    std::vector<CheckedReading> rows;
    for (const MetricReading& reading : MetricReadings()) {
      CheckedReading row;
      row.name = reading.name;
      const std::string_view name = reading.name;
      row.kind = name == "wind_direction" ? CorrectionKind::Direction
                 : reading.conversion == MetricConversion::InchesToMm && name != "rain_rate" ? CorrectionKind::Total
                                                                                            : CorrectionKind::Plain;
      row.alwaysDerived = reading.source != MetricSource::Parameter;
      row.derived = row.alwaysDerived || name == "dew_point" || name == "wind_chill";
      rows.push_back(row);
    }
    return rows;
  }();
  return table;
}

namespace {

// Feels like and heat index are not in the pairs: every consumer computes
// them from the temperature and the humidity, so they cannot be left out
// alone, only with those.
QualityRules WithoutRangesOfComputed(QualityRules rules) {
  const std::span<const CheckedReading> table = QualityTable();
  rules.readings.resize(table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].alwaysDerived)
      rules.readings[i].lowest = rules.readings[i].highest = std::nullopt;
  return rules;
}

} // namespace

UploadQuality::UploadQuality(QualityRules rules)
    : check_(QualityTable(), WithoutRangesOfComputed(std::move(rules)),
             {{Index("dew_point"), {Index("temperature"), Index("humidity")}, DewPointCelsius},
              {Index("wind_chill"), {Index("temperature"), Index("wind_speed")}, WindChillCelsius}}) {}

void UploadQuality::Apply(RawReadings& readings, std::int64_t time, std::string_view station,
                          std::vector<LeftOutReading>& leftOut) {
  const auto& table = MetricReadings();
  const MetricValues sent = MetricReadingValues(readings);
  MetricValues values = sent;
  std::array<bool, MetricReadingCount> computed{};
  if (IsEcowittForm(readings)) {
    computed[Index("dew_point")] = true;
    computed[Index("wind_chill")] = true;
  }
  check_.Apply(time, station, values, computed, leftOut);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == sent[i] || table[i].source != MetricSource::Parameter)
      continue;
    if (!values[i])
      readings.erase(std::wstring(table[i].parameter));
    else
      readings[table[i].parameter] = Text(FromMetric(table[i].conversion, *values[i]));
  }
}

} // namespace processing
