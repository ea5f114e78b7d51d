// The page's API: what an /api/history request may ask, and the JSON the
// page answers. Checked:
// - a query string either gives a query the store can run (from not after
//   to, 1 to 5000 points, only known reading names, none twice, a step of
//   raw, 5m, 1h or 1d) or no query and an error that says which parameter
//   is wrong or what is wrong with the string: a 200 or a 400, never
//   anything in between; likewise an /api/quality request (from not after
//   to, a station of at most 256 bytes);
// - the values left out, whatever their stations and numbers, are a strict
//   JSON document with each entry's time, station, reading, value and
//   reason;
// - every document written (the current upload built from a station's own
//   readings, a history result, an error naming what the request sent) is
//   strict JSON, valid UTF-8 included, and holds no '<', '>' or '&' byte,
//   so that no station's text or request's bytes reach the page as markup;
// - the request heads the page's server takes from a connection: the same
//   requests whether the bytes come at once or in pieces; a refusal is a
//   400, 431 or 505 and ends the connection; a request taken has a path
//   from '/', fields without line ends and names in lower case, and reads
//   back the same when written out again.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "StrictJson.h"
#include "processing/HttpRequestHead.h"
#include "processing/MetricReadings.h"
#include "web/ApiJson.h"
#include "web/ApiRequests.h"
#include "web/QualityApi.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "page API property failed: %s\ntext (%zu bytes): ", what, text.size());
  std::fwrite(text.data(), 1, std::min<std::size_t>(text.size(), 4000), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void CheckDocument(const std::string& json, const char* which) {
  if (!strictjson::JsonReader(json).Read(nullptr))
    Fail(which, json);
  if (json.find_first_of("<>&") != std::string::npos)
    Fail("a document holds a markup character", json);
}

// A few numbers worth meeting often: the edges of double, beyond the
// rounding, the fractions that round away.
double Number(FuzzedDataProvider& in) {
  static constexpr std::array<double, 10> Odd = {0.0,
                                                 -0.0,
                                                 0.005,
                                                 -0.004,
                                                 1e15,
                                                 1e300,
                                                 -1.7e308,
                                                 std::numeric_limits<double>::max(),
                                                 std::numeric_limits<double>::denorm_min(),
                                                 std::numeric_limits<double>::quiet_NaN()};
  switch (in.ConsumeIntegralInRange(0, 3)) {
  case 0:
    return in.PickValueInArray(Odd);
  case 1:
    return in.ConsumeFloatingPointInRange(-200.0, 2000.0);
  default:
    return in.ConsumeFloatingPoint<double>();
  }
}

std::optional<double> MaybeNumber(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 3) == 0)
    return std::nullopt;
  return Number(in);
}

// The history's answer to |query|, its shape as the store gives it or
// (sometimes) short of series or values.
void CheckHistoryJson(const processing::HistoryQuery& query, FuzzedDataProvider& in) {
  processing::HistoryResult result;
  result.step = in.ConsumeIntegralInRange<std::int64_t>(1, 86400);
  const std::size_t buckets = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  std::int64_t t = in.ConsumeIntegralInRange<std::int64_t>(-86400, 253402300799);
  for (std::size_t i = 0; i < buckets; ++i, t += result.step)
    result.time.push_back(t);
  const bool ragged = in.ConsumeIntegralInRange(0, 7) == 0;
  const std::size_t series = ragged ? in.ConsumeIntegralInRange<std::size_t>(0, query.names.size()) : query.names.size();
  for (std::size_t k = 0; k < series; ++k) {
    processing::HistorySeries s;
    s.name = query.names[k];
    const std::size_t n = ragged ? in.ConsumeIntegralInRange<std::size_t>(0, buckets) : buckets;
    for (std::size_t i = 0; i < n; ++i) {
      s.value.push_back(MaybeNumber(in));
      if (query.band) {
        s.min.push_back(MaybeNumber(in));
        s.max.push_back(MaybeNumber(in));
      }
    }
    result.series.push_back(std::move(s));
  }
  CheckDocument(web::HistoryJson(query, result), "the history JSON is not valid JSON");
}

void CheckHistoryQuery(FuzzedDataProvider& in) {
  // A clock somewhere between 1970 and the year 9999.
  const std::int64_t now = in.ConsumeIntegralInRange<std::int64_t>(0, 253402300799);
  const bool csv = in.ConsumeBool();
  const std::string query = in.ConsumeRandomLengthString(600);
  std::string error;
  std::int64_t step = -1;
  const std::optional<processing::HistoryQuery> q = web::ParseHistoryQuery(query, now, &error, csv ? &step : nullptr);
  if (!q) {
    // A 400: its text says what was wrong.
    if (error.empty())
      Fail("no query and no error", query);
    static constexpr std::array<std::string_view, 10> Says = {
        "from", "to", "names", "points", "station", "band", "step", "is not a parameter", "given twice",
        "percent escape"};
    if (std::none_of(Says.begin(), Says.end(), [&](std::string_view w) { return error.find(w) != std::string::npos; }))
      Fail("an error that names neither a parameter nor the fault", error);
    CheckDocument(web::ErrorJson(error), "the error JSON is not valid JSON");
    return;
  }
  // A 200: a question the store can answer.
  if (q->from > q->to)
    Fail("a query that ends before it starts", query);
  if (q->points < 1 || q->points > web::MaxPoints)
    Fail("a query for too few or too many points", query);
  if (q->names.empty())
    Fail("a query for no reading", query);
  for (std::size_t k = 0; k < q->names.size(); ++k) {
    if (processing::MetricReadingIndex(q->names[k]) == processing::MetricReadingCount)
      Fail("a query for an unknown reading", query);
    if (std::find(q->names.begin(), q->names.begin() + k, q->names[k]) != q->names.begin() + k)
      Fail("a query for a reading twice", query);
  }
  // Empty names the station that sends no ID, as the store keeps it.
  if (q->station && q->station->size() > 256)
    Fail("a query for an overlong station", query);
  if (csv && step != 0 && step != 300 && step != 3600 && step != 86400)
    Fail("a download with a step the export does not have", query);
  if (!error.empty())
    Fail("a query and an error", query);
  CheckHistoryJson(*q, in);
}

void CheckQualityQuery(FuzzedDataProvider& in) {
  const std::int64_t now = in.ConsumeIntegralInRange<std::int64_t>(0, 253402300799);
  const std::string query = in.ConsumeRandomLengthString(400);
  std::string error;
  const std::optional<web::QualityQuery> q = web::ParseQualityQuery(query, now, &error);
  if (!q) {
    if (error.empty())
      Fail("no quality query and no error", query);
    static constexpr std::array<std::string_view, 6> Says = {"from", "to", "station", "is not a parameter",
                                                            "given twice", "percent escape"};
    if (std::none_of(Says.begin(), Says.end(), [&](std::string_view w) { return error.find(w) != std::string::npos; }))
      Fail("a quality error that names neither a parameter nor the fault", error);
    CheckDocument(web::ErrorJson(error), "the quality error JSON is not valid JSON");
    return;
  }
  if (q->from > q->to)
    Fail("a quality query that ends before it starts", query);
  if (q->station && q->station->size() > 256)
    Fail("a quality query for an overlong station", query);
  if (!error.empty())
    Fail("a quality query and an error", query);
  // What the store could answer it with: any station's bytes, any number.
  std::vector<processing::LeftOutReading> entries(in.ConsumeIntegralInRange<std::size_t>(0, 12));
  for (processing::LeftOutReading& e : entries) {
    e.time = in.ConsumeIntegralInRange<std::int64_t>(q->from, std::max(q->from, q->to - 1));
    e.station = q->station && in.ConsumeBool() ? *q->station : in.ConsumeRandomLengthString(80);
    e.reading = in.ConsumeIntegralInRange<std::size_t>(0, processing::MetricReadingCount);
    e.value = Number(in);
    e.reason = in.ConsumeBool() ? processing::LeftOutReason::Range : processing::LeftOutReason::Step;
  }
  const std::string json = web::QualityJson(entries, in.ConsumeBool());
  CheckDocument(json, "the quality JSON is not valid JSON");
  if (json.rfind("{\"left_out\":[", 0) != 0)
    Fail("the quality JSON does not start with its list", json);
}

// A station's text parameter: bytes as they came off the wire (read as
// Latin-1), percent escapes, or now and then characters no request holds.
std::wstring StationValue(FuzzedDataProvider& in) {
  const std::string bytes = in.ConsumeRandomLengthString(120);
  std::wstring value;
  const bool wide = in.ConsumeIntegralInRange(0, 7) == 0;
  for (const char c : bytes)
    value.push_back(wide && static_cast<unsigned char>(c) > 0xF0 ? static_cast<wchar_t>(0x100 + (c & 0x0F) * 0x1111)
                                                                  : static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return value;
}

void CheckCurrentJson(FuzzedDataProvider& in) {
  static constexpr std::array<const wchar_t*, 17> Names = {
      L"ID",          L"softwaretype", L"model",     L"dateutc",      L"tempf",    L"humidity",
      L"baromin",     L"windspeedmph", L"windgustmph", L"winddir",    L"dailyrainin", L"rainin",
      L"dewptf",      L"solarradiation", L"UV",      L"stationtype", L"PASSKEY"};
  processing::RawReadings readings;
  const int count = in.ConsumeIntegralInRange(0, 20);
  for (int i = 0; i < count; ++i) {
    std::wstring name;
    if (in.ConsumeIntegralInRange(0, 5) == 0)
      for (const char c : in.ConsumeRandomLengthString(12))
        name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    else
      name = in.PickValueInArray(Names);
    readings[name] = StationValue(in);
  }
  const std::int64_t receivedAt = in.ConsumeIntegralInRange<std::int64_t>(0, 253402300799);
  const std::int64_t now = receivedAt + in.ConsumeIntegralInRange<std::int64_t>(-3600, 86400 * 400);
  processing::MetricValues values = processing::MetricReadingValues(readings);
  // Now and then values no conversion gives, to reach the number writer's edges.
  if (in.ConsumeIntegralInRange(0, 3) == 0)
    for (std::optional<double>& v : values)
      v = MaybeNumber(in);
  std::optional<web::LatestUpload> latest;
  if (in.ConsumeIntegralInRange(0, 15) != 0) {
    latest.emplace();
    // The [Ecowitt] StationId setting: whatever the user typed.
    const std::wstring ecowittStationId = in.ConsumeBool() ? StationValue(in) : std::wstring();
    web::FillLatestUpload(*latest, readings, receivedAt, values, ecowittStationId);
  }
  CheckDocument(web::CurrentJson(latest, now), "the current JSON is not valid JSON");
  // The station list and the table of readings carry texts from stations
  // and from the settings' labels: JSON whatever they hold.
  std::vector<std::pair<std::string, std::int64_t>> stations;
  if (latest)
    stations.emplace_back(latest->station, receivedAt);
  stations.emplace_back(in.ConsumeRandomLengthString(80), in.ConsumeIntegralInRange<std::int64_t>(0, 253402300799));
  CheckDocument(web::StationsJson(stations, now), "the stations JSON is not valid JSON");
  if (in.ConsumeIntegralInRange(0, 15) == 0)
    CheckDocument(web::ReadingsJson({{"temperature_1", in.ConsumeRandomLengthString(80)}}),
                  "the readings JSON is not valid JSON");
  const std::optional<std::string> model = web::StationText(readings, L"model");
  if (model) {
    // Text for the page: no control characters, valid UTF-8 when JSON
    // escapes it.
    if (std::any_of(model->begin(), model->end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }))
      Fail("a station text with a control character", *model);
    CheckDocument("\"" + web::JsonText(*model) + "\"", "a station text is not valid in a JSON string");
  }
}

using processing::HttpRequestTaken;

// The server's loop over one connection: it reads no more than
// maxHeadBytes + 4 ahead, takes requests while it can and waits for more
// bytes when a head is not whole; the bytes arrive in |pieceSizes| (the
// rest at the end). Every request is answered at once. Gives each request
// taken, then the refusal or the end that stops it.
std::vector<HttpRequestTaken> Serve(std::string_view bytes, const std::vector<std::size_t>& pieceSizes,
                                    std::size_t maxHead) {
  std::vector<HttpRequestTaken> taken;
  std::string buffer;
  std::size_t arrived = 0;
  std::size_t read = 0;
  for (std::size_t piece = 0; piece <= pieceSizes.size(); ++piece) {
    arrived = piece < pieceSizes.size() ? std::min(bytes.size(), arrived + pieceSizes[piece]) : bytes.size();
    for (;;) {
      const std::size_t room = maxHead + 4;
      const std::size_t n = std::min(arrived - read, room - std::min(room, buffer.size()));
      buffer.append(bytes.substr(read, n));
      read += n;
      HttpRequestTaken t = processing::TakeHttpRequest(buffer, maxHead);
      if (t.outcome == HttpRequestTaken::Outcome::NeedMore) {
        if (read == arrived)
          break;
        continue;
      }
      taken.push_back(std::move(t));
      if (taken.back().outcome == HttpRequestTaken::Outcome::Refused || taken.back().closeAfter)
        return taken;
    }
  }
  return taken;
}

bool HasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void CheckTaken(const HttpRequestTaken& t, std::string_view bytes, std::size_t maxHead) {
  if (t.outcome == HttpRequestTaken::Outcome::Refused) {
    if (t.status != 400 && t.status != 431 && t.status != 505)
      Fail("a refused head is answered with a status the server does not document", bytes);
    if (std::string_view(processing::HttpReason(t.status)) == "Unknown")
      Fail("a refusal's status has no reason phrase", bytes);
    return;
  }
  const processing::HttpRequest& r = t.request;
  if (r.method.empty() || r.method.find(' ') != std::string::npos || HasLineEnd(r.method))
    Fail("a request's method is empty or holds a blank or a line end", bytes);
  if (r.path.empty() || r.path[0] != '/' || r.target.find(' ') != std::string::npos || HasLineEnd(r.target))
    Fail("a request's target does not start with '/' or holds a blank or a line end", bytes);
  if (r.target != (r.target.find('?') == std::string::npos ? r.path : r.path + "?" + r.query))
    Fail("a request's path and query are not its target split at the first '?'", bytes);
  std::string written = r.method + " " + r.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : r.headers) {
    if (name.empty() || name.find(':') != std::string::npos || HasLineEnd(name) || HasLineEnd(value))
      Fail("a header field's name is empty or holds a colon, or a field holds a line end", bytes);
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      Fail("a header field's name is not in lower case", bytes);
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t'))
      Fail("a header field's value keeps the blanks around it", bytes);
    written += name + ": " + value + "\r\n";
  }
  written += "\r\n";
  if (written.size() > maxHead)
    return;
  std::string again = written;
  const HttpRequestTaken back = processing::TakeHttpRequest(again, maxHead);
  if (back.outcome != HttpRequestTaken::Outcome::Request || !again.empty() ||
      back.request != t.request)
    Fail("a request written out again does not read back the same", written);
}

void CheckRequestHeads(FuzzedDataProvider& in) {
  // Small limits as well as the real one, so that 431 is met often.
  static constexpr std::array<std::size_t, 4> Limits = {16, 64, 300, 8192};
  const std::size_t maxHead = Limits[in.ConsumeIntegralInRange<std::size_t>(0, Limits.size() - 1)];
  std::vector<std::size_t> pieceSizes(in.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (std::size_t& p : pieceSizes)
    p = in.ConsumeIntegralInRange<std::size_t>(0, 400);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const std::vector<HttpRequestTaken> whole = Serve(bytes, {}, maxHead);
  if (Serve(bytes, pieceSizes, maxHead) != whole)
    Fail("a connection's requests differ when its bytes come in pieces", bytes);
  for (const HttpRequestTaken& t : whole)
    CheckTaken(t, bytes, maxHead);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 4)) {
  case 0:
    CheckHistoryQuery(in);
    break;
  case 4:
    CheckQualityQuery(in);
    break;
  case 1:
    CheckCurrentJson(in);
    break;
  case 2:
    CheckRequestHeads(in);
    break;
  default: {
    // Whatever text an error carries, its document is JSON.
    const std::string text = in.ConsumeRandomLengthString(400);
    CheckDocument(web::ErrorJson(text), "the error JSON is not valid JSON");
    break;
  }
  }
  return 0;
}
