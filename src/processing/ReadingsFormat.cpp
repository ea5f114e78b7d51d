#include "processing/ReadingsFormat.h"

#include <iterator>
#include <string_view>

#include "processing/Numbers.h"
#include "processing/Units.h"

namespace processing {

namespace {

// Edits 1012-1015 and 1017-1028 in panel order; 1016 is not a reading.
enum Row {
  OutdoorTemperature = 0,
  OutdoorHumidity = 1,
  IndoorTemperature = 2,
  IndoorHumidity = 3,
  WindSpeed = 4,
  WindGust = 5,
  WindDirection = 6,
  UtcTime = 7,
  SolarRadiation = 9,
  UltraViolet = 10,
  Barometer = 11,
  RainRate = 12,
  DayRain = 13,
  MonthRain = 14,
  YearRain = 15,
};
static_assert(UnassignedReading == 8);

constexpr std::wstring_view Absent = L"--";

// A metric row: the station's value converted by |convert| and shown with
// one decimal and |metricUnit|, or in RAW mode the value as sent with
// |rawUnit|.
struct ConvertedRow {
  int row;
  std::wstring_view parameter;
  double (*convert)(double);
  std::wstring_view metricUnit;
  std::wstring_view rawUnit;
};

struct TextRow {
  int row;
  std::wstring_view parameter;
  std::wstring_view unit;
};

// The panel's own rounding of km/h and hPa (see Units.h).
double FahrenheitToCelsius(double v) { return CelsiusFromFahrenheit(v); }
double MphToKph(double v) { return v * PanelKmPerMile; }
double InHgToMillibar(double v) { return v * PanelHpaPerInHg; }
double InchesToMillimetres(double v) { return v * MmPerInch; }

// U+00BA, the masculine ordinal indicator, as the panel has always shown it.
constexpr ConvertedRow ConvertedRows[] = {
    {OutdoorTemperature, L"tempf", FahrenheitToCelsius, L" \u00BA" L"C", L" \u00BA" L"F"},
    {IndoorTemperature, L"indoortempf", FahrenheitToCelsius, L" \u00BA" L"C", L" \u00BA" L"F"},
    {WindSpeed, L"windspeedmph", MphToKph, L" kph", L" mph"},
    {WindGust, L"windgustmph", MphToKph, L" kph", L" mph"},
    {Barometer, L"baromin", InHgToMillibar, L" mb", L" inhg"},
    // The station counts rain in inches, as the parameter names say.
    {RainRate, L"rainin", InchesToMillimetres, L" mm/h", L" in/h"},
    {DayRain, L"dailyrainin", InchesToMillimetres, L" mm", L" in"},
    {MonthRain, L"monthlyrainin", InchesToMillimetres, L" mm", L" in"},
    {YearRain, L"yearlyrainin", InchesToMillimetres, L" mm", L" in"},
};

constexpr TextRow TextRows[] = {
    {OutdoorHumidity, L"humidity", L"%"},
    {IndoorHumidity, L"indoorhumidity", L"%"},
    {WindDirection, L"winddir", L" deg"},
    {SolarRadiation, L"solarradiation", L" W/m2"},
    {UltraViolet, L"UV", L" nivel"},
};

constexpr std::size_t ConvertedCount = std::size(ConvertedRows);
constexpr std::size_t TextCount = std::size(TextRows);
// The converted rows' parameters, then the text rows', then the time's.
constexpr std::size_t ParameterCount = ConvertedCount + TextCount + 1;

const ReadingNames& PanelParameters() {
  static const ReadingNames names([] {
    std::array<std::wstring_view, ParameterCount> all;
    std::size_t n = 0;
    for (const ConvertedRow& r : ConvertedRows)
      all[n++] = r.parameter;
    for (const TextRow& r : TextRows)
      all[n++] = r.parameter;
    all[n++] = L"dateutc";
    return all;
  }());
  return names;
}

// Every "%20" becomes one space, left to right without overlap; no other
// escape is decoded. Written over |out|, whose storage is used again.
void DecodeSpaces(std::wstring_view text, std::wstring& out) {
  constexpr std::wstring_view Escape = L"%20";
  out.clear();
  std::size_t position = 0;
  while (true) {
    const std::size_t found = text.find(Escape, position);
    if (found == std::wstring_view::npos)
      break;
    out.append(text.substr(position, found - position)).push_back(L' ');
    position = found + Escape.size();
  }
  out.append(text.substr(position));
}

} // namespace

// Each text is written over the one the panel had, so an upload like the
// last one reuses the texts' storage instead of making new strings.
void FormatReadings(const RawReadings& readings, int unitMode,
                    std::array<std::wstring, ReadingCount>& texts) {
  const bool metric = unitMode != 0;

  std::array<const std::wstring*, ParameterCount> values;
  PanelParameters().FindAll(readings, values);

  OneDecimalBuffer number;
  for (std::size_t i = 0; i < ConvertedCount; ++i) {
    const ConvertedRow& r = ConvertedRows[i];
    const std::wstring* value = values[i];
    std::wstring& text = texts[r.row];
    if (value == nullptr)
      text.assign(Absent);
    else if (metric)
      text.assign(FormatOneDecimal(r.convert(ParseNumber(*value)), number)).append(r.metricUnit);
    else
      text.assign(*value).append(r.rawUnit);
  }

  for (std::size_t i = 0; i < TextCount; ++i) {
    const TextRow& r = TextRows[i];
    const std::wstring* value = values[ConvertedCount + i];
    std::wstring& text = texts[r.row];
    if (value == nullptr)
      text.assign(Absent);
    else
      text.assign(*value).append(r.unit);
  }

  if (const std::wstring* utc = values[ParameterCount - 1]; utc == nullptr)
    texts[UtcTime].assign(Absent);
  else
    DecodeSpaces(*utc, texts[UtcTime]);
}

} // namespace processing
