#pragma once
// GET /metrics on the page's port: the readings of each station's latest
// upload and Vantrel's own health in Prometheus' text exposition format
// (0.0.4), for a Prometheus that scrapes it. [Web] Metrics=0 leaves the
// path unserved.
//
// Everything it answers is in memory: the latest values and the counters
// kept here, the failure counts (platform/FailureCounts.h) and /proc. A
// scrape never waits on the history store or on anything else.
//
// Each reading is one gauge in its base unit (processing/PrometheusNames.h)
// with the station as its label. A reading the latest upload lacks has no
// sample at all, never a 0; a station silent for [Mqtt] ExpireAfter seconds
// loses its readings' samples (as its MQTT state expires) but keeps its
// vantrel_last_upload_timestamp_seconds and its upload counts.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/FailureCounts.h"
#include "platform/ProcessStats.h"
#include "processing/Dictionary.h"
#include "processing/QualityCheck.h"
#include "processing/Readings.h"
#include "web/HttpServer.h"

namespace web {

struct MetricsOptions {
  // A station silent this long loses its readings' samples; 0: never.
  int expireAfterSeconds = 600;
  // [Ecowitt] StationId: the station of an upload in Ecowitt form.
  std::wstring ecowittStationId;
};

class Metrics {
public:
  explicit Metrics(MetricsOptions options);

  // One upload, after the station's reply. |hasQuery|: it came with a query
  // (a GET), which tells Ambient's form from Ecowitt's. |leftOut|: what the
  // quality checks left out of |readings|, counted by reading and reason.
  void Upload(const processing::RawReadings& readings, bool hasQuery, std::size_t requestBytes, std::int64_t receivedAt,
              const std::vector<processing::LeftOutReading>& leftOut = {});

  // The exposition at |now| (seconds since 1970 UTC).
  std::string Text(std::int64_t now, int pageConnections, const platform::ProcessFigures& process,
                   const platform::FailureCounts& failures) const;
  // The answer to GET /metrics, with the clock, /proc and the failure
  // counts read now.
  HttpResponse Answer(int pageConnections) const;

  // Stations kept; a new one beyond takes the place of the one heard from
  // longest ago, so a sender inventing IDs cannot grow this without bound.
  static constexpr std::size_t MaxStations = 32;

private:
  struct Station {
    std::string id;
    std::int64_t lastUpload = 0;
    bool heard = false; // an upload with a reading came
    processing::ReadingValues values{};
    std::map<std::string, std::uint64_t> uploads; // by protocol
  };
  Station& StationNamed(const std::string& id);

  MetricsOptions options_;
  std::vector<Station> stations_;
  std::uint64_t uploadBytes_ = 0;
  std::map<std::pair<std::string, std::string>, std::uint64_t> rejections_;
};

} // namespace web
