#include "processing/OutputRecordBuilder.h"

#include <cmath>
#include <iterator>
#include <string_view>

#include "processing/Numbers.h"
#include "processing/UploadTime.h"

namespace processing {

namespace {

// The two columns of the table, each sized by its own rows, so that a row
// added to one and not the other stops the build (an std::array initializer
// that is too short would leave null names instead).
constexpr const wchar_t* SourceKeyRows[] = {
    L"tempf",         L"humidity",       L"humidity",     L"dewptf",         L"dewptf",
    L"windchillf",    L"heatindex",      L"realfeel",     L"winddir",        L"windspeedmph",
    L"windgustmph",   L"rainin",         L"dailyrainin",  L"weeklyrainin",   L"monthlyrainin",
    L"yearlyrainin",  L"solarradiation", L"UV",           L"UV",             L"indoortempf",
    L"indoorfeel",    L"indoorhumidity", L"baromin",      L"absbaromin",     L"indoortempf",
    L"indoorhumidity", L"tempf",         L"windspeedmph", L"windgustmph",    L"baromin",
    L"solarradiation", L"softwaretype",  L"realtime",     L"rtfreq",         L"action",
    // One name of thirteen letters, not "dateutc": the upload's own UTC
    // time reaches no member.
    L"dateutcaction",
};

constexpr const wchar_t* OutputKeyRows[] = {
    L"outsideTemp",   L"outsideHumidity", L"humiditytrend", L"dewpoint",       L"dewpointtrend",
    L"windchill",     L"heatindex",       L"realfeel",      L"windDir",        L"windSpeed",
    L"windGust",      L"rainrate",        L"raintoday",     L"rainweek",       L"rainmonth",
    L"rainyear",      L"radiation",       L"UV",            L"UVtrend",        L"indoorTemp",
    L"indoorfeel",    L"indoorHumidity",  L"barometer",     L"absbarometer",   L"indoortrendTemp",
    L"indoortrendHumidity", L"trendTemp", L"windtrend",     L"windgusttrend",  L"trendbarometer",
    L"solartrend",    L"softwaretype",    L"realtime",      L"rtfreq",         L"status",
    L"timeutc",
};

static_assert(std::size(SourceKeyRows) == std::size(OutputKeyRows), "SourceKeys and OutputKeys are parallel rows");
static_assert(std::size(SourceKeyRows) == KeyRowCount, "KeyRowCount is the number of rows");

// The row whose parameter also says whether the station is powered.
constexpr std::size_t ActionRow = 34;

static_assert(std::wstring_view(SourceKeyRows[ActionRow]) == L"action");

} // namespace

const std::array<const wchar_t*, KeyRowCount> SourceKeys = std::to_array(SourceKeyRows);
const std::array<const wchar_t*, KeyRowCount> OutputKeys = std::to_array(OutputKeyRows);

double SimpleHeatIndex(double temperatureF, double humidity) {
  const double t = temperatureF;
  const double rh = humidity;
  return ((t - 68.0) * 1.2 + (t + 61.0) + rh * 0.094) * 0.5;
}

double RothfuszHeatIndex(double temperatureF, double humidity) {
  const double t = temperatureF;
  const double rh = humidity;
  double x = t * 2.04901523 - 42.379;
  x = x + rh * 10.14333127;
  x = x - (t * 0.22475541) * rh;
  x = x - (t * 0.00683783) * t;
  x = x - (rh * 0.05481717) * rh;
  x = x + ((t * 0.00122874) * t) * rh;
  x = x + ((t * 0.00085282) * rh) * rh;
  x = x - (((t * 0.00000199) * t) * rh) * rh;
  return x;
}

double HeatIndex(double temperatureF, double humidity) {
  const double t = temperatureF;
  const double rh = humidity;
  const double simple = SimpleHeatIndex(t, rh);
  // The regression was fitted to hot weather only; in cool or mild air it
  // gives nonsense (164 at freezing and 80 % humidity), so the simple value
  // stands unless its mean with the temperature reaches 80.
  if (!((simple + t) / 2.0 >= 80.0))
    return simple;

  double x = RothfuszHeatIndex(t, rh);
  // Dry heat: the regression reads too high. The range of T also keeps the
  // square root's argument from going negative.
  if (rh < 13.0 && t >= 80.0 && t <= 112.0)
    x = x - ((13.0 - rh) / 4.0) * std::sqrt((17.0 - std::fabs(t - 95.0)) / 17.0);
  // Very humid, moderately warm: the regression reads too low.
  if (rh > 85.0 && t >= 80.0 && t <= 87.0)
    x = x + ((rh - 85.0) / 10.0) * ((87.0 - t) / 5.0);
  return x;
}

OutputRecord BuildOutputRecord(const RawReadings& readings, std::int64_t uploadTime) {
  // The conversion comes before "updated", the first time member, so a
  // clock value that cannot be converted stops the upload before any time
  // member exists.
  return BuildOutputRecord(readings, LocalTime(uploadTime));
}

OutputRecord BuildOutputRecord(const RawReadings& readings, const std::tm& local) {
  OutputRecord record;
  BuildOutputRecord(readings, local, record);
  return record;
}

void BuildOutputRecord(const RawReadings& readings, const std::tm& local, OutputRecord& record) {
  static const ReadingNames sources(NameViews(SourceKeys));
  std::array<const std::wstring*, KeyRowCount> values;
  sources.FindAll(readings, values);

  record.Clear();
  // The rows, "power", the time members and the three computed ones.
  record.Reserve(KeyRowCount + 8);
  // The output names of the rows are all different, and none of them is
  // "power" or a time member: each is added without a search.
  for (std::size_t i = 0; i < KeyRowCount; ++i) {
    if (values[i] != nullptr)
      record.Add(OutputKeyRows[i], *values[i]);
  }

  if (const std::wstring* action = values[ActionRow]; action != nullptr && *action == L"updateraw")
    record.Add(L"power", L"true");

  const TimeFields time(local);
  // "%H:%M:%S" as one text: the three fields (each below 128 characters)
  // with the colons between them.
  wchar_t clock[3 * 128];
  std::size_t length = 0;
  for (const TimeFields::Field field : {TimeFields::Hour, TimeFields::Minute, TimeFields::Second}) {
    if (field != TimeFields::Hour)
      clock[length++] = L':';
    const std::wstring_view text = time[field];
    text.copy(clock + length, text.size());
    length += text.size();
  }
  record.Add(L"updated", std::wstring_view(clock, length));
  record.Add(L"month", time[TimeFields::Month]);
  record.Add(L"year", time[TimeFields::Year]);
  record.Add(L"day", time[TimeFields::Day]);

  OneDecimalBuffer number;
  const std::wstring* outsideTemp = record.Find(L"outsideTemp");
  const std::wstring* outsideHumidity = record.Find(L"outsideHumidity");
  if (outsideTemp != nullptr && outsideHumidity != nullptr) {
    const double t = ParseNumber(*outsideTemp);
    const double rh = ParseNumber(*outsideHumidity);
    record.Set(L"realfeel", FormatOneDecimal(SimpleHeatIndex(t, rh), number));
    record.Set(L"heatindex", FormatOneDecimal(HeatIndex(t, rh), number));
  }

  const std::wstring* indoorTemp = record.Find(L"indoorTemp");
  const std::wstring* indoorHumidity = record.Find(L"indoorHumidity");
  if (indoorTemp != nullptr && indoorHumidity != nullptr) {
    const double t = ParseNumber(*indoorTemp);
    const double rh = ParseNumber(*indoorHumidity);
    record.Set(L"indoorfeel", FormatOneDecimal(SimpleHeatIndex(t, rh), number));
  }
}

} // namespace processing
