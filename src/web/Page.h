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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/HttpServer.h"
#include "platform/WorkerThread.h"
#include "processing/Dictionary.h"
#include "processing/StartSettings.h"
#include "web/ApiJson.h"
#include "web/HistorySource.h"
#include "web/Metrics.h"
#include "web/ServicesApi.h"

namespace web {

inline constexpr int DefaultPort = 8085;
inline constexpr std::size_t MaxStationsKept = 16;

struct PageOptions {
  std::string address; // empty: every address
  int port = DefaultPort;
  int maxConnections = 64;
  int idleMs = 30000;
  // [Ecowitt] StationId: the station of an upload in Ecowitt form.
  std::wstring ecowittStationId;
  ReadingLabels labels; // the owner's names of readings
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

  // The latest upload of its station, for /api/current and /api/stations.
  // One that carries no reading at all (anything else that reached the
  // station's port) leaves the last one.
  void Upload(const processing::RawReadings& readings, std::int64_t receivedAt);

  // Where GET /api/services takes the weather networks' states from.
  void SetServices(ServiceStatesSource services) { services_ = std::move(services); }

  // One request; |reply| is called at once or, for the history, later.
  void Handle(const HttpRequest& request, HttpServer::Reply reply);

  // Serves /metrics from |metrics| (web/Metrics.h); without, that path is
  // not found.
  void ServeMetrics(std::shared_ptr<const Metrics> metrics) { metrics_ = std::move(metrics); }

private:
  void History(const std::string& query, bool csv, HttpServer::Reply reply);
  void Stations(const std::string& query, HttpServer::Reply reply);
  void Quality(const std::string& query, HttpServer::Reply reply); // PageQuality.cpp
  // Runs |work| on the least busy worker thread and replies with what it
  // made; 503 when there is no history or too much waits already.
  void OnWorker(std::function<void(HistorySource&, HttpResponse&)> work, HttpServer::Reply reply);
  // The stations of the uploads since the start, with their last one.
  std::vector<std::pair<std::string, std::int64_t>> StationsSeen() const;

  HistorySourceFactory historyFactory_;
  // Worker threads, each with a source (a connection to the store) of its
  // own. A source is made on the GUI thread and used on its worker's thread
  // only; the sources outlive the threads (declared first).
  std::vector<std::unique_ptr<HistorySource>> historySources_;
  bool historyAsked_ = false;
  std::wstring ecowittStationId_;
  // The latest upload of each station since the start, at most
  // MaxStationsKept of them: a new one takes the place of the station
  // heard from longest ago.
  std::vector<LatestUpload> latest_;
  std::size_t newest_ = 0; // in latest_, the latest upload of all
  ServiceStatesSource services_;
  std::vector<std::unique_ptr<platform::WorkerThread>> workers_;
  std::shared_ptr<const Metrics> metrics_;
  std::string readingsJson_; // /api/readings: the table and the labels, fixed for the run
  HttpServer server_;
};

// The headers every answer of the page carries.
const HttpHeaders& PageHeaders();

// The owner's names of readings from the settings' [Labels] (reading
// name -> text as stored): blanks around each removed, at most 64
// characters, empty ones left out.
ReadingLabels LabelsOf(const std::vector<std::pair<std::string, std::wstring>>& entries);

// Starts the page from [Web] and [Labels], printing one line on standard error:
// "Page: http://<this PC's name>:8085/", or why it cannot listen (then the
// rest of the program runs as before). Null when off or not listening.
std::unique_ptr<Page> StartPage(const processing::WebEntries& settings, const processing::EcowittEntries& ecowitt,
                                HistorySourceFactory history);

} // namespace web
