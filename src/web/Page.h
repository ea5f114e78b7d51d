#pragma once
// The page on the local network: the weather now and how it went, for a
// phone or a PC, with its JSON API. Configured in the settings section
// [Web] (Port, default 8085, 0 turns it off; Address, blank for every
// address of this PC). Read-only: nothing it serves changes a setting.
//
// Everything here runs on the GUI thread and answers at once, except the
// history, which is read on a worker thread of its own and answered when it
// is ready, so the station's reply never waits for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/HttpServer.h"
#include "platform/WorkerThread.h"
#include "processing/Dictionary.h"
#include "processing/StartSettings.h"
#include "web/ApiJson.h"
#include "web/HistorySource.h"
#include "web/Metrics.h"

namespace web {

inline constexpr int DefaultPort = 8085;

struct PageOptions {
  std::string address; // empty: every address
  int port = DefaultPort;
  int maxConnections = 64;
  int idleMs = 30000;
  // [Ecowitt] StationId: the station of an upload in Ecowitt form.
  std::wstring ecowittStationId;
};

class Page {
public:
  // |history| may be empty: then the history calls answer 503.
  Page(PageOptions options, HistorySourceFactory history);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  bool Listen(std::wstring* error);
  int Port() const;
  int OpenConnections() const;

  // The latest upload, for /api/current. One that carries no reading at all
  // (anything else that reached the station's port) leaves the last one.
  void Upload(const processing::RawReadings& readings, std::int64_t receivedAt);

  // One request; |reply| is called at once or, for the history, later.
  void Handle(const HttpRequest& request, HttpServer::Reply reply);

  // Serves /metrics from |metrics| (web/Metrics.h); without, that path is
  // not found.
  void ServeMetrics(std::shared_ptr<const Metrics> metrics) { metrics_ = std::move(metrics); }

private:
  void History(const std::string& query, bool csv, HttpServer::Reply reply);

  HistorySourceFactory historyFactory_;
  // Worker threads, each with a source (a connection to the store) of its
  // own. A source is made on the GUI thread and used on its worker's thread
  // only; the sources outlive the threads (declared first).
  std::vector<std::unique_ptr<HistorySource>> historySources_;
  bool historyAsked_ = false;
  std::wstring ecowittStationId_;
  std::optional<LatestUpload> latest_;
  std::vector<std::unique_ptr<platform::WorkerThread>> workers_;
  std::shared_ptr<const Metrics> metrics_;
  HttpServer server_;
};

// The headers every answer of the page carries.
const HttpHeaders& PageHeaders();

// Starts the page from [Web], printing one line on standard error:
// "Page: http://<this PC's name>:8085/", or why it cannot listen (then the
// rest of the program runs as before). Null when off or not listening.
std::unique_ptr<Page> StartPage(const processing::WebEntries& settings, const processing::EcowittEntries& ecowitt,
                                HistorySourceFactory history);

} // namespace web
