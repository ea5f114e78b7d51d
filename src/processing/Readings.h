#pragma once
// The table of readings: the one place a reading is described. MQTT (state
// and Home Assistant discovery), the history (its row, its fold, its
// columns), the API, the exports and the readings panel's conversions all
// take what they need from here, so adding a reading is adding its row.
//
// The rows below are compile-time data; a family of numbered channels
// (temp1f..temp8f) is one row that Readings() expands into one reading per
// channel. The expansion keeps the rows' order: the first twenty readings
// are the ones the history's exports have always begun with, in their
// order (the store itself names each reading by a code of its own), and
// every later one comes after them.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processing/Dictionary.h"
#include "processing/Units.h"

namespace processing {

// Where the page shows a reading.
enum class ReadingGroup {
  Outdoor,
  Pressure,
  Wind,
  Rain,
  Sun,
  Indoor,
  Channels,
  Soil,
  Air,
  Lightning,
  Leaks,
  Batteries,
  Other,
};
// "outdoor", "pressure", "wind", ...: the group's name in the API.
std::string_view GroupName(ReadingGroup group);

// What a bucket of time keeps of a reading.
enum class HistoryAggregate {
  Mean,       // the mean of the samples
  Last,       // a total that starts again (rain today): the bucket's last value
  Maximum,    // a peak (rain rate, gust, a leak): the highest
  VectorMean, // a direction: the direction of the mean vector
};

// What a reading's value is.
enum class ReadingKind {
  Number,
  Flag,        // 0 or 1 (also "normal" or "low"): off or on
  BatteryBars, // 0 to 5 bars as 0 to 100 %, 6 (on outside power) as 100 %
  Timestamp,   // seconds since 1970 UTC
};
// "number", "flag", "battery", "timestamp": the kind's name in the API.
std::string_view KindName(ReadingKind kind);

// Where the value comes from: a parameter of the upload, or a comfort value
// computed (as the JSON record does) from the outdoor temperature and
// humidity.
enum class ReadingSource { Parameter, FeelsLike, HeatIndex };

// What readings of one sort share: unit, conversion, rounding, fold, Home
// Assistant's view and the range a real value lies in.
struct Quantity {
  const char* unit;            // metric, UTF-8, as published; null: none
  MetricConversion conversion; // from the unit the station sends
  int decimals;                // at most this many where published
  HistoryAggregate fold;
  ReadingKind kind;
  const char* deviceClass;      // Home Assistant; null: none
  const char* stateClass;       // Home Assistant; null: none
  bool binarySensor;            // a Home Assistant binary sensor (a flag)
  std::optional<double> lowest; // what a sensor can really measure, metric
  std::optional<double> highest;
  ImperialUnit imperial; // shown so when the page shows US units
};

// Up to three upload parameters of one protocol, in order of preference.
// In a family's names '#' stands for the channel number, and '?' for it
// except on channel 1, which the name leaves unnumbered (soiltempf,
// soiltemp2f, ...).
using ParameterNames = std::array<const wchar_t*, 3>;

inline constexpr int AlongsidePrevious = -1;

struct ReadingRow {
  const char* name;  // a family's: '#' for the channel number
  const char* label; // for people; a family's: '#' likewise
  ReadingGroup group;
  const Quantity* quantity;
  // The names each protocol sends it under, the first that carries a value
  // counting. wu: a Weather Underground upload (a GET with an ID), also the
  // gateways' own names they send that way. ecowitt: the Ecowitt form (a
  // POST with a PASSKEY); ambient: Ambient Weather's (a GET with a PASSKEY).
  // An upload in either of those two forms also gets the Weather
  // Underground names of what it sends (AddWeatherUndergroundNames), so it
  // tries the wu names first, then Ecowitt's and Ambient's; a Weather
  // Underground upload tries its own only, names being case-sensitive
  // there ("uv" is not its UV).
  ParameterNames wu;
  ParameterNames ecowitt;
  ParameterNames ambient;
  // 0: one reading; n: a family, channels 1 to n; AlongsidePrevious: a
  // family of the previous row's channels, expanded channel by channel with
  // it (temperature_1, humidity_1, temperature_2, ...).
  int channels = 0;
  ReadingSource source = ReadingSource::Parameter;
  // A direction: the speed (a reading's name) that weights its mean, so a
  // calm sample adds nothing; null: every sample weighs the same.
  const char* weightedBy = nullptr;
  // A flag an Ambient Weather console (stationtype AMBWeather...) sends the
  // other way round: 1 for a good battery, 0 for a low one.
  bool ambientInverts = false;
};

// One reading of the table, its family expanded.
struct Reading {
  std::string name;  // the history's column, MQTT's key, the API's and the exports' name
  std::string label; // "Temperature 1"
  ReadingGroup group;
  int channel = 0; // its number in a family; 0: none
  std::vector<std::wstring> wu, ecowitt, ambient;
  // All of them, each once, in the order an upload in Ecowitt or Ambient
  // form tries them (wu, ecowitt, ambient).
  std::vector<std::wstring> parameters;
  ReadingSource source = ReadingSource::Parameter;
  MetricConversion conversion = MetricConversion::None;
  const char* unit = nullptr; // metric; null: none (also Home Assistant's unit)
  int decimals = 1;
  HistoryAggregate fold = HistoryAggregate::Mean;
  // A direction weighted by a speed: that speed's index in Readings().
  std::optional<std::size_t> weightedBy;
  const char* deviceClass = nullptr;
  const char* stateClass = nullptr;
  bool binarySensor = false;
  ReadingKind kind = ReadingKind::Number;
  std::optional<double> lowest, highest;
  ImperialUnit imperial;
  bool direction = false; // a compass direction, 0 to 360 degrees
  bool rainTotal = false; // a rain total that starts again each day, week, month or year
  bool ambientInverts = false;
};

// clang-format off
namespace quantity {

inline constexpr const char* Celsius = "\xC2\xB0" "C";
inline constexpr const char* Degrees = "\xC2\xB0";
inline constexpr const char* MicrogramsPerCubicMetre = "\xC2\xB5g/m\xC2\xB3";

using C = MetricConversion;
using F = HistoryAggregate;
using K = ReadingKind;

// The coldest and hottest air measured on Earth, with room for a sensor in
// the sun; a computed comfort value goes further on a humid day.
inline constexpr Quantity Temperature{Celsius, C::FahrenheitToCelsius, 1, F::Mean, K::Number, "temperature",
                                      "measurement", false, -90.0, 70.0, Fahrenheit};
// Where weather stations stand: a value beyond is a failing sensor (a dying
// battery sends -40, a lost sensor 60 and more).
inline constexpr Quantity OutdoorTemperature{Celsius, C::FahrenheitToCelsius, 1, F::Mean, K::Number, "temperature",
                                             "measurement", false, -60.0, 60.0, Fahrenheit};
// A room people live in.
inline constexpr Quantity IndoorTemperature{Celsius, C::FahrenheitToCelsius, 1, F::Mean, K::Number, "temperature",
                                            "measurement", false, 0.0, 50.0, Fahrenheit};
inline constexpr Quantity Comfort{Celsius, C::FahrenheitToCelsius, 1, F::Mean, K::Number, "temperature",
                                  "measurement", false, -90.0, 100.0, Fahrenheit};
inline constexpr Quantity Humidity{"%", C::None, 1, F::Mean, K::Number, "humidity", "measurement", false, 0.0, 100.0,
                                   {}};
// From the highest mountains (absolute pressure) to the deepest lows and
// highest highs at sea level.
inline constexpr Quantity Pressure{"hPa", C::InHgToHpa, 1, F::Mean, K::Number, "atmospheric_pressure", "measurement",
                                   false, 300.0, 1100.0, InchesOfMercury};
// Reduced to sea level: the deepest low (870) to the highest high (1084) measured.
inline constexpr Quantity SeaLevelPressure{"hPa", C::InHgToHpa, 1, F::Mean, K::Number, "atmospheric_pressure",
                                           "measurement", false, 870.0, 1090.0, InchesOfMercury};
inline constexpr Quantity WindSpeed{"km/h", C::MphToKmh, 1, F::Mean, K::Number, "wind_speed", "measurement", false,
                                    0.0, 324.0, MilesPerHour};
inline constexpr Quantity WindGust{"km/h", C::MphToKmh, 1, F::Maximum, K::Number, "wind_speed", "measurement", false,
                                   0.0, 324.0, MilesPerHour};
// A plain mean of compass angles means nothing (the mean of 350 and 10 is
// not 180). Home Assistant 2025.4 and later know directions (MQTT gives
// them their class unless told to announce for older ones).
inline constexpr Quantity Direction{Degrees, C::None, 0, F::VectorMean, K::Number, nullptr, nullptr, false, 0.0, 360.0,
                                    {}};
inline constexpr Quantity RainRate{"mm/h", C::InchesToMm, 2, F::Maximum, K::Number, "precipitation_intensity",
                                   "measurement", false, 0.0, 1000.0, InchesPerHour};
// The station's rain totals go back to 0 at the start of their day, week,
// month or year: Home Assistant takes a drop as a new cycle.
inline constexpr Quantity RainTotal{"mm", C::InchesToMm, 2, F::Last, K::Number, "precipitation", "total_increasing",
                                    false, 0.0, std::nullopt, Inches};
inline constexpr Quantity Irradiance{"W/m\xC2\xB2", C::None, 2, F::Mean, K::Number, "irradiance", "measurement", false,
                                     0.0, 1800.0, {}};
inline constexpr Quantity UvIndex{nullptr, C::None, 1, F::Mean, K::Number, nullptr, "measurement", false, 0.0, 20.0,
                                  {}};
inline constexpr Quantity SoilMoisture{"%", C::None, 0, F::Mean, K::Number, "moisture", "measurement", false, 0.0,
                                       100.0, {}};
inline constexpr Quantity Pm25{MicrogramsPerCubicMetre, C::None, 1, F::Mean, K::Number, "pm25", "measurement", false,
                               0.0, 1000.0, {}};
inline constexpr Quantity Pm10{MicrogramsPerCubicMetre, C::None, 1, F::Mean, K::Number, "pm10", "measurement", false,
                               0.0, 1000.0, {}};
// The strikes counted since the start of the day: back to 0 at midnight.
inline constexpr Quantity StrikeCount{nullptr, C::None, 0, F::Last, K::Number, nullptr, "total_increasing", false, 0.0,
                                      std::nullopt, {}};
// The lightning sensor sends the distance of the last strike in km; it
// hears strikes up to 40 km away.
inline constexpr Quantity StrikeDistance{"km", C::None, 1, F::Mean, K::Number, "distance", "measurement", false, 0.0,
                                         40.0, Miles};
inline constexpr Quantity EventTime{nullptr, C::None, 0, F::Last, K::Timestamp, "timestamp", nullptr, false,
                                    std::nullopt, std::nullopt, {}};
inline constexpr Quantity Leak{nullptr, C::None, 0, F::Maximum, K::Flag, "moisture", nullptr, true, 0.0, 1.0, {}};
// Vapour pressure deficit, sent in inHg like the barometer; in hPa like
// the barometer's reading (Home Assistant shows kPa on request).
inline constexpr Quantity VapourPressureDeficit{"hPa", C::InHgToHpa, 2, F::Mean, K::Number, "pressure", "measurement",
                                                false, 0.0, 200.0, InchesOfMercury};
// Batteries: a flag (0 normal, 1 low) is a binary sensor of class battery,
// on when low; a level is a battery percentage; a voltage is a voltage.
inline constexpr Quantity LowBattery{nullptr, C::None, 0, F::Last, K::Flag, "battery", nullptr, true, 0.0, 1.0, {}};
inline constexpr Quantity BatteryLevel{"%", C::None, 0, F::Mean, K::BatteryBars, "battery", "measurement", false, 0.0,
                                       100.0, {}};
inline constexpr Quantity BatteryVoltage{"V", C::None, 2, F::Mean, K::Number, "voltage", "measurement", false, 0.0,
                                         10.0, {}};

} // namespace quantity
// clang-format on

namespace reading_rows {

using G = ReadingGroup;
using S = ReadingSource;
namespace q = quantity;

// A new reading is a new row anywhere after the first twenty, which keep
// the order the exports have always had (a family's count may also grow:
// soil_temperature_9 is an 8 made 9); a new sort of reading also needs a
// Quantity above. Nothing else names a reading.
// clang-format off
inline constexpr ReadingRow Rows[] = {
    {"temperature", "Temperature", G::Outdoor, &q::OutdoorTemperature, {L"tempf"}, {L"tempf"}, {L"tempf"}},
    {"indoor_temperature", "Indoor temperature", G::Indoor, &q::IndoorTemperature, {L"indoortempf"}, {L"tempinf"},
     {L"tempinf"}},
    // An Ecowitt or Ambient upload gets them computed (dewptf, windchillf).
    {"dew_point", "Dew point", G::Outdoor, &q::OutdoorTemperature, {L"dewptf"}, {}, {}},
    {"wind_chill", "Wind chill", G::Outdoor, &q::Comfort, {L"windchillf"}, {}, {}},
    {"humidity", "Humidity", G::Outdoor, &q::Humidity, {L"humidity"}, {L"humidity"}, {L"humidity"}},
    {"indoor_humidity", "Indoor humidity", G::Indoor, &q::Humidity, {L"indoorhumidity"}, {L"humidityin"},
     {L"humidityin"}},
    {"pressure", "Pressure", G::Pressure, &q::SeaLevelPressure, {L"baromin"}, {L"baromrelin"}, {L"baromrelin"}},
    {"wind_speed", "Wind speed", G::Wind, &q::WindSpeed, {L"windspeedmph"}, {L"windspeedmph"}, {L"windspeedmph"}},
    {"wind_gust", "Wind gust", G::Wind, &q::WindGust, {L"windgustmph"}, {L"windgustmph"}, {L"windgustmph"}},
    {"wind_direction", "Wind direction", G::Wind, &q::Direction, {L"winddir"}, {L"winddir"}, {L"winddir"}, 0,
     S::Parameter, "wind_speed"},
    // A rain gauge's names before a piezo sensor's; Ambient's consoles send
    // the rate as hourlyrainin.
    {"rain_rate", "Rain rate", G::Rain, &q::RainRate, {L"rainin"}, {L"rainratein", L"rrain_piezo"},
     {L"hourlyrainin"}},
    {"rain_day", "Rain today", G::Rain, &q::RainTotal, {L"dailyrainin"}, {L"dailyrainin", L"drain_piezo"},
     {L"dailyrainin"}},
    {"rain_week", "Rain this week", G::Rain, &q::RainTotal, {L"weeklyrainin"}, {L"weeklyrainin", L"wrain_piezo"},
     {L"weeklyrainin"}},
    {"rain_month", "Rain this month", G::Rain, &q::RainTotal, {L"monthlyrainin"}, {L"monthlyrainin", L"mrain_piezo"},
     {L"monthlyrainin"}},
    {"rain_year", "Rain this year", G::Rain, &q::RainTotal, {L"yearlyrainin"}, {L"yearlyrainin", L"yrain_piezo"},
     {L"yearlyrainin"}},
    {"solar_radiation", "Solar radiation", G::Sun, &q::Irradiance, {L"solarradiation"}, {L"solarradiation"},
     {L"solarradiation"}},
    {"uv", "UV index", G::Sun, &q::UvIndex, {L"UV"}, {L"uv"}, {L"uv"}},
    // The JSON record's "realfeel" and "heatindex".
    {"feels_like", "Feels like", G::Outdoor, &q::Comfort, {}, {}, {}, 0, S::FeelsLike},
    {"heat_index", "Heat index", G::Outdoor, &q::Comfort, {}, {}, {}, 0, S::HeatIndex},
    {"absolute_pressure", "Absolute pressure", G::Pressure, &q::Pressure, {L"absbaromin"}, {L"baromabsin"},
     {L"baromabsin"}},

    // Every later reading: what MQTT has published besides the twenty.
    {"wind_gust_direction", "Wind gust direction", G::Wind, &q::Direction, {L"windgustdir"}, {}, {}, 0, S::Parameter,
     "wind_gust"},
    {"wind_speed_avg_2m", "Wind speed 2 min average", G::Wind, &q::WindSpeed, {L"windspdmph_avg2m"}, {}, {}},
    {"wind_direction_avg_2m", "Wind direction 2 min average", G::Wind, &q::Direction, {L"winddir_avg2m"}, {}, {}, 0,
     S::Parameter, "wind_speed_avg_2m"},
    {"wind_speed_avg_10m", "Wind speed 10 min average", G::Wind, &q::WindSpeed, {L"windspdmph_avg10m"},
     {L"windspdmph_avg10m"}, {L"windspdmph_avg10m"}},
    {"wind_direction_avg_10m", "Wind direction 10 min average", G::Wind, &q::Direction, {L"winddir_avg10m"},
     {L"winddir_avg10m"}, {L"winddir_avg10m"}, 0, S::Parameter, "wind_speed_avg_10m"},
    {"wind_gust_10m", "Wind gust 10 min", G::Wind, &q::WindGust, {L"windgustmph_10m"}, {}, {}},
    {"wind_gust_direction_10m", "Wind gust direction 10 min", G::Wind, &q::Direction, {L"windgustdir_10m"}, {}, {}, 0,
     S::Parameter, "wind_gust_10m"},

    // Extra sensors on numbered channels.
    {"temperature_#", "Temperature #", G::Channels, &q::Temperature, {L"temp#f"}, {L"temp#f"}, {L"temp#f"}, 8},
    {"humidity_#", "Humidity #", G::Channels, &q::Humidity, {L"humidity#"}, {L"humidity#"}, {L"humidity#"},
     AlongsidePrevious},
    // Weather Underground names its first soil sensor without a number and
    // the further ones 2, 3, ...; an Ecowitt upload numbers them all from 1.
    {"soil_temperature_#", "Soil temperature #", G::Soil, &q::Temperature, {L"soiltemp?f", L"soiltemp#f"},
     {L"soiltemp#f"}, {}, 8},
    {"soil_moisture_#", "Soil moisture #", G::Soil, &q::SoilMoisture, {L"soilmoisture?", L"soilmoisture#"},
     {L"soilmoisture#"}, {}, AlongsidePrevious},

    {"pm25", "PM2.5", G::Air, &q::Pm25, {L"AqPM2.5"}, {}, {}},
    {"pm10", "PM10", G::Air, &q::Pm10, {L"AqPM10"}, {}, {}},
    {"pm25_#", "PM2.5 #", G::Air, &q::Pm25, {L"pm25_ch#"}, {L"pm25_ch#"}, {}, 4},
    {"pm25_24h_#", "PM2.5 # 24 h average", G::Air, &q::Pm25, {L"pm25_avg_24h_ch#"}, {L"pm25_avg_24h_ch#"}, {},
     AlongsidePrevious},

    {"lightning_count", "Lightning strikes", G::Lightning, &q::StrikeCount, {L"lightning_num", L"lightning_day"},
     {L"lightning_num"},
     {L"lightning_day"}},
    {"lightning_distance", "Lightning distance", G::Lightning, &q::StrikeDistance, {L"lightning"}, {L"lightning"}, {}},
    {"lightning_time", "Last lightning", G::Lightning, &q::EventTime, {L"lightning_time"}, {L"lightning_time"},
     {L"lightning_time"}},

    {"leak_#", "Leak #", G::Leaks, &q::Leak, {L"leak_ch#"}, {L"leak_ch#"}, {}, 4},

    {"vpd", "Vapour pressure deficit", G::Outdoor, &q::VapourPressureDeficit, {L"vpd"}, {L"vpd"}, {}},

    {"battery", "Battery", G::Batteries, &q::LowBattery, {L"lowbatt", L"battery"}, {}, {}},
    {"battery_wh65", "Battery WH65", G::Batteries, &q::LowBattery, {L"wh65batt"}, {L"wh65batt"}, {}},
    {"battery_wh25", "Battery WH25", G::Batteries, &q::LowBattery, {L"wh25batt"}, {L"wh25batt"}, {}},
    {"battery_wh26", "Battery WH26", G::Batteries, &q::LowBattery, {L"wh26batt"}, {L"wh26batt"}, {}},
    {"battery_wh24", "Battery WH24", G::Batteries, &q::LowBattery, {L"wh24batt"}, {L"wh24batt"}, {}},
    {"battery_#", "Battery #", G::Batteries, &q::LowBattery, {L"batt#"}, {L"batt#"}, {L"batt#"}, 8, S::Parameter, nullptr,
     true},
    {"battery_wh40", "Battery WH40", G::Batteries, &q::BatteryVoltage, {L"wh40batt"}, {L"wh40batt"}, {}},
    {"battery_wh68", "Battery WH68", G::Batteries, &q::BatteryVoltage, {L"wh68batt"}, {L"wh68batt"}, {}},
    {"battery_wh80", "Battery WH80", G::Batteries, &q::BatteryVoltage, {L"wh80batt"}, {L"wh80batt"}, {}},
    {"battery_wh90", "Battery WH90", G::Batteries, &q::BatteryVoltage, {L"wh90batt"}, {L"wh90batt"}, {}},
    {"soil_battery_#", "Soil moisture # battery", G::Batteries, &q::BatteryVoltage, {L"soilbatt#"}, {L"soilbatt#"}, {}, 8},
    {"battery_wh57", "Battery WH57", G::Batteries, &q::BatteryLevel, {L"wh57batt"}, {L"wh57batt"}, {}},
    {"pm25_battery_#", "PM2.5 # battery", G::Batteries, &q::BatteryLevel, {L"pm25batt#"}, {L"pm25batt#"}, {}, 4},
    {"leak_battery_#", "Leak # battery", G::Batteries, &q::BatteryLevel, {L"leakbatt#"}, {L"leakbatt#"}, {},
     AlongsidePrevious},
};
// clang-format on

// How many readings |row| (at |index| in Rows) expands into.
constexpr int ExpandedCount(std::size_t index) {
  std::size_t i = index;
  while (i > 0 && Rows[i].channels == AlongsidePrevious)
    --i;
  return Rows[i].channels > 0 ? Rows[i].channels : 1;
}

constexpr std::size_t ExpandedSize() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::size(Rows); ++i)
    n += static_cast<std::size_t>(ExpandedCount(i));
  return n;
}

} // namespace reading_rows

// How many readings the table has, families expanded.
inline constexpr std::size_t ReadingTableSize = reading_rows::ExpandedSize();

// Every reading, in the table's order.
std::span<const Reading> Readings();

// The index of |name| in Readings(), or ReadingTableSize.
std::size_t ReadingIndex(std::string_view name);
// The reading named |name|, or null.
const Reading* FindReading(std::string_view name);

// A reading's value in its metric unit (a flag as 0 or 1, battery bars as a
// percentage, a timestamp as seconds since 1970), or nothing when the
// upload lacks it (a comfort value: lacks the temperature or the humidity),
// sends the absent-value marker -9999, or sends something that is not
// entirely a finite decimal number (not a flag, not a time from 1970 to
// 9999).
std::optional<double> ReadingValue(const Reading& reading, const RawReadings& readings);

// Every reading's value at once, in the table's order.
using ReadingValues = std::array<std::optional<double>, ReadingTableSize>;
ReadingValues AllReadingValues(const RawReadings& readings);

// Only a whole, finite decimal number counts: "12.5", "-3", "1e2"; not
// "12.5F", " 12", "", "inf" or "0x10".
std::optional<double> StrictNumber(std::wstring_view text);

} // namespace processing
