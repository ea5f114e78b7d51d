// The page's API: what an /api/history request may ask, and the JSON the
// page answers. Checked:
// - a query string either gives a query the store can run (from not after
//   to, 1 to 5000 points, only known reading names, none twice, a step of
//   raw, 5m, 1h or 1d) or no query and an error that says which parameter
//   is wrong or what is wrong with the string: a 200 or a 400, never
//   anything in between;
// - every document written (the current upload built from a station's own
//   readings, a history result, an error naming what the request sent) is
//   strict JSON, valid UTF-8 included, and holds no '<', '>' or '&' byte,
//   so that no station's text or request's bytes reach the page as markup.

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
#include "processing/MetricReadings.h"
#include "web/ApiJson.h"
#include "web/ApiRequests.h"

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
  if (q->station && (q->station->empty() || q->station->size() > 256))
    Fail("a query for an empty or overlong station", query);
  if (csv && step != 0 && step != 300 && step != 3600 && step != 86400)
    Fail("a download with a step the export does not have", query);
  if (!error.empty())
    Fail("a query and an error", query);
  CheckHistoryJson(*q, in);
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
  static constexpr std::array<const wchar_t*, 16> Names = {
      L"ID",          L"softwaretype", L"model",     L"dateutc",      L"tempf",    L"humidity",
      L"baromin",     L"windspeedmph", L"windgustmph", L"winddir",    L"dailyrainin", L"rainin",
      L"dewptf",      L"solarradiation", L"UV",      L"stationtype"};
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
    web::FillLatestUpload(*latest, readings, receivedAt, values);
  }
  CheckDocument(web::CurrentJson(latest, now), "the current JSON is not valid JSON");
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 2)) {
  case 0:
    CheckHistoryQuery(in);
    break;
  case 1:
    CheckCurrentJson(in);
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
