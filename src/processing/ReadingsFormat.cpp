#include "processing/ReadingsFormat.h"

#include <string_view>

#include "processing/Numbers.h"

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

constexpr const wchar_t* Absent = L"--";

// A metric row: the station's value converted by |convert| and shown with
// one decimal and |metricUnit|, or in RAW mode the value as sent with
// |rawUnit|.
struct ConvertedRow {
  int row;
  const wchar_t* parameter;
  double (*convert)(double);
  const wchar_t* metricUnit;
  const wchar_t* rawUnit;
};

struct TextRow {
  int row;
  const wchar_t* parameter;
  const wchar_t* unit;
};

double FahrenheitToCelsius(double v) { return (v - 32) / 1.8; }
double MphToKph(double v) { return v * 1.60934; }
double InHgToMillibar(double v) { return v * 33.8639; }
double InchesToMillimetres(double v) { return v * 25.4; }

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

const std::wstring* Find(const RawReadings& readings, const wchar_t* name) {
  const auto found = readings.find(name);
  return found == readings.end() ? nullptr : &found->second;
}

// Every "%20" becomes one space, left to right without overlap; no other
// escape is decoded.
std::wstring DecodeSpaces(std::wstring_view text) {
  constexpr std::wstring_view Escape = L"%20";
  std::wstring out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (true) {
    const std::size_t found = text.find(Escape, position);
    if (found == std::wstring_view::npos)
      break;
    out.append(text.substr(position, found - position)).push_back(L' ');
    position = found + Escape.size();
  }
  out.append(text.substr(position));
  return out;
}

} // namespace

void FormatReadings(const RawReadings& readings, int unitMode,
                    std::array<std::wstring, ReadingCount>& texts) {
  const bool metric = unitMode != 0;

  for (const ConvertedRow& r : ConvertedRows) {
    const std::wstring* value = Find(readings, r.parameter);
    if (value == nullptr)
      texts[r.row] = Absent;
    else if (metric)
      texts[r.row] = FormatOneDecimal(r.convert(ParseNumber(*value))) + r.metricUnit;
    else
      texts[r.row] = *value + r.rawUnit;
  }

  for (const TextRow& r : TextRows) {
    const std::wstring* value = Find(readings, r.parameter);
    texts[r.row] = value == nullptr ? std::wstring(Absent) : *value + r.unit;
  }

  const std::wstring* utc = Find(readings, L"dateutc");
  texts[UtcTime] = utc == nullptr ? std::wstring(Absent) : DecodeSpaces(*utc);
}

} // namespace processing
