#include "processing/InfluxWrite.h"

#include <cmath>

#include "processing/ForwardTargets.h"
#include "processing/HistoryQuery.h"
#include "processing/MetricsText.h"
#include "processing/TextCodec.h"

namespace processing {

namespace {

// A query parameter's value, every byte but the unreserved ones
// percent-encoded (RFC 3986, 2.3), so a database named "a&b" stays one.
std::string QueryValue(const std::wstring& text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : WideToUtf8(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

// The path of the URL without its trailing '/', so "http://nas:8086/" and
// "http://proxy/influx/" both take the API's path after it.
std::string Prefix(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '/')
    p.pop_back();
  return p;
}

// The fields of one CSV line as HistoryCsvLine writes them: a field with a
// comma or a quote is quoted, its quotes doubled.
std::vector<std::string> CsvFields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

} // namespace

InfluxTargetChoice ChooseInfluxTarget(const InfluxEntries& e) {
  InfluxTargetChoice choice;
  if (e.url.empty())
    return choice;
  // The names of the section and its keys from the table, as the file has them.
  namespace table = settings;
  const auto key = [](const Setting& s) { return std::wstring(s.key); };
  const std::wstring skip = L"Influx: skipping [" + std::wstring(table::InfluxUrl.section) + L"] (" +
                            key(table::InfluxUrl) + L"=" + e.url + L"): ";
  const std::wstring database = key(table::InfluxDatabase), user = key(table::InfluxUser),
                     password = key(table::InfluxPassword), org = key(table::InfluxOrg),
                     bucket = key(table::InfluxBucket), token = key(table::InfluxToken);
  const bool v1 = !e.database.empty();
  const bool v2 = !e.org.empty() || !e.bucket.empty();
  if (v1 && v2) {
    choice.problem =
        skip + database + L" is for InfluxDB 1.x, " + org + L" and " + bucket + L" for 2.x; give one or the other";
    return choice;
  }
  if (!v1 && !v2) {
    choice.problem = skip + L"no " + database + L" (InfluxDB 1.x) or " + org + L" and " + bucket + L" (2.x)";
    return choice;
  }
  if (v2 && (e.org.empty() || e.bucket.empty())) {
    choice.problem = skip + (e.org.empty() ? bucket + L" without " + org : org + L" without " + bucket);
    return choice;
  }
  if (v1 && !e.token.empty()) {
    choice.problem = skip + token + L" goes with " + org + L" and " + bucket + L" (2.x), not with " + database;
    return choice;
  }
  if (v2 && (!e.user.empty() || !e.password.empty())) {
    choice.problem = skip + user + L" and " + password + L" go with " + database + L" (1.x); 2.x takes a " + token;
    return choice;
  }
  if (v1 && e.user.empty() != e.password.empty()) {
    choice.problem = skip + (e.user.empty() ? password + L" without " + user : user + L" without " + password);
    return choice;
  }
  // The URL by the forwarding's rules (http or https, a host, a port,
  // no query of its own); its own reason when it is not one.
  ForwardTargetList list = ParseForwardTargets(e.url);
  if (list.targets.size() != 1 || !list.problems.empty()) {
    std::wstring reason = L"not one http or https URL";
    if (!list.problems.empty()) {
      const std::wstring& p = list.problems.front();
      const std::size_t at = p.find(L"\": ");
      if (at != std::wstring::npos)
        reason = p.substr(at + 3);
    }
    choice.problem = skip + key(table::InfluxUrl) + L": " + reason;
    return choice;
  }
  const ForwardTarget& url = list.targets.front();
  InfluxTarget t;
  t.tls = url.tls;
  t.host = url.host;
  t.port = url.port;
  t.hostField = url.hostField;
  if (v1) {
    t.target = Prefix(url.path) + "/write?db=" + QueryValue(e.database) + "&precision=s";
    if (!e.user.empty())
      t.authorization = "Basic " + Base64(WideToUtf8(e.user) + ":" + WideToUtf8(e.password));
    t.name = L"InfluxDB 1.x at " + e.url;
  } else {
    t.target = Prefix(url.path) + "/api/v2/write?org=" + QueryValue(e.org) + "&bucket=" + QueryValue(e.bucket) +
               "&precision=s";
    if (!e.token.empty())
      t.authorization = "Token " + WideToUtf8(e.token);
    t.name = L"InfluxDB 2.x at " + e.url;
  }
  choice.target = std::move(t);
  return choice;
}

std::string BuildInfluxRequest(const InfluxTarget& target, std::string body) {
  std::string head;
  head.append("POST ").append(target.target).append(" HTTP/1.1\r\n");
  head.append("Host: ").append(target.hostField).append("\r\n");
  head.append("User-Agent: Vantrel\r\n");
  if (!target.authorization.empty())
    head.append("Authorization: ").append(target.authorization).append("\r\n");
  head.append("Content-Type: text/plain; charset=utf-8\r\n");
  head.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  head.append("Connection: close\r\n\r\n");
  body.insert(0, head);
  return body;
}

std::string InfluxPoint(std::string_view station, const ReadingValues& values, std::int64_t seconds) {
  std::vector<std::pair<std::string, std::optional<double>>> fields;
  fields.reserve(values.size());
  const std::span<const Reading> readings = Readings();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i])
      continue;
    // Hundredths, as the history keeps them, so a point back-filled from
    // the history is the point that was sent live.
    fields.emplace_back(readings[i].name, std::round(*values[i] * 100.0) / 100.0);
  }
  return LineProtocolPoint(InfluxMeasurement, {{"station", std::string(station)}}, fields, seconds);
}

InfluxAnswer JudgeInfluxAnswer(int status, std::string_view reasonPhrase, std::string_view body) {
  if (status >= 200 && status < 300)
    return {InfluxVerdict::Written, {}};
  std::string text = std::to_string(status);
  if (!reasonPhrase.empty())
    text.append(" ").append(reasonPhrase);
  std::string_view first = body.substr(0, body.find_first_of("\r\n"));
  if (first.size() > 200)
    first = first.substr(0, 200);
  if (!first.empty())
    text.append(": ").append(first);
  const std::wstring reason = Utf8ToWide(text);
  // 400: "Line protocol poorly formed and no points were written" (2.x);
  // 1.x answers 400 with "unable to parse" for a line it cannot read and
  // "partial write" when it wrote the rest of the batch but refused some
  // points (a field whose type differs from the stored one). Either way
  // the same batch would be refused again. 2.x's 422 ("unprocessable
  // entity": points outside the bucket's retention) likewise.
  // docs.influxdata.com/influxdb/v2/write-data/troubleshoot/
  if (status == 400 || status == 422 || body.find("partial write") != std::string_view::npos ||
      body.find("unable to parse") != std::string_view::npos)
    return {InfluxVerdict::Malformed, reason};
  // 401: "Authorization: Token header is missing or malformed" or the token
  // lacks the permission to write the bucket; 403 from 1.x for a user
  // without write rights. Put right in the settings, the kept points go.
  if (status == 401 || status == 403)
    return {InfluxVerdict::Refused, reason};
  return {InfluxVerdict::Failed, reason};
}

std::string HistoryCsvToLineProtocol::Convert(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.empty())
    return {};
  std::vector<std::string> fields = CsvFields(line);
  if (!haveHeader_) {
    if (fields.size() < 2 || fields[0] != "time" || fields[1] != "station")
      return {};
    names_.assign(fields.begin() + 2, fields.end());
    haveHeader_ = true;
    return {};
  }
  if (fields.size() != names_.size() + 2)
    return {};
  const std::optional<std::int64_t> time = ParseIsoTime(fields[0]);
  if (!time)
    return {};
  std::vector<std::pair<std::string, std::optional<double>>> values;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string& text = fields[i + 2];
    if (text.empty())
      continue;
    const std::optional<double> v = StrictNumber(Utf8ToWide(text));
    if (v)
      values.emplace_back(names_[i], *v);
  }
  return LineProtocolPoint(InfluxMeasurement, {{"station", fields[1]}}, values, *time);
}

std::string Base64(std::string_view bytes) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += Alphabet[(n >> 18) & 63];
    out += Alphabet[(n >> 12) & 63];
    out += Alphabet[(n >> 6) & 63];
    out += Alphabet[n & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += Alphabet[(n >> 18) & 63];
    out += Alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

} // namespace processing
