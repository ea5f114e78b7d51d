#include "processing/LogImport.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "processing/AsciiCase.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "processing/StationUpload.h"

namespace processing {

namespace {

constexpr std::string_view RawPrefix = "RAW received: ";
constexpr std::string_view JsonPrefix = "JSON: ";

// The log's bytes as the receiver's 8-bit text.
std::wstring Widen(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes)
    out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

bool TakeNumber(const RawReadings& members, const wchar_t* name, int& value) {
  auto it = members.find(name);
  if (it == members.end() || it->second.empty() || it->second.size() > 6)
    return false;
  value = 0;
  for (wchar_t c : it->second) {
    if (c < L'0' || c > L'9')
      return false;
    value = value * 10 + (c - L'0');
  }
  return true;
}

std::optional<std::int64_t> JsonTime(const RawReadings& members) {
  int year, month, day, hour, minute, second;
  auto updated = members.find(L"updated");
  if (!TakeNumber(members, L"year", year) || !TakeNumber(members, L"month", month) ||
      !TakeNumber(members, L"day", day) || updated == members.end())
    return std::nullopt;
  const std::wstring& u = updated->second;
  if (u.size() != 8 || u[2] != L':' || u[5] != L':')
    return std::nullopt;
  auto two = [&u](std::size_t at, int& v) {
    if (u[at] < L'0' || u[at] > L'9' || u[at + 1] < L'0' || u[at + 1] > L'9')
      return false;
    v = (u[at] - L'0') * 10 + (u[at + 1] - L'0');
    return true;
  };
  if (!two(0, hour) || !two(3, minute) || !two(6, second))
    return std::nullopt;
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60)
    return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1; // the zone's rules decide, as they did when it was written
  const std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1) && !(year == 1969 || (year == 1970 && month == 1 && day == 1)))
    return std::nullopt;
  // mktime moves a day that does not exist (31 April) on: not a real time.
  if (local.tm_mday != day || local.tm_mon != month - 1)
    return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> StationUtc(const RawReadings& request) {
  auto it = request.find(L"dateutc");
  if (it == request.end())
    return std::nullopt;
  // "2024-01-31%2012:00:00", with '+' or %20 for the space and maybe %3A.
  std::string t;
  const std::wstring& v = it->second;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == L'%' && i + 2 < v.size()) {
      std::wstring hex = v.substr(i + 1, 2);
      if (hex == L"20")
        t.push_back(' ');
      else if (hex == L"3A" || hex == L"3a")
        t.push_back(':');
      else
        return std::nullopt;
      i += 2;
    } else if (v[i] == L'+') {
      t.push_back(' ');
    } else if (v[i] < 0x80) {
      t.push_back(static_cast<char>(v[i]));
    } else {
      return std::nullopt;
    }
  }
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  int f[6];
  const int at[6] = {0, 5, 8, 11, 14, 17};
  const int len[6] = {4, 2, 2, 2, 2, 2};
  for (int k = 0; k < 6; ++k) {
    f[k] = 0;
    for (int i = at[k]; i < at[k] + len[k]; ++i) {
      if (t[i] < '0' || t[i] > '9')
        return std::nullopt;
      f[k] = f[k] * 10 + (t[i] - '0');
    }
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{f[0]}, std::chrono::month{static_cast<unsigned>(f[1])},
                            std::chrono::day{static_cast<unsigned>(f[2])}};
  if (!date.ok() || f[3] > 23 || f[4] > 59 || f[5] > 59)
    return std::nullopt;
  return static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86400 + f[3] * 3600 + f[4] * 60 +
         f[5];
}

// Readings back from the JSON members alone, for a JSON line whose request
// line is missing: each member to the parameter it was made from.
RawReadings ReadingsFromMembers(const RawReadings& members) {
  RawReadings readings;
  for (std::size_t i = 0; i < KeyRowCount; ++i) {
    auto it = members.find(OutputKeys[i]);
    if (it != members.end())
      readings.try_emplace(SourceKeys[i], it->second);
  }
  return readings;
}

} // namespace

RawReadings LoggedJsonMembers(std::string_view json) {
  RawReadings members;
  std::size_t at = 0;
  for (;;) {
    const std::size_t nameStart = json.find('"', at);
    if (nameStart == std::string_view::npos)
      break;
    const std::size_t nameEnd = json.find("\" : \"", nameStart + 1);
    if (nameEnd == std::string_view::npos)
      break;
    // The value is a JSON string: a station's text may hold '"' and '\\',
    // written escaped, so the value ends at the first quote no backslash
    // escapes, and comes back unescaped.
    std::wstring value;
    std::size_t i = nameEnd + 5;
    bool closed = false;
    while (i < json.size()) {
      const char c = json[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\' || i + 1 >= json.size()) {
        value.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        ++i;
        continue;
      }
      const char e = json[i + 1];
      i += 2;
      switch (e) {
      case 'n': value.push_back(L'\n'); break;
      case 'r': value.push_back(L'\r'); break;
      case 't': value.push_back(L'\t'); break;
      case 'b': value.push_back(L'\b'); break;
      case 'f': value.push_back(L'\f'); break;
      case 'u': {
        unsigned code = 0;
        std::size_t digits = 0;
        for (; digits < 4 && i + digits < json.size(); ++digits) {
          const char h = json[i + digits];
          const int d = HexDigitValue(h);
          if (d < 0)
            break;
          code = code * 16 + static_cast<unsigned>(d);
        }
        i += digits;
        value.push_back(static_cast<wchar_t>(code));
        break;
      }
      default: value.push_back(static_cast<wchar_t>(static_cast<unsigned char>(e))); break; // '"', '\\', '/'
      }
    }
    if (!closed)
      break;
    members.insert_or_assign(Widen(json.substr(nameStart + 1, nameEnd - nameStart - 1)), std::move(value));
    at = i + 1;
  }
  return members;
}

std::wstring LoggedRequestText(std::wstring_view request) {
  std::wstring text(request);
  // The record's own line is read as the request whatever it holds; only
  // the lines after it could pass for records.
  const std::size_t firstLineEnd = text.find(L'\n');
  if (firstLineEnd == std::wstring::npos)
    return text;
  for (const std::wstring_view prefix : {std::wstring_view(L"RAW received: "), std::wstring_view(L"JSON: ")}) {
    for (std::size_t at = text.find(prefix, firstLineEnd); at != std::wstring::npos;
         at = text.find(prefix, at + prefix.size()))
      text.insert(at + prefix.size() - 2, 1, L' ');
  }
  return text;
}

std::optional<std::int64_t> LoggedUploadTime(const RawReadings& request, std::string_view json) {
  if (!json.empty()) {
    if (std::optional<std::int64_t> t = JsonTime(LoggedJsonMembers(json)))
      return t;
  }
  return StationUtc(request);
}

void LogReader::Feed(std::string_view bytes, std::vector<LoggedUpload>& out) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!lineCut_) {
      const std::size_t room = MaxLogLine - line_.size();
      line_.append(piece.substr(0, room));
      if (piece.size() > room)
        lineCut_ = true;
    }
    if (end == std::string_view::npos)
      return;
    Line(line_, out);
    line_.clear();
    lineCut_ = false;
    bytes.remove_prefix(end + 1);
  }
}

void LogReader::Finish(std::vector<LoggedUpload>& out) {
  if (!line_.empty())
    Line(line_, out);
  line_.clear();
  lineCut_ = false;
  FlushRequest(out);
}

LogReader::LogReader(std::wstring ecowittStationId) : ecowittStationId_(std::move(ecowittStationId)) {}

std::optional<RawReadings> LogReader::RequestReadings(bool jsonFollows) const {
  const std::string& first = *request_;
  // A GET has its whole query on its first line; its header lines add
  // nothing, so the record is read from that line alone, as it always was.
  if (!std::string_view(first).starts_with("POST ")) {
    const std::wstring text = Widen(first);
    return ReadStationUpload(text, text.size()).parsed.readings;
  }
  // A POST's body may have been cut anywhere (a log cut short, a receiver
  // stopped while writing) and its Content-Length cannot tell, as masking
  // changed the body's length; the receiver writes the JSON line only after
  // it has read the request whole, so without it nothing is taken, as the
  // receiver takes nothing from a request that did not arrive whole.
  if (!jsonFollows || requestCut_ || first.size() > MaxLoggedRequestBytes)
    return std::nullopt;
  std::wstring text = Widen(first);
  text.append(Widen(requestRest_));
  // The logged body is the one the receiver read, with its credentials
  // masked: a placeholder may be longer or shorter than what it stands for,
  // so the head's own Content-Length would cut the body or call it short.
  // A first Content-Length of the logged body's length decides instead.
  const std::size_t bodyBytes = SplitRequest(text).body.size();
  if (bodyBytes > 0) {
    const std::size_t firstLineEnd = first.size();
    text.insert(firstLineEnd, L"\r\nContent-Length: " + std::to_wstring(bodyBytes));
  }
  return ReadStationUpload(text, text.size()).parsed.readings;
}

void LogReader::FlushRequest(std::vector<LoggedUpload>& out) {
  if (!request_)
    return;
  LoggedUpload upload;
  if (const std::optional<RawReadings> readings = RequestReadings(false)) {
    if (std::optional<std::int64_t> t = LoggedUploadTime(*readings, {})) {
      upload.readable = true;
      upload.row = MakeHistoryRow(*readings, *t, ecowittStationId_);
    }
  }
  out.push_back(std::move(upload));
  request_.reset();
  requestRest_.clear();
  requestCut_ = false;
}

void LogReader::Line(std::string_view line, std::vector<LoggedUpload>& out) {
  while (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  // A record may start anywhere in a line that junk or a cut-off record
  // left without its line end.
  const std::size_t raw = line.find(RawPrefix);
  const std::size_t json = line.find(JsonPrefix);
  if (raw != std::string_view::npos && (json == std::string_view::npos || raw < json)) {
    FlushRequest(out);
    request_ = std::string(line.substr(raw + RawPrefix.size()));
    requestRest_.clear();
    requestCut_ = false;
    return;
  }
  if (json == std::string_view::npos) {
    // A line of the pending request's head or body (its line end, CR LF as
    // received, logged as CR CR LF), a blank line or junk.
    if (request_ && !requestCut_) {
      if (request_->size() + requestRest_.size() + 2 + line.size() > MaxLoggedRequestBytes) {
        requestCut_ = true;
        requestRest_.clear();
      } else {
        requestRest_.append("\r\n").append(line);
      }
    }
    return;
  }
  const std::string_view document = line.substr(json + JsonPrefix.size());
  LoggedUpload upload;
  const std::optional<RawReadings> readings =
      request_ ? RequestReadings(true) : ReadingsFromMembers(LoggedJsonMembers(document));
  request_.reset();
  requestRest_.clear();
  requestCut_ = false;
  if (readings) {
    if (std::optional<std::int64_t> t = LoggedUploadTime(*readings, document)) {
      upload.readable = true;
      upload.row = MakeHistoryRow(*readings, *t, ecowittStationId_);
    }
  }
  out.push_back(std::move(upload));
}

} // namespace processing
