#pragma once
// The arithmetic of the records and the climate reports over stored rows:
// the store hands over its rows in time order (uploads where they are
// still kept, five-minute rows before), and this turns them into the
// day's means, extremes and rain, and into the extremes and rain totals
// of longer periods. Days come from ClimateCalendar, so every figure uses
// the same day.
//
// Precision: an extreme found in an upload has the upload's second; one
// found in a five-minute row only the row, so its time is the row's start
// and it says so (TimePrecision::FiveMinutes).
//
// Rain is the sum of the increases of the station's rain total between
// consecutive rows (RainIncrease): rain_day, else the first of rain_week,
// rain_month and rain_year the row has. Within a five-minute row only its
// lowest, highest and last values are known; a last value below the
// highest is a reset inside the row, counted as the climb to the highest
// and then the last value from zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/ClimateDay.h"
#include "processing/ClimateReport.h"
#include "processing/HistoryFold.h"
#include "processing/StartSettings.h"

namespace processing {

// The readings the summaries read, in this order.
enum ClimateReading : std::size_t {
  ClimateTemperature,
  ClimateDewPoint,
  ClimateFeelsLike,
  ClimateHumidity,
  ClimatePressure,
  ClimateWindSpeed,
  ClimateWindGust,
  ClimateWindDirection,
  ClimateRainRate,
  ClimateSolar,
  ClimateUv,
  ClimateRainDay,
  ClimateRainWeek,
  ClimateRainMonth,
  ClimateRainYear,
  ClimateReadingCount
};
// Its name in the table of readings ("temperature", "rain_day", ...).
std::string_view ClimateReadingName(std::size_t climate);
// Its index in MetricReadings().
std::size_t ClimateReadingIndex(std::size_t climate);

// One stored row: an upload (each summary of its one sample, AddSample)
// or a five-minute row (its stored summaries).
struct ClimateRow {
  std::int64_t time = 0; // the upload's time, or the five-minute row's start
  bool folded = false;
  std::array<ReadingSummary, ClimateReadingCount> readings;
};

enum class TimePrecision { Second, FiveMinutes };
// "second", "5min": as the API names them.
const char* PrecisionName(TimePrecision precision);

struct Extreme {
  double value = 0;
  std::int64_t time = 0;
  TimePrecision precision = TimePrecision::Second;
};

// What a stretch of rows adds up to, in metric units (°C, hPa, km/h, mm).
struct ClimatePeriod {
  bool any = false;
  std::array<std::optional<Extreme>, ClimateReadingCount> high, low;
  // Time-weighted: each row's mean holds until the next row, at most
  // MaxHoldSeconds and never past the end of its day.
  double temperatureSum = 0, temperatureWeight = 0;
  double windSum = 0, windWeight = 0;
  double windEast = 0, windNorth = 0; // speed-weighted vectors
  std::optional<double> rain;

  void Merge(const ClimatePeriod& other);
  std::optional<double> MeanTemperature() const;
  std::optional<double> MeanWind() const;
};

inline constexpr std::int64_t MaxHoldSeconds = 600;

// Feed rows of one station in time order; read the days and the rain of
// the spans asked for.
class ClimateAccumulator {
public:
  // |spans|: stretches (not days) whose rain is also wanted (the last hour,
  // the last 24 hours).
  explicit ClimateAccumulator(ClimateCalendar calendar, std::vector<TimeSpan> spans = {});
  // A copy carries on from where this one is (a cache of the closed days
  // with the rows since added to the copy).
  ClimateAccumulator(const ClimateAccumulator& other);
  ClimateAccumulator& operator=(const ClimateAccumulator&) = delete;
  void SetSpans(std::vector<TimeSpan> spans);
  // Rows before |countFrom| only seed the rain totals' previous values and
  // count nowhere.
  void SetCountFrom(std::int64_t countFrom) { countFrom_ = countFrom; }
  void Add(const ClimateRow& row);
  // Ends the last row's hold; call once after the last Add.
  void Finish();

  const std::map<CivilDate, ClimatePeriod>& Days() const { return days_; }
  // The rain of each span given, in its order; nothing without a row in it.
  const std::vector<std::optional<double>>& SpanRain() const { return spanRain_; }

private:
  void Hold(std::int64_t until);

  ClimateCalendar calendar_;
  std::vector<TimeSpan> spans_;
  std::vector<std::optional<double>> spanRain_;
  std::int64_t countFrom_ = INT64_MIN;
  std::map<CivilDate, ClimatePeriod> days_;
  // The day of the last row.
  std::optional<CivilDate> dayDate_;
  TimeSpan daySpan_;
  ClimatePeriod* dayPeriod_ = nullptr;
  std::array<std::optional<double>, 4> lastTotal_; // rain_day .. rain_year
  // The row whose mean holds until the next one.
  std::optional<std::int64_t> heldTime_;
  std::int64_t heldDayEnd_ = 0;
  ClimatePeriod* heldDay_ = nullptr;
  std::optional<CivilDate> heldDate_;
  std::optional<double> heldTemperature_, heldWind_;
};

// The rain a row adds to the previous value |previous| of the same total.
double RowRain(std::optional<double> previous, const ReadingSummary& total);

struct ReportSettings {
  ReportUnits units;
  double heatingBase = 18.3; // in the report's units
  double coolingBase = 18.3;
};
// [Reports] as written: "imperial" (any case) for imperial units, a base
// that is not a number gives the units' default (18.3 °C, 65 °F).
ReportSettings ReportSettingsOf(const ReportsEntries& entries);
// [Station] as written; numbers that do not read are left out. Altitude
// in metres, given in the report's units.
ReportStation ReportStationOf(const StationEntries& entries, const ReportUnits& units);

// One day in the report's units, degree days from its mean.
DaySummary ReportDay(CivilDate date, const ClimatePeriod* day, const ReportSettings& settings);

} // namespace processing
