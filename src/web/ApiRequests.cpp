#include "web/ApiRequests.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "processing/MetricReadings.h"

namespace web {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || Hex(text[i + 1]) < 0 || Hex(text[i + 2]) < 0)
        return std::nullopt;
      out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c == '+' ? ' ' : c);
    }
  }
  return out;
}

bool Digits(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

int Number(std::string_view s) {
  int v = 0;
  for (char c : s)
    v = v * 10 + (c - '0');
  return v;
}

// "+01:00", "-0500", "+01", "Z": seconds east of UTC.
std::optional<std::int64_t> Offset(std::string_view s) {
  if (s == "Z" || s == "z")
    return 0;
  if (s.size() < 3 || (s[0] != '+' && s[0] != '-' && s[0] != ' '))
    return std::nullopt;
  int sign = s[0] == '-' ? -1 : 1;
  std::string_view rest = s.substr(1);
  std::string_view hh = rest.substr(0, 2), mm;
  if (rest.size() == 2)
    mm = "00";
  else if (rest.size() == 4)
    mm = rest.substr(2, 2);
  else if (rest.size() == 5 && rest[2] == ':')
    mm = rest.substr(3, 2);
  else
    return std::nullopt;
  if (!Digits(hh) || !Digits(mm) || Number(hh) > 23 || Number(mm) > 59)
    return std::nullopt;
  return sign * (Number(hh) * 3600 + Number(mm) * 60);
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
    std::optional<std::string> name = Decode(pair.substr(0, eq));
    std::optional<std::string> value = Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) {
      *error = "a broken percent escape in \"" + std::string(pair.substr(0, 64)) + "\"";
      return std::nullopt;
    }
    for (const auto& [seen, unused] : pairs)
      if (seen == *name) {
        *error = *name + ": given twice";
        return std::nullopt;
      }
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

std::optional<std::int64_t> ParseTime(std::string_view t) {
  using namespace std::chrono;
  if (Digits(t)) {
    if (t.size() > 12) // beyond the year 9999
      return std::nullopt;
    std::int64_t v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  }
  // YYYY-MM-DD
  if (t.size() < 10 || t[4] != '-' || t[7] != '-' || !Digits(t.substr(0, 4)) || !Digits(t.substr(5, 2)) ||
      !Digits(t.substr(8, 2)))
    return std::nullopt;
  year_month_day date{year{Number(t.substr(0, 4))}, month{static_cast<unsigned>(Number(t.substr(5, 2)))},
                      day{static_cast<unsigned>(Number(t.substr(8, 2)))}};
  if (!date.ok() || int(date.year()) < 1970)
    return std::nullopt;
  std::int64_t seconds = sys_days{date}.time_since_epoch() / std::chrono::seconds(1);
  std::string_view rest = t.substr(10);
  if (rest.empty())
    return seconds;
  // THH:MM[:SS]
  if (rest.size() < 6 || (rest[0] != 'T' && rest[0] != 't' && rest[0] != ' ') || rest[3] != ':' ||
      !Digits(rest.substr(1, 2)) || !Digits(rest.substr(4, 2)))
    return std::nullopt;
  int hour = Number(rest.substr(1, 2)), minute = Number(rest.substr(4, 2)), second = 0;
  rest = rest.substr(6);
  if (rest.size() >= 3 && rest[0] == ':' && Digits(rest.substr(1, 2))) {
    second = Number(rest.substr(1, 2));
    rest = rest.substr(3);
  }
  if (hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  seconds += hour * 3600 + minute * 60 + second;
  if (rest.empty())
    return seconds;
  std::optional<std::int64_t> offset = Offset(rest);
  if (!offset)
    return std::nullopt;
  return seconds - *offset;
}

std::optional<HistoryQuery> ParseHistoryQuery(std::string_view query, std::int64_t now, std::string* error) {
  auto pairs = QueryPairs(query, error);
  if (!pairs)
    return std::nullopt;
  HistoryQuery q;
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
          *error = "names: \"" + one.substr(0, 64) + "\" is not a reading";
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
      if (!Digits(value) || ec != std::errc() || end != value.data() + value.size() || n < 1 || n > MaxPoints) {
        *error = "points: a whole number from 1 to " + std::to_string(MaxPoints);
        return std::nullopt;
      }
      q.points = n;
    } else if (name == "station") {
      if (value.empty() || value.size() > 256) {
        *error = "station: a station ID (1 to 256 bytes)";
        return std::nullopt;
      }
      q.station = value;
    } else if (name == "band") {
      if (value != "0" && value != "1") {
        *error = "band: 0 or 1";
        return std::nullopt;
      }
      q.band = value == "1";
    } else {
      *error = "\"" + name.substr(0, 64) + "\" is not a parameter (from, to, names, points, station, band)";
      return std::nullopt;
    }
  }
  if (!namesGiven)
    for (const processing::MetricReading& r : processing::MetricReadings())
      q.names.emplace_back(r.name);
  q.to = to ? *to : (from ? std::max(now, *from) : now);
  q.from = from ? *from : q.to - DefaultRangeSeconds;
  if (q.from > q.to) {
    *error = "from: after to";
    return std::nullopt;
  }
  return q;
}

} // namespace web
