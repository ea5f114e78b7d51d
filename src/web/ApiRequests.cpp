#include "web/ApiRequests.h"

#include <algorithm>
#include <charconv>

#include "processing/AsciiCase.h"
#include "processing/MetricReadings.h"
#include "processing/Numbers.h"
#include "processing/StationText.h" // TruncateUtf8

namespace web {

namespace {

std::optional<std::string> Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      const int high = i + 2 < text.size() ? processing::HexDigitValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? processing::HexDigitValue(text[i + 2]) : -1;
      if (high < 0 || low < 0)
        return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c == '+' ? ' ' : c);
    }
  }
  return out;
}

// The history's station parameter: the ID as the store keeps it. Empty is
// a station that sends no ID: the store keeps its uploads under "".
bool StationValue(const std::string& value, std::optional<std::string>& station, std::string* error) {
  if (value.size() > 256) {
    *error = "station: a station ID (at most 256 bytes)";
    return false;
  }
  station = value;
  return true;
}



} // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> QueryPairs(std::string_view query,
                                                                          std::string* error) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos)
      amp = query.size();
    std::string_view pair = query.substr(start, amp - start);
    start = amp + 1;
    if (pair.empty())
      continue;
    std::size_t eq = pair.find('=');
    // Without '=' eq is npos, so substr takes the whole pair as the name and the value is empty.
    std::optional<std::string> name = Decode(pair.substr(0, eq));
    std::optional<std::string> value = Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) {
      *error = "a broken percent escape in \"" + processing::TruncateUtf8(std::string(pair), 64) + "\"";
      return std::nullopt;
    }
    // Names are compared after decoding, so "from" and "%66rom" count as the same one.
    for (const auto& [seen, unused] : pairs)
      if (seen == *name) {
        *error = *name + ": given twice";
        return std::nullopt;
      }
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

bool ParseStationQuery(std::string_view query, std::optional<std::string>& station, std::string* error) {
  auto pairs = QueryPairs(query, error);
  if (!pairs)
    return false;
  station.reset();
  for (const auto& [name, value] : *pairs) {
    if (name != "station") {
      *error = "\"" + processing::TruncateUtf8(name, 64) + "\" is not a parameter (station)";
      return false;
    }
    if (!StationValue(value, station, error))
      return false;
  }
  return true;
}

bool ParseNoQuery(std::string_view query, std::string* error) {
  auto pairs = QueryPairs(query, error);
  if (!pairs)
    return false;
  if (!pairs->empty()) {
    *error = "\"" + processing::TruncateUtf8(pairs->front().first, 64) + "\" is not a parameter (there are none)";
    return false;
  }
  return true;
}

std::optional<std::int64_t> ParseTime(std::string_view t) {
  if (processing::AllDigits(t)) {
    if (t.size() > 12) // beyond the year 9999
      return std::nullopt;
    std::int64_t v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  }
  std::string text(t);
  // "YYYY-MM-DDTHH:MM" is 16 characters; a blank after that is an offset's '+'.
  std::size_t blank = text.find(' ', 16);
  if (blank != std::string::npos)
    text[blank] = '+';
  return processing::ParseIsoTime(text);
}

std::optional<processing::HistoryQuery> ParseHistoryQuery(std::string_view query, std::int64_t now, std::string* error,
                                                          std::int64_t* step) {
  auto pairs = QueryPairs(query, error);
  if (!pairs)
    return std::nullopt;
  if (step)
    *step = 0;
  processing::HistoryQuery q;
  std::optional<std::int64_t> from, to;
  bool namesGiven = false;
  for (const auto& [name, value] : *pairs) {
    if (name == "from" || name == "to") {
      std::optional<std::int64_t> t = ParseTime(value);
      if (!t) {
        *error = name + ": not a time (seconds since 1970, or e.g. 2026-12-24T12:00:00Z)";
        return std::nullopt;
      }
      (name == "from" ? from : to) = t;
    } else if (name == "names") {
      namesGiven = true;
      std::size_t start = 0;
      while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos)
          comma = value.size();
        std::string one = value.substr(start, comma - start);
        start = comma + 1;
        if (processing::MetricReadingIndex(one) == processing::MetricReadingCount) {
          *error = "names: \"" + processing::TruncateUtf8(one, 64) + "\" is not a reading";
          return std::nullopt;
        }
        bool seen = false;
        for (const std::string& n : q.names)
          seen = seen || n == one;
        if (!seen)
          q.names.push_back(one);
      }
    } else if (name == "points") {
      int n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (!processing::AllDigits(value) || ec != std::errc() || end != value.data() + value.size() || n < 1 || n > MaxPoints) {
        *error = "points: a whole number from 1 to " + std::to_string(MaxPoints);
        return std::nullopt;
      }
      q.points = n;
    } else if (name == "station") {
      if (!StationValue(value, q.station, error))
        return std::nullopt;
    } else if (name == "band") {
      if (value != "0" && value != "1") {
        *error = "band: 0 or 1";
        return std::nullopt;
      }
      q.band = value == "1";
    } else if (name == "step" && step) {
      std::optional<std::int64_t> seconds = processing::ParseHistoryStep(value);
      if (!seconds) {
        *error = "step: raw, 5m, 1h or 1d";
        return std::nullopt;
      }
      *step = *seconds;
    } else {
      *error = "\"" + processing::TruncateUtf8(name, 64) + "\" is not a parameter (from, to, names, points, station, band" +
               (step ? ", step)" : ")");
      return std::nullopt;
    }
  }
  if (!namesGiven) {
    for (const processing::MetricReading& r : processing::MetricReadings())
      q.names.emplace_back(r.name);
    q.presentOnly = true;
  }
  q.to = to ? *to : (from ? std::max(now + 1, *from) : now + 1);
  q.from = from ? *from : q.to - DefaultRangeSeconds;
  if (q.from > q.to) {
    *error = "from: after to";
    return std::nullopt;
  }
  return q;
}

} // namespace web
