#include "processing/ClimateReport.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace processing {

namespace {

constexpr const char* MonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "%6.1f" with a '.' in every locale (to_chars would not pad; snprintf's
// %f follows LC_NUMERIC, so the digits are made here), blank when absent.
std::string Fixed(std::optional<double> value, int decimals, int width = 6) {
  if (!value || !std::isfinite(*value))
    return std::string(static_cast<std::size_t>(width), ' ');
  const double scale = decimals == 2 ? 100.0 : decimals == 1 ? 10.0 : 1.0;
  // Half away from zero, and never "-0.0".
  long long scaled = std::llround(*value * scale);
  const bool negative = scaled < 0;
  if (negative)
    scaled = -scaled;
  std::string digits = std::to_string(scaled);
  if (decimals > 0) {
    while (static_cast<int>(digits.size()) <= decimals)
      digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - decimals, '.');
  }
  if (negative)
    digits.insert(digits.begin(), '-');
  if (static_cast<int>(digits.size()) < width)
    digits.insert(digits.begin(), static_cast<std::size_t>(width) - digits.size(), ' ');
  return digits;
}

std::string Count(long n) {
  char b[32];
  std::snprintf(b, sizeof b, "%6ld", n);
  return b;
}

std::string TwoDigits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

std::string ClockTime(std::optional<std::int64_t> t) {
  if (!t)
    return "      ";
  const std::time_t clock = static_cast<std::time_t>(*t);
  const std::tm* local = std::localtime(&clock);
  if (local == nullptr)
    return "      ";
  return " " + TwoDigits(local->tm_hour) + ":" + TwoDigits(local->tm_min);
}

// "45-41.16 N": degrees, minutes to hundredths, the hemisphere.
std::string Angle(std::optional<double> value, char positive, char negative) {
  if (!value || !std::isfinite(*value))
    return "";
  const long hundredths = std::lround(std::fabs(*value) * 6000.0);
  char b[48];
  std::snprintf(b, sizeof b, "%ld-%02ld.%02ld %c", hundredths / 6000, (hundredths % 6000) / 100, hundredths % 100,
                *value < 0 ? negative : positive);
  return b;
}

std::string Header(const ReportStation& station, const ReportUnits& units) {
  std::string h = "\n\nNAME: " + station.name + "\n";
  h += "ELEV: ";
  if (station.altitude)
    h += Fixed(station.altitude, 0, 0) + (units.imperial ? " ft" : " m");
  h += "    LAT: " + Angle(station.latitude, 'N', 'S') + "    LONG: " + Angle(station.longitude, 'E', 'W') + "\n\n\n";
  return h;
}

const char* TemperatureLabel(const ReportUnits& u) { return u.imperial ? "\xC2\xB0" "F" : "\xC2\xB0" "C"; }
const char* RainLabel(const ReportUnits& u) { return u.imperial ? "in" : "mm"; }
const char* WindLabel(const ReportUnits& u) { return u.imperial ? "mph" : "km/h"; }
int RainDecimals(const ReportUnits& u) { return u.imperial ? 2 : 1; }

// What a run of days adds up to: the means weighted by the time they
// cover, the extremes with their days, the totals and the counts.
struct Period {
  double temperatureSum = 0, temperatureWeight = 0;
  double highSum = 0, lowSum = 0;
  long highs = 0, lows = 0;
  std::optional<double> high, low;
  std::optional<CivilDate> highDate, lowDate;
  std::optional<double> heat, cool, rain;
  std::optional<double> wettest;
  std::optional<CivilDate> wettestDate;
  double windSum = 0, windWeight = 0;
  std::optional<double> gust;
  std::optional<CivilDate> gustDate;
  double east = 0, north = 0;
  bool any = false;
  long hot = 0, freezingHigh = 0, freezingLow = 0, veryCold = 0;
  long trace = 0, someRain = 0, soak = 0;

  void Add(const DaySummary& d, const ReportUnits& u) {
    if (!d.hasData)
      return;
    any = true;
    if (d.meanTemperature && d.temperatureWeight > 0) {
      temperatureSum += *d.meanTemperature * d.temperatureWeight;
      temperatureWeight += d.temperatureWeight;
    }
    // The thresholds of the counts (30, 0, 0 and -20 °C; 90, 32, 32 and
    // 0 °F; 0.3, 3 and 30 mm; 0.01, 0.10 and 1.00 in), as weewx has them.
    if (d.high) {
      highSum += *d.high;
      ++highs;
      if (!high || *d.high > *high)
        high = d.high, highDate = d.date;
      hot += *d.high >= (u.imperial ? 90.0 : 30.0);
      freezingHigh += *d.high <= (u.imperial ? 32.0 : 0.0);
    }
    if (d.low) {
      lowSum += *d.low;
      ++lows;
      if (!low || *d.low < *low)
        low = d.low, lowDate = d.date;
      freezingLow += *d.low <= (u.imperial ? 32.0 : 0.0);
      veryCold += *d.low <= (u.imperial ? 0.0 : -20.0);
    }
    if (d.heatingDegreeDays)
      heat = heat.value_or(0) + *d.heatingDegreeDays;
    if (d.coolingDegreeDays)
      cool = cool.value_or(0) + *d.coolingDegreeDays;
    if (d.rain) {
      rain = rain.value_or(0) + *d.rain;
      if (!wettest || *d.rain > *wettest)
        wettest = d.rain, wettestDate = d.date;
      // Counted as the report prints them, so a day shown as 0.3 counts.
      const double shown = std::round(*d.rain * (u.imperial ? 100.0 : 10.0)) / (u.imperial ? 100.0 : 10.0);
      trace += shown >= (u.imperial ? 0.01 : 0.3) - 1e-9;
      someRain += shown >= (u.imperial ? 0.10 : 3.0) - 1e-9;
      soak += shown >= (u.imperial ? 1.00 : 30.0) - 1e-9;
    }
    if (d.meanWind && d.windWeight > 0) {
      windSum += *d.meanWind * d.windWeight;
      windWeight += d.windWeight;
    }
    if (d.highGust && (!gust || *d.highGust > *gust))
      gust = d.highGust, gustDate = d.date;
    east += d.windEast;
    north += d.windNorth;
  }

  std::optional<double> MeanTemperature() const {
    return temperatureWeight > 0 ? std::optional<double>(temperatureSum / temperatureWeight) : std::nullopt;
  }
  std::optional<double> MeanHigh() const { return highs ? std::optional<double>(highSum / highs) : std::nullopt; }
  std::optional<double> MeanLow() const { return lows ? std::optional<double>(lowSum / lows) : std::nullopt; }
  std::optional<double> MeanWind() const {
    return windWeight > 0 ? std::optional<double>(windSum / windWeight) : std::nullopt;
  }
  std::optional<double> Direction() const { return VectorDirection(east, north); }
};

// A day of the month in a column of |width|, blank when absent.
std::string DayOfMonth(std::optional<CivilDate> date, int width) {
  std::string text = date ? TwoDigits(date->day) : "  ";
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string MonthName(std::optional<CivilDate> date, int width) {
  std::string text = date ? MonthAbbreviations[date->month - 1] : "";
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// Lines end without the blanks a missing value leaves at their end.
std::string Line(std::string text) {
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text + "\n";
}

} // namespace

std::optional<double> VectorDirection(double east, double north) {
  if (std::hypot(east, north) < 1e-9)
    return std::nullopt;
  double d = std::atan2(east, north) * 180.0 / 3.14159265358979323846;
  if (d < 0)
    d += 360.0;
  if (d >= 359.5)
    d = 0; // what would print as 360
  return d;
}

std::string MonthlyClimateReport(const ReportStation& station, const ReportUnits& units, int year, int month,
                                 const std::vector<DaySummary>& days) {
  std::string r = "                   MONTHLY CLIMATOLOGICAL SUMMARY for " +
                  std::string(MonthAbbreviations[(month + 11) % 12]) + " " + std::to_string(year) + "\n";
  r += Header(station, units);
  r += std::string("                   TEMPERATURE (") + TemperatureLabel(units) + "), RAIN (" + RainLabel(units) +
       "), WIND SPEED (" + WindLabel(units) + ")\n\n";
  r += "                                         HEAT   COOL         AVG\n";
  r += "      MEAN                               DEG    DEG          WIND                   DOM\n";
  r += "DAY   TEMP   HIGH   TIME    LOW   TIME   DAYS   DAYS   RAIN  SPEED   HIGH   TIME    DIR\n";
  r += std::string(87, '-') + "\n";
  Period all;
  const int rain = RainDecimals(units);
  for (const DaySummary& d : days) {
    if (!d.hasData) {
      r += " " + TwoDigits(d.date.day) + "\n";
      continue;
    }
    all.Add(d, units);
    r += Line(" " + TwoDigits(d.date.day) + " " + Fixed(d.meanTemperature, 1) + " " + Fixed(d.high, 1) + " " +
              ClockTime(d.high ? d.highTime : std::nullopt) + " " + Fixed(d.low, 1) + " " +
              ClockTime(d.low ? d.lowTime : std::nullopt) + " " + Fixed(d.heatingDegreeDays, 1) + " " +
              Fixed(d.coolingDegreeDays, 1) + " " + Fixed(d.rain, rain) + " " + Fixed(d.meanWind, 1) + " " +
              Fixed(d.highGust, 1) + " " + ClockTime(d.highGust ? d.gustTime : std::nullopt) + " " +
              Fixed(VectorDirection(d.windEast, d.windNorth), 0));
  }
  if (all.any) {
    r += std::string(87, '-') + "\n";
    r += Line("    " + Fixed(all.MeanTemperature(), 1) + " " + Fixed(all.high, 1) + "    " +
              DayOfMonth(all.highDate, 3) + " " + Fixed(all.low, 1) + "    " + DayOfMonth(all.lowDate, 3) + " " +
              Fixed(all.heat, 1) + " " + Fixed(all.cool, 1) + " " + Fixed(all.rain, rain) + " " +
              Fixed(all.MeanWind(), 1) + " " + Fixed(all.gust, 1) + "    " + DayOfMonth(all.gustDate, 3) + " " +
              Fixed(all.Direction(), 0));
  }
  return r;
}

std::string YearlyClimateReport(const ReportStation& station, const ReportUnits& units, int year,
                                const std::vector<std::vector<DaySummary>>& months) {
  std::vector<Period> periods(12);
  Period all;
  for (std::size_t m = 0; m < months.size() && m < 12; ++m)
    for (const DaySummary& d : months[m]) {
      periods[m].Add(d, units);
      all.Add(d, units);
    }
  const std::string yearText = std::to_string(year);
  auto monthLabel = [&yearText](std::size_t m) { return yearText + " " + TwoDigits(static_cast<int>(m) + 1); };
  const int rain = RainDecimals(units);

  std::string r = "                     CLIMATOLOGICAL SUMMARY for year " + yearText + "\n";
  r += Header(station, units);
  r += std::string("                                       TEMPERATURE (") + TemperatureLabel(units) + ")\n\n";
  r += "                              HEAT    COOL                              MAX    MAX    MIN    MIN\n";
  r += "          MEAN   MEAN         DEG     DEG                                >=     <=     <=     <=\n";
  r += std::string(" YR  MO   MAX    MIN    MEAN  DAYS    DAYS      HI  DAY     LOW  DAY") +
       (units.imperial ? "     90     32     32      0\n" : "     30      0      0    -20\n");
  r += std::string(96, '-') + "\n";
  auto temperatureRow = [&](const Period& p, const std::string& label, bool isYear) {
    return Line(label + " " + Fixed(p.MeanHigh(), 1) + " " + Fixed(p.MeanLow(), 1) + " " +
                Fixed(p.MeanTemperature(), 1) + " " + Fixed(p.heat, 1) + " " + Fixed(p.cool, 1) + "  " +
                Fixed(p.high, 1) + (isYear ? MonthName(p.highDate, 5) : DayOfMonth(p.highDate, 5)) + "  " +
                Fixed(p.low, 1) + (isYear ? MonthName(p.lowDate, 5) : DayOfMonth(p.lowDate, 5)) + " " +
                Count(p.hot) + " " + Count(p.freezingHigh) + " " + Count(p.freezingLow) + " " + Count(p.veryCold));
  };
  for (std::size_t m = 0; m < 12; ++m)
    r += periods[m].any ? temperatureRow(periods[m], monthLabel(m), false) : monthLabel(m) + "\n";
  r += std::string(96, '-') + "\n";
  r += all.any ? temperatureRow(all, "       ", true) : "\n";

  r += std::string("\n\n                  PRECIPITATION (") + RainLabel(units) + ")\n\n";
  r += "                  MAX         ---DAYS OF RAIN---\n";
  r += "                  OBS.               OVER\n";
  r += std::string(" YR  MO  TOTAL    DAY  DATE") + (units.imperial ? "   0.01   0.10   1.00\n" : "   0.30   3.00  30.00\n");
  r += std::string(48, '-') + "\n";
  auto rainRow = [&](const Period& p, const std::string& label, bool isYear) {
    return Line(label + " " + Fixed(p.rain, rain) + " " + Fixed(p.wettest, rain) + " " +
                (isYear ? MonthName(p.wettestDate, 5) : DayOfMonth(p.wettestDate, 5)) + " " + Count(p.trace) + " " +
                Count(p.someRain) + " " + Count(p.soak));
  };
  for (std::size_t m = 0; m < 12; ++m)
    r += periods[m].any ? rainRow(periods[m], monthLabel(m), false) : monthLabel(m) + "\n";
  r += std::string(48, '-') + "\n";
  r += all.any ? rainRow(all, "       ", true) : "\n";

  r += std::string("\n\n           WIND SPEED (") + WindLabel(units) + ")\n\n";
  r += "                                DOM\n";
  r += " YR  MO    AVG     HI   DATE    DIR\n";
  r += std::string(35, '-') + "\n";
  auto windRow = [&](const Period& p, const std::string& label, bool isYear) {
    return Line(label + " " + Fixed(p.MeanWind(), 1) + " " + Fixed(p.gust, 1) + "  " +
                (isYear ? MonthName(p.gustDate, 5) : DayOfMonth(p.gustDate, 5)) + " " + Fixed(p.Direction(), 0));
  };
  for (std::size_t m = 0; m < 12; ++m)
    r += periods[m].any ? windRow(periods[m], monthLabel(m), false) : monthLabel(m) + "\n";
  r += std::string(35, '-') + "\n";
  r += all.any ? windRow(all, "       ", true) : "\n";
  return r;
}

} // namespace processing
