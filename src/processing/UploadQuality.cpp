#include "processing/UploadQuality.h"

#include <algorithm>

#include "processing/EcowittForm.h"
#include "processing/Numbers.h"
#include "processing/QueryParser.h"
#include "processing/Readings.h"
#include "processing/Units.h"

namespace processing {
namespace {

// Back from metric to the station's unit: the inverse of ToMetric, which
// the consumers apply again when they read the pair.
double FromMetric(MetricConversion conversion, double v) {
  switch (conversion) {
  case MetricConversion::FahrenheitToCelsius:
    return v * FahrenheitPerKelvin + FahrenheitAtZeroCelsius;
  case MetricConversion::MphToKmh:
    return v / KmPerMile;
  case MetricConversion::InHgToHpa:
    return v / HpaPerInHg;
  case MetricConversion::InchesToMm:
    return v / MmPerInch;
  case MetricConversion::None:
    break;
  }
  return v;
}

// Four decimals, the zeros after the last digit that counts dropped: finer
// than the hundredth of a metric unit the history keeps in every unit a
// station sends, and short enough for the files' readers ("69.06", not
// "69.06000000000001").
std::wstring Text(double v, int decimals = 4) {
  const std::string text = TrimmedFixed(v, decimals);
  return std::wstring(text.begin(), text.end());
}

// The two values an Ecowitt or Ambient upload gets computed (dewptf,
// windchillf), and what from.
const std::size_t DewPoint = ReadingIndex("dew_point");
const std::size_t WindChill = ReadingIndex("wind_chill");

// The names an upload's form tries for a reading, in ReadingValue's order.
const std::vector<std::wstring>& NamesTried(const Reading& reading, bool ecowittForm) {
  return ecowittForm ? reading.parameters : reading.wu;
}

// The parameter a reading's value came from: the first that carries a
// number, as ReadingValue tries them.
const std::wstring* SourceParameter(const Reading& reading, const RawReadings& readings, bool ecowittForm) {
  for (const std::wstring& parameter : NamesTried(reading, ecowittForm)) {
    const auto found = readings.find(parameter);
    if (found == readings.end())
      continue;
    const std::optional<double> v = StrictNumber(found->second);
    if (v && *v != -9999.0)
      return &found->first;
  }
  return nullptr;
}

// Feels like and heat index are not in the pairs: every consumer computes
// them from the temperature and the humidity, so they are left out with
// those and never alone.
QualityRules WithoutRangesOfComputed(QualityRules rules) {
  const std::span<const CheckedReading> table = QualityTable();
  rules.readings.resize(table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].alwaysDerived)
      rules.readings[i].lowest = rules.readings[i].highest = std::nullopt;
  return rules;
}

} // namespace

std::span<const CheckedReading> QualityTable() {
  static const std::vector<CheckedReading> table = [] {
    std::vector<CheckedReading> rows;
    for (const Reading& reading : Readings()) {
      CheckedReading row;
      row.name = reading.name;
      row.kind = reading.direction   ? CorrectionKind::Direction
                 : reading.rainTotal ? CorrectionKind::Total
                                     : CorrectionKind::Plain;
      row.lowest = reading.lowest;
      row.highest = reading.highest;
      row.alwaysDerived = reading.source != ReadingSource::Parameter;
      row.measured = reading.kind == ReadingKind::Number;
      row.derived = row.alwaysDerived;
      rows.push_back(row);
    }
    rows[DewPoint].derived = rows[WindChill].derived = true;
    return rows;
  }();
  return table;
}

UploadQuality::UploadQuality(QualityRules rules)
    : check_(QualityTable(), WithoutRangesOfComputed(std::move(rules)),
             {{DewPoint, {ReadingIndex("temperature"), ReadingIndex("humidity")}, DewPointCelsius},
              {WindChill, {ReadingIndex("temperature"), ReadingIndex("wind_speed")}, WindChillCelsius}}) {}

void UploadQuality::Apply(RawReadings& readings, std::int64_t time, std::string_view station,
                          std::vector<LeftOutReading>& leftOut) {
  const std::span<const Reading> table = Readings();
  const ReadingValues sent = AllReadingValues(readings);
  ReadingValues values = sent;
  std::array<bool, ReadingTableSize> computed{};
  const bool ecowittForm = IsEcowittForm(readings);
  if (ecowittForm)
    computed[DewPoint] = computed[WindChill] = true;
  check_.Apply(time, station, values, computed, leftOut);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == sent[i] || table[i].source != ReadingSource::Parameter)
      continue;
    if (!values[i]) {
      // None of its names may carry it on.
      for (const std::wstring& parameter : NamesTried(table[i], ecowittForm))
        readings.erase(parameter);
    } else if (const std::wstring* parameter = SourceParameter(table[i], readings, ecowittForm)) {
      std::wstring& text = readings[*parameter];
      const ReadingRule& rule = check_.Rules().readings[i];
      // A value just inside its range stays inside as read back.
      for (const int decimals : {4, 9, 17}) {
        text = Text(FromMetric(table[i].conversion, *values[i]), decimals);
        const std::optional<double> back = ReadingValue(table[i], readings);
        if (back && !(rule.lowest && *back < *rule.lowest) && !(rule.highest && *back > *rule.highest))
          break;
      }
    }
  }
}

} // namespace processing
