#pragma once
// The records and the climate reports of one station, from its stored rows
// (ClimateSummary.h does the arithmetic): what the page's /api/records and
// /reports/ and `vantrel --report` give. The rows come through a source,
// so the same code serves the store and a test's own rows.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/ClimateSummary.h"

namespace processing {

// Hands every row of [from, to) in time order to |each|; false with |error|
// when the rows cannot be read.
using ClimateRowSource = std::function<bool(std::int64_t from, std::int64_t to,
                                            const std::function<void(const ClimateRow&)>& each, std::string& error)>;

// How the records and the reports count and print: [History] DayStart,
// [Reports] and [Station].
struct ClimateOptions {
  int dayStart = 0;
  ReportSettings report;
  ReportStation station;
};
ClimateOptions ClimateOptionsOf(const StartSettings& settings);

// A report's period: a month ("2026-12") or a year ("2026", month 0).
struct ReportPeriod {
  int year = 0;
  int month = 0;
  bool operator==(const ReportPeriod&) const = default;
  auto operator<=>(const ReportPeriod&) const = default;
};
std::optional<ReportPeriod> ParseReportPeriod(std::string_view text);
// "2026-12", "2026".
std::string ReportPeriodName(ReportPeriod period);

// The report of |period| as text (UTF-8).
bool ClimateReportText(const ClimateRowSource& rows, const ClimateCalendar& calendar, const ReportSettings& settings,
                       const ReportStation& station, ReportPeriod period, std::string& text, std::string& error);

// The months and years that hold data, from the times of the station's
// rows (any of each hour will do, and of a stretch shorter than a month
// its first and last are enough), months first, both oldest first.
std::vector<ReportPeriod> ReportPeriodsOf(const std::vector<std::int64_t>& times, const ClimateCalendar& calendar);
// The plain-text list /reports/ serves: one file name a line.
std::string ReportListText(const std::vector<ReportPeriod>& periods);

// The records of |station| at |now| as the API's JSON: for today,
// yesterday, this month, this year and all time, per reading its highest
// and (where it has one) lowest value with time and precision, and the
// rain totals of those periods and of the last hour, the last 24 hours and
// this week. Metric units.
//
// With |cache| the days before the day before yesterday are read once and
// kept (per station and day start), so a call reads only the last days'
// rows. Rows added later to those days (an import of an old log) show
// once the cache is made again (the page's restart).
struct ClimateRecordsCache {
  struct Station {
    std::string station;
    int dayStart = -1;
    std::int64_t until = 0; // the rows before this are in |days|
    std::optional<ClimateAccumulator> days;
    // The closed days merged, all of them and by year and month, so that
    // a call merges only its own last days, not every day of the store.
    ClimatePeriod all;
    std::map<int, ClimatePeriod> years;
    std::map<std::pair<int, int>, ClimatePeriod> months;
    // Each rain total's last value before |until|, as a row that only
    // seeds the totals of the days after.
    std::optional<ClimateRow> seed;
    std::uint64_t lastUse = 0;
  };
  // Pages of two stations open at once ask in turns; one kept station
  // would make each of their calls read the whole store again. A few are
  // kept, and the one asked for longest ago makes room.
  static constexpr std::size_t MaxStations = 8;
  std::list<Station> stations; // a list: an accumulator is not assignable
  std::uint64_t uses = 0;
};
bool ClimateRecordsJson(const ClimateRowSource& rows, const ClimateCalendar& calendar, const std::string& station,
                        std::int64_t now, std::string& json, std::string& error, ClimateRecordsCache* cache = nullptr);

} // namespace processing
