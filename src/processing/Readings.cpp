#include "processing/Readings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "processing/EcowittForm.h"
#include "processing/OutputRecordBuilder.h"

namespace processing {

namespace {

// A family's name for channel |n|: '#' becomes the number, '?' too except
// on channel 1, where it is left out.
template <typename Char>
std::basic_string<Char> ForChannel(const Char* pattern, int n) {
  std::basic_string<Char> out;
  const std::string number = std::to_string(n);
  for (const Char* p = pattern; *p; ++p) {
    if (*p == Char('#') || (*p == Char('?') && n != 1))
      out.append(number.begin(), number.end());
    else if (*p != Char('?'))
      out.push_back(*p);
  }
  return out;
}

std::vector<std::wstring> Names(const ParameterNames& names, int channel) {
  std::vector<std::wstring> out;
  for (const wchar_t* name : names) {
    if (!name)
      continue;
    // soiltemp?f and soiltemp#f are one name from channel 2 on.
    std::wstring one = channel > 0 ? ForChannel(name, channel) : std::wstring(name);
    if (std::find(out.begin(), out.end(), one) == out.end())
      out.push_back(std::move(one));
  }
  return out;
}

Reading Expand(const ReadingRow& row, int channel) {
  const Quantity& q = *row.quantity;
  Reading r;
  r.name = channel > 0 ? ForChannel(row.name, channel) : row.name;
  r.label = channel > 0 ? ForChannel(row.label, channel) : row.label;
  r.group = row.group;
  r.channel = channel;
  r.wu = Names(row.wu, channel);
  r.ecowitt = Names(row.ecowitt, channel);
  r.ambient = Names(row.ambient, channel);
  for (const std::vector<std::wstring>* list : {&r.wu, &r.ecowitt, &r.ambient})
    for (const std::wstring& name : *list)
      if (std::find(r.parameters.begin(), r.parameters.end(), name) == r.parameters.end())
        r.parameters.push_back(name);
  r.source = row.source;
  r.conversion = q.conversion;
  r.unit = q.unit;
  r.decimals = q.decimals;
  r.fold = q.fold;
  r.deviceClass = q.deviceClass;
  r.stateClass = q.stateClass;
  r.binarySensor = q.binarySensor;
  r.kind = q.kind;
  r.lowest = q.lowest;
  r.highest = q.highest;
  r.imperial = q.imperial;
  r.direction = q.fold == HistoryAggregate::VectorMean;
  // The one sort of reading that is a rain total (inline, so one object).
  r.rainTotal = row.quantity == &quantity::RainTotal;
  r.ambientInverts = row.ambientInverts;
  return r;
}

std::size_t IndexIn(const std::vector<Reading>& all, std::string_view name) {
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].name == name)
      return i;
  return all.size();
}

std::vector<Reading> Expanded() {
  std::vector<Reading> all;
  all.reserve(ReadingTableSize);
  constexpr std::size_t rows = std::size(reading_rows::Rows);
  for (std::size_t first = 0; first < rows;) {
    // The row and the families expanded alongside it.
    std::size_t end = first + 1;
    while (end < rows && reading_rows::Rows[end].channels == AlongsidePrevious)
      ++end;
    const int channels = reading_rows::Rows[first].channels;
    if (channels <= 0)
      all.push_back(Expand(reading_rows::Rows[first], 0));
    for (int n = 1; n <= channels; ++n)
      for (std::size_t i = first; i < end; ++i)
        all.push_back(Expand(reading_rows::Rows[i], n));
    first = end;
  }
  // A direction's weight by index, once every name is known (no family is
  // a direction).
  for (const ReadingRow& row : reading_rows::Rows) {
    if (!row.weightedBy)
      continue;
    const std::size_t direction = IndexIn(all, row.name);
    const std::size_t speed = IndexIn(all, row.weightedBy);
    if (direction < all.size() && speed < all.size())
      all[direction].weightedBy = speed;
  }
  return all;
}

// A family's name and label say where its number goes; a single reading's
// have no place for one; a family alongside another follows a family.
constexpr bool Has(const char* text, char c) {
  for (; *text; ++text)
    if (*text == c)
      return true;
  return false;
}
constexpr bool RowsAreWellFormed() {
  for (std::size_t i = 0; i < std::size(reading_rows::Rows); ++i) {
    const ReadingRow& row = reading_rows::Rows[i];
    const bool family = row.channels != 0;
    if (Has(row.name, '#') != family || Has(row.label, '#') != family)
      return false;
    if (row.channels == AlongsidePrevious && (i == 0 || reading_rows::Rows[i - 1].channels == 0))
      return false;
  }
  return true;
}
static_assert(RowsAreWellFormed(), "a family's name and label hold '#', a single reading's do not");

const std::vector<Reading>& Table() {
  static const std::vector<Reading> table = Expanded();
  return table;
}

// A parameter's number as sent, or nothing.
std::optional<double> SentNumber(std::wstring_view parameter, const RawReadings& readings) {
  auto it = readings.find(parameter);
  if (it == readings.end())
    return std::nullopt;
  std::optional<double> v = StrictNumber(it->second);
  // Also "-9999.0" and the like: stations mark a missing sensor this way.
  if (!v || *v == -9999.0)
    return std::nullopt;
  return v;
}

// A flag: 0 or 1, or the words some stations send for a battery.
std::optional<double> FlagValue(const std::wstring& text) {
  if (text == L"normal")
    return 0;
  if (text == L"low")
    return 1;
  std::optional<double> v = StrictNumber(text);
  if (v && (*v == 0 || *v == 1))
    return *v;
  return std::nullopt;
}

// Ambient Weather's consoles name themselves so in stationtype (which the
// Ecowitt form also gives as softwaretype).
bool FromAmbientConsole(const RawReadings& readings) {
  for (const wchar_t* name : {L"stationtype", L"softwaretype"}) {
    auto it = readings.find(name);
    if (it != readings.end() && it->second.rfind(L"AMBWeather", 0) == 0)
      return true;
  }
  return false;
}

// Seconds since 1970 up to the end of year 9999: what an ISO text can hold.
constexpr double LastTimestamp = 253402300799.0;

std::optional<double> Finite(std::optional<double> v) { return v && std::isfinite(*v) ? v : std::nullopt; }

// The value of one of |reading|'s parameters, sent as |text|.
std::optional<double> TextValue(const Reading& reading, const std::wstring& text, const RawReadings& readings) {
  if (reading.kind == ReadingKind::Flag) {
    std::optional<double> v = FlagValue(text);
    if (v && reading.ambientInverts && FromAmbientConsole(readings))
      return 1 - *v;
    return v;
  }
  std::optional<double> v = StrictNumber(text);
  // Also "-9999.0" and the like: stations mark a missing sensor this way.
  if (!v || *v == -9999.0)
    return std::nullopt;
  v = Finite(ToMetric(reading.conversion, *v));
  if (!v)
    return std::nullopt;
  switch (reading.kind) {
  case ReadingKind::Timestamp:
    // 0 is what a sensor sends before its first event.
    if (*v <= 0 || *v > LastTimestamp || *v != std::floor(*v))
      return std::nullopt;
    return v;
  case ReadingKind::BatteryBars:
    // Whole bars only; 6 is the sensor on outside power.
    if (*v != std::floor(*v) || *v < 0 || *v > 6)
      return std::nullopt;
    return *v >= 5 ? 100 : *v * 20;
  default:
    return v;
  }
}

// Every parameter of every reading by name, so that an upload's values are
// found from its own pairs, a couple of dozen, rather than by looking up
// each of the table's names in them.
struct ParameterIndex {
  std::size_t size = 0;
  std::vector<std::size_t> first; // a reading's first parameter among all of them
  std::unordered_map<std::wstring_view, std::vector<std::size_t>> slots;

  explicit ParameterIndex(const std::vector<Reading>& table) {
    for (const Reading& r : table) {
      first.push_back(size);
      for (const std::wstring& p : r.parameters)
        slots[p].push_back(size++);
    }
  }
};

const ParameterIndex& Index() {
  static const ParameterIndex index(Table());
  return index;
}

} // namespace

std::string_view GroupName(ReadingGroup group) {
  switch (group) {
  case ReadingGroup::Outdoor:
    return "outdoor";
  case ReadingGroup::Pressure:
    return "pressure";
  case ReadingGroup::Wind:
    return "wind";
  case ReadingGroup::Rain:
    return "rain";
  case ReadingGroup::Sun:
    return "sun";
  case ReadingGroup::Indoor:
    return "indoor";
  case ReadingGroup::Channels:
    return "channels";
  case ReadingGroup::Soil:
    return "soil";
  case ReadingGroup::Air:
    return "air";
  case ReadingGroup::Lightning:
    return "lightning";
  case ReadingGroup::Leaks:
    return "leaks";
  case ReadingGroup::Batteries:
    return "batteries";
  case ReadingGroup::Other:
    break;
  }
  return "other";
}

std::string_view KindName(ReadingKind kind) {
  switch (kind) {
  case ReadingKind::Flag:
    return "flag";
  case ReadingKind::BatteryBars:
    return "battery";
  case ReadingKind::Timestamp:
    return "timestamp";
  case ReadingKind::Number:
    break;
  }
  return "number";
}

std::span<const Reading> Readings() { return Table(); }

std::size_t ReadingIndex(std::string_view name) {
  const std::size_t i = IndexIn(Table(), name);
  return i < Table().size() ? i : ReadingTableSize;
}

const Reading* FindReading(std::string_view name) {
  const std::size_t i = ReadingIndex(name);
  return i < ReadingTableSize ? &Table()[i] : nullptr;
}

std::optional<double> StrictNumber(std::wstring_view text) {
  if (text.empty() || text.size() > 64)
    return std::nullopt;
  char narrow[64];
  std::size_t n = 0;
  for (wchar_t c : text) {
    bool allowed = (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+' || c == L'e' || c == L'E';
    if (!allowed)
      return std::nullopt;
    narrow[n++] = static_cast<char>(c);
  }
  const char* begin = narrow;
  const char* end = narrow + n;
  if (*begin == '+')
    ++begin;
  double value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

namespace {

// |sent|: the values of |reading|'s parameters in |readings|, null where absent.
std::optional<double> ValueOf(const Reading& reading, const RawReadings& readings, bool ecowittForm,
                              std::span<const std::wstring* const> sent) {
  if (reading.source != ReadingSource::Parameter) {
    // The comfort values, as the JSON record computes them, from the
    // station's outdoor temperature (°F) and humidity.
    const std::optional<double> t = SentNumber(L"tempf", readings);
    const std::optional<double> humidity = SentNumber(L"humidity", readings);
    if (!t || !humidity)
      return std::nullopt;
    const double f =
        reading.source == ReadingSource::FeelsLike ? SimpleHeatIndex(*t, *humidity) : HeatIndex(*t, *humidity);
    return Finite(ToMetric(reading.conversion, f));
  }
  // The wu names come first among the parameters.
  const std::size_t tried = ecowittForm ? reading.parameters.size() : reading.wu.size();
  for (std::size_t k = 0; k < tried; ++k)
    if (const std::wstring* text = sent[k])
      if (std::optional<double> v = TextValue(reading, *text, readings))
        return v;
  return std::nullopt;
}

} // namespace

std::optional<double> ReadingValue(const Reading& reading, const RawReadings& readings) {
  std::vector<const std::wstring*> sent;
  for (const std::wstring& parameter : reading.parameters) {
    const auto it = readings.find(parameter);
    sent.push_back(it == readings.end() ? nullptr : &it->second);
  }
  return ValueOf(reading, readings, IsEcowittForm(readings), sent);
}

ReadingValues AllReadingValues(const RawReadings& readings) {
  const ParameterIndex& index = Index();
  std::vector<const std::wstring*> sent(index.size);
  for (const auto& [name, value] : readings)
    if (const auto found = index.slots.find(name); found != index.slots.end())
      for (const std::size_t slot : found->second)
        sent[slot] = &value;
  const bool ecowittForm = IsEcowittForm(readings);
  const std::vector<Reading>& table = Table();
  ReadingValues values;
  for (std::size_t i = 0; i < table.size(); ++i)
    values[i] = ValueOf(table[i], readings, ecowittForm,
                        std::span<const std::wstring* const>(sent).subspan(index.first[i], table[i].parameters.size()));
  return values;
}

} // namespace processing
