#include "web/Page.h"

#include <utility>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "processing/HistoryRow.h"
#include "processing/MetricReadings.h"
#include "processing/Readings.h"
#include "processing/SettingsTable.h"
#include "processing/TextCodec.h"
#include "web/ApiRequests.h"
#include "web/ClimatePages.h"
#include "web/PageAssets.h"

namespace web {

namespace {

// The page asks for a chart's lines, its band and the daily rain at once:
// a thread for each answers a year's view in the time of its longest call.
constexpr int HistoryThreads = 3;
// With three threads, one query running and three waiting on each make twelve in hand at once.
constexpr int MaxWaitingHistoryQueries = 3; // per thread, besides the one it runs
constexpr const char* JsonType = "application/json; charset=utf-8";

HttpResponse Json(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.contentType = JsonType;
  r.body = std::move(body);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

HttpResponse Error(int status, std::string_view text) { return Json(status, ErrorJson(text)); }

} // namespace

const HttpHeaders& PageHeaders() {
  static const HttpHeaders headers = {
      {"Content-Security-Policy", "default-src 'self'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
  };
  return headers;
}

Page::Page(PageOptions options, HistorySourceFactory history)
    : historyFactory_(std::move(history)), ecowittStationId_(options.ecowittStationId),
      readingsJson_(ReadingsJson(options.labels)),
      server_(
          [&options] {
            HttpServerOptions o;
            o.address = options.address;
            o.port = options.port;
            o.maxConnections = options.maxConnections;
            o.idleMs = options.idleMs;
            o.commonHeaders = PageHeaders();
            return o;
          }(),
          [this](const HttpRequest& request, HttpServer::Reply reply) {
            Handle(request, std::move(reply));
          }) {}

Page::~Page() = default;

bool Page::Listen(std::wstring* error) { return server_.Listen(error); }

int Page::Port() const { return server_.Port(); }

int Page::OpenConnections() const { return server_.OpenConnections(); }

void Page::Upload(const processing::RawReadings& readings, std::int64_t receivedAt) {
  // Cheap enough for every upload: the station's reply has gone already.
  processing::MetricValues values = processing::MetricReadingValues(readings);
  bool any = false;
  for (const std::optional<double>& v : values)
    any = any || v.has_value();
  if (!any)
    return;
  const std::string station = processing::HistoryStationId(readings, ecowittStationId_);
  std::size_t slot = 0;
  while (slot < latest_.size() && latest_[slot].station != station)
    ++slot;
  if (slot == latest_.size()) {
    if (latest_.size() < MaxStationsKept) {
      latest_.emplace_back();
    } else {
      slot = 0;
      for (std::size_t i = 1; i < latest_.size(); ++i)
        if (latest_[i].receivedAt < latest_[slot].receivedAt)
          slot = i;
    }
  }
  FillLatestUpload(latest_[slot], readings, receivedAt, values, ecowittStationId_);
  newest_ = slot;
}

std::vector<std::pair<std::string, std::int64_t>> Page::StationsSeen() const {
  std::vector<std::pair<std::string, std::int64_t>> seen;
  for (const LatestUpload& l : latest_)
    seen.emplace_back(l.station, l.receivedAt);
  return seen;
}

void Page::Handle(const HttpRequest& request, HttpServer::Reply reply) {
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse r = Error(405, "only GET and HEAD are served: the page changes nothing");
    r.headers.emplace_back("Allow", "GET, HEAD");
    reply(std::move(r));
    return;
  }
  const std::string& path = request.path;
  if (path == "/metrics" && metrics_) {
    reply(metrics_->Answer(OpenConnections()));
    return;
  }
  if (path == "/api/current") {
    std::string error;
    std::optional<std::string> station;
    if (!ParseStationQuery(request.query, station, &error)) {
      reply(Error(400, error));
      return;
    }
    const LatestUpload* latest = latest_.empty() ? nullptr : &latest_[newest_];
    if (station) {
      latest = nullptr;
      for (const LatestUpload& l : latest_)
        if (l.station == *station)
          latest = &l;
    }
    reply(Json(200, CurrentJson(latest, platform::CurrentTime())));
    return;
  }
  if (path == "/api/readings") {
    std::string error;
    if (!ParseNoQuery(request.query, &error)) {
      reply(Error(400, error));
      return;
    }
    // The same for the whole run; a restart may bring new labels, so the
    // browser asks again rather than keeping it.
    HttpResponse r;
    r.contentType = JsonType;
    r.body = readingsJson_;
    r.headers.emplace_back("Cache-Control", "no-cache");
    reply(std::move(r));
    return;
  }
  if (path == "/api/stations") {
    Stations(request.query, std::move(reply));
    return;
  }
  if (path == "/api/quality") {
    Quality(request.query, std::move(reply));
    return;
  }
  if (path == "/api/services") {
    reply(ServicesAnswer(services_));
    return;
  }
  if (path == "/api/history" || path == "/api/history.csv") {
    History(request.query, path == "/api/history.csv", std::move(reply));
    return;
  }
  if (IsClimatePath(path)) {
    HttpResponse failure;
    const LatestUpload* latest = latest_.empty() ? nullptr : &latest_[newest_];
    std::optional<ClimateWork> work = ClimateRequest(
        path, request.query, latest ? std::optional(latest->station) : std::nullopt, platform::CurrentTime(), failure);
    if (work)
      OnWorker(std::move(*work), std::move(reply));
    else
      reply(std::move(failure));
    return;
  }
  for (const PageAsset& asset : PageAssets()) {
    if (asset.path == path) {
      HttpResponse r;
      r.contentType = std::string(asset.contentType);
      r.body = std::string(asset.bytes);
      r.headers.emplace_back("Cache-Control", "no-cache");
      reply(std::move(r));
      return;
    }
  }
  reply(Error(404, "no such page: the page is at / and its data under /api/current, /api/stations, /api/readings, "
                  "/api/history and /api/quality"));
}

void Page::History(const std::string& query, bool csv, HttpServer::Reply reply) {
  std::string error;
  std::int64_t step = 0;
  std::optional<processing::HistoryQuery> q =
      ParseHistoryQuery(query, platform::CurrentTime(), &error, csv ? &step : nullptr);
  if (!q) {
    reply(Error(400, error));
    return;
  }
  OnWorker(
      [q = *q, csv, step](HistorySource& source, HttpResponse& result) {
        std::string error;
        if (csv) {
          std::string text;
          if (!source.Csv(q, step, text, error)) {
            result = Error(503, "the history cannot be read: " + error);
            return;
          }
          result.status = 200;
          result.contentType = "text/csv; charset=utf-8";
          result.body = std::move(text);
          result.headers = {{"Cache-Control", "no-store"},
                            {"Content-Disposition", "attachment; filename=\"vantrel-history.csv\""}};
          return;
        }
        processing::HistoryResult answer;
        if (!source.Query(q, answer, error))
          result = Error(503, "the history cannot be read: " + error);
        else
          result = Json(200, HistoryJson(q, answer));
      },
      std::move(reply));
}

void Page::Stations(const std::string& query, HttpServer::Reply reply) {
  std::string error;
  if (!ParseNoQuery(query, &error)) {
    reply(Error(400, error));
    return;
  }
  // The store's stations, and those whose uploads it has not taken yet
  // (or does not keep: the history may be off).
  auto stations = std::make_shared<std::vector<std::pair<std::string, std::int64_t>>>(StationsSeen());
  const std::int64_t now = platform::CurrentTime();
  if (!historyFactory_) {
    reply(Json(200, StationsJson(*stations, now)));
    return;
  }
  OnWorker(
      [stations, now](HistorySource& source, HttpResponse& result) {
        std::vector<std::pair<std::string, std::int64_t>> stored;
        std::string error;
        if (!source.Stations(stored, error)) {
          result = Error(503, "the history cannot be read: " + error);
          return;
        }
        stations->insert(stations->end(), stored.begin(), stored.end());
        result = Json(200, StationsJson(*stations, now));
      },
      std::move(reply));
}

void Page::OnWorker(std::function<void(HistorySource&, HttpResponse&)> work, HttpServer::Reply reply) {
  if (!historyFactory_) {
    reply(Error(503, "no history is kept"));
    return;
  }
  if (!historyAsked_) {
    // On the GUI thread: what the sources need to know of the receiver
    // (where its store is) is settled by now.
    // The threads too: a receiver whose page is never asked for the
    // history starts none.
    historyAsked_ = true;
    for (int i = 0; i < HistoryThreads; ++i) {
      std::unique_ptr<HistorySource> source = historyFactory_();
      if (!source)
        break;
      historySources_.push_back(std::move(source));
      workers_.push_back(std::make_unique<platform::WorkerThread>(MaxWaitingHistoryQueries));
    }
  }
  if (workers_.size() != static_cast<std::size_t>(HistoryThreads)) {
    reply(Error(503, "no history is kept"));
    return;
  }
  // The least busy thread; ties go to the first.
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < workers_.size(); ++i)
    if (workers_[i]->Busy() < workers_[chosen]->Busy())
      chosen = i;
  HistorySource* source = historySources_[chosen].get();
  auto result = std::make_shared<HttpResponse>();
  // On the worker thread, the only one that uses the source.
  auto job = [source, work = std::move(work), result] { work(*source, *result); };
  auto done = [result, reply] { reply(std::move(*result)); };
  if (!workers_[chosen]->Post(std::move(job), std::move(done))) {
    // A page left open in several tabs can outrun three threads for a
    // moment; the header tells its script (and any other polite client)
    // that asking again shortly is the remedy, not a fault to show.
    HttpResponse busy = Error(503, "too many history queries at once; ask again in a moment");
    busy.headers.emplace_back("Retry-After", "1");
    reply(std::move(busy));
  }
}

ReadingLabels LabelsOf(const std::vector<std::pair<std::string, std::wstring>>& entries) {
  ReadingLabels labels;
  for (const auto& entry : entries) {
    std::wstring_view text = entry.second;
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t'))
      text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t'))
      text.remove_suffix(1);
    if (!text.empty())
      labels.emplace_back(entry.first, processing::WideToUtf8(text.substr(0, 64)));
  }
  return labels;
}

std::unique_ptr<Page> StartPage(const processing::WebEntries& settings, const processing::EcowittEntries& ecowitt,
                                HistorySourceFactory history) {
  const processing::Setting& portRow = processing::settings::WebPort;
  PageOptions options;
  options.port = settings.port;
  options.ecowittStationId = ecowitt.stationId;
  options.labels = LabelsOf(settings.labels);
  std::wstring address = settings.address;
  while (!address.empty() && (address.back() == L' ' || address.back() == L'\t'))
    address.pop_back();
  while (!address.empty() && (address.front() == L' ' || address.front() == L'\t'))
    address.erase(0, 1);
  if (options.port == 0)
    return nullptr;
  if (options.port < portRow.lowest || options.port > portRow.highest) {
    platform::PrintError(L"Page: " + std::wstring(portRow.key) + L" " + std::to_wstring(options.port) + L" in [" +
                         std::wstring(portRow.section) + L"] is not a TCP port (1 to " +
                         std::to_wstring(portRow.highest) + L", or 0 for no page); the page is off");
    return nullptr;
  }
  for (wchar_t c : address)
    options.address.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  auto page = std::make_unique<Page>(options, std::move(history));
  std::wstring error;
  if (!page->Listen(&error)) {
    std::wstring where = address.empty() ? std::wstring() : L" of " + address;
    platform::PrintError(L"Page: cannot listen on port " + std::to_wstring(options.port) + where + L": " + error +
                         L"; the page is off");
    return nullptr;
  }
  // Blank: every address, so the name others reach this PC by. A chosen
  // address is the only one that works, so that one.
  std::string host = options.address.empty() ? LocalHostName() : options.address;
  if (host.find(':') != std::string::npos)
    host = "[" + host + "]";
  platform::PrintError(L"Page: http://" + processing::Utf8ToWide(host) + L":" + std::to_wstring(page->Port()) + L"/");
  return page;
}

} // namespace web
