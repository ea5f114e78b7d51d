#pragma once
// The monthly and yearly climatological summaries, in the plain-text layout
// that station owners' tools have long read and written ("NOAA" reports).
// The layout follows the templates and the expected outputs of the weewx
// project's NOAA reports (skins/Seasons/NOAA/NOAA-%Y-%m.txt.tmpl and
// NOAA-YYYY.txt.tmpl; src/weewx/tests/expected/StandardTest/metric/NOAA/):
// the same headings, the same columns and widths. Unlike those, a missing
// value is blank (never "N/A"), so a day without one reading keeps the rest
// of its row, and numbers always have a '.' decimal separator.
//
// Only the layout: the summaries come in already in the report's units,
// with their degree days, so this file knows nothing of the history.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processing/ClimateDay.h"

namespace processing {

struct ReportStation {
  std::string name;                      // UTF-8
  std::optional<double> altitude;        // in the report's unit (m or ft)
  std::optional<double> latitude;        // decimal degrees, north positive
  std::optional<double> longitude;       // decimal degrees, east positive
};

struct ReportUnits {
  bool imperial = false; // °F, in, mph, ft; else °C, mm, km/h, m
};

// What one day contributes. |hasData|: the day had uploads; without them
// the day's line is its number alone.
struct DaySummary {
  CivilDate date;
  bool hasData = false;
  std::optional<double> meanTemperature; // time-weighted over the day's uploads
  double temperatureWeight = 0;          // the seconds that mean covers
  std::optional<double> high, low;
  std::optional<std::int64_t> highTime, lowTime; // UTC
  std::optional<double> heatingDegreeDays, coolingDegreeDays;
  std::optional<double> rain;
  std::optional<double> meanWind; // time-weighted
  double windWeight = 0;
  std::optional<double> highGust;
  std::optional<std::int64_t> gustTime;
  // The day's wind as a sum of vectors (east, north), for the dominant
  // direction of the day and of longer periods.
  double windEast = 0, windNorth = 0;
};

// One month's report: |days| holds every day of the month in order.
std::string MonthlyClimateReport(const ReportStation& station, const ReportUnits& units, int year, int month,
                                 const std::vector<DaySummary>& days);

// One year's report: |months| holds the twelve months' days (a month
// without data may hold no days).
std::string YearlyClimateReport(const ReportStation& station, const ReportUnits& units, int year,
                                const std::vector<std::vector<DaySummary>>& months);

// The direction the vectors (east, north) point to, 0 <= d < 360 with 0 for
// north; nothing for a zero sum.
std::optional<double> VectorDirection(double east, double north);

} // namespace processing
