#include "web/Metrics.h"

#include <optional>

#include "platform/Clock.h"
#include "processing/HistoryRow.h"
#include "processing/MetricsText.h"
#include "processing/PrometheusNames.h"

namespace web {

namespace {

using Type = processing::PrometheusText::Type;

// The series of every reading of the table, in its order, made once.
const std::vector<std::optional<processing::PrometheusSeries>>& ReadingSeries() {
  static const std::vector<std::optional<processing::PrometheusSeries>> series = [] {
    std::vector<std::optional<processing::PrometheusSeries>> s;
    for (const processing::Reading& reading : processing::Readings())
      s.push_back(processing::PrometheusSeriesOf(reading));
    return s;
  }();
  return series;
}

void ProcessFamily(processing::PrometheusText& text, const char* name, Type type, const char* help,
                   const std::optional<double>& value) {
  if (!value)
    return;
  text.Family(name, type, help);
  text.Sample(*value);
}

} // namespace

Metrics::Metrics(MetricsOptions options) : options_(std::move(options)) {}

Metrics::Station& Metrics::StationNamed(const std::string& id) {
  for (Station& s : stations_)
    if (s.id == id)
      return s;
  if (stations_.size() < MaxStations) {
    stations_.emplace_back();
  } else {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < stations_.size(); ++i)
      if (stations_[i].lastUpload < stations_[oldest].lastUpload)
        oldest = i;
    stations_.erase(stations_.begin() + static_cast<std::ptrdiff_t>(oldest));
    stations_.emplace_back();
  }
  stations_.back().id = id;
  return stations_.back();
}

void Metrics::Upload(const processing::RawReadings& readings, bool hasQuery, std::size_t requestBytes,
                     std::int64_t receivedAt, const std::vector<processing::LeftOutReading>& leftOut) {
  uploadBytes_ += requestBytes;
  const std::span<const processing::Reading> table = processing::Readings();
  for (const processing::LeftOutReading& entry : leftOut)
    if (entry.reading < table.size())
      ++rejections_[{table[entry.reading].name, std::string(processing::LeftOutReasonName(entry.reason))}];
  Station& station = StationNamed(processing::HistoryStationId(readings, options_.ecowittStationId));
  ++station.uploads[std::string(processing::UploadProtocolName(readings, hasQuery))];
  const processing::ReadingValues values = processing::AllReadingValues(readings);
  bool any = false;
  for (const std::optional<double>& v : values)
    any = any || v.has_value();
  // Anything else that reached the station's port (no reading at all)
  // leaves the readings as they were.
  if (!any)
    return;
  station.values = values;
  station.lastUpload = receivedAt;
  station.heard = true;
}

std::string Metrics::Text(std::int64_t now, int pageConnections, const platform::ProcessFigures& process,
                          const platform::FailureCounts& failures) const {
  processing::PrometheusText text;
  text.Family("vantrel_build_info", Type::Gauge, "The running build of Vantrel, always 1");
  text.Sample({{"version", VANTREL_PROJECT_VERSION}}, 1);

  bool anyHeard = false;
  for (const Station& s : stations_)
    anyHeard = anyHeard || s.heard;
  if (anyHeard) {
    text.Family("vantrel_last_upload_timestamp_seconds", Type::Gauge,
                "When each station's latest upload with readings came, in seconds since 1970 UTC");
    for (const Station& s : stations_)
      if (s.heard)
        text.Sample({{"station", s.id}}, static_cast<double>(s.lastUpload));
  }
  if (!stations_.empty()) {
    text.Family("vantrel_uploads_total", Type::Counter, "Uploads taken since start, by station and protocol");
    for (const Station& s : stations_)
      for (const auto& [protocol, count] : s.uploads)
        text.Sample({{"station", s.id}, {"protocol", protocol}}, static_cast<double>(count));
  }
  text.Family("vantrel_upload_bytes_total", Type::Counter, "Bytes of the stations' requests since start");
  text.Sample(static_cast<double>(uploadBytes_));

  // The readings of the stations heard within ExpireAfter.
  std::vector<const Station*> current;
  for (const Station& s : stations_)
    if (s.heard && (options_.expireAfterSeconds <= 0 || now - s.lastUpload < options_.expireAfterSeconds))
      current.push_back(&s);
  const auto& series = ReadingSeries();
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (!series[i])
      continue;
    bool family = false;
    for (const Station* s : current) {
      if (!s->values[i])
        continue;
      if (!family)
        text.Family(series[i]->name, Type::Gauge, series[i]->help);
      family = true;
      text.Sample({{"station", s->id}}, processing::InBaseUnit(*series[i], *s->values[i]));
    }
  }

  if (!failures.sinks.empty()) {
    text.Family("vantrel_sink_failures_total", Type::Counter,
                "Failed attempts to pass uploads on since start: history, mqtt, influx, each forward target and service");
    for (const auto& [sink, count] : failures.sinks)
      text.Sample({{"sink", sink}}, static_cast<double>(count));
  }
  if (!rejections_.empty()) {
    text.Family("vantrel_quality_rejections_total", Type::Counter,
                "Values the quality checks left out since start, by reading and reason");
    for (const auto& [key, count] : rejections_)
      text.Sample({{"reading", key.first}, {"reason", key.second}}, static_cast<double>(count));
  }
  text.Family("vantrel_file_write_failures_total", Type::Counter,
              "Output files (JSON, CSV, log) that could not be written since start");
  text.Sample(static_cast<double>(failures.fileWrites));
  text.Family("vantrel_page_connections", Type::Gauge, "Connections open to the page's port, this scrape's included");
  text.Sample(pageConnections);

  ProcessFamily(text, "process_resident_memory_bytes", Type::Gauge, "Resident memory size in bytes",
                process.residentBytes);
  ProcessFamily(text, "process_cpu_seconds_total", Type::Counter, "Total user and system CPU time spent in seconds",
                process.cpuSeconds);
  ProcessFamily(text, "process_open_fds", Type::Gauge, "Number of open file descriptors", process.openFiles);
  ProcessFamily(text, "process_start_time_seconds", Type::Gauge,
                "Start time of the process since unix epoch in seconds", process.startTime);
  return text.Text();
}

HttpResponse Metrics::Answer(int pageConnections) const {
  HttpResponse r;
  r.contentType = processing::PrometheusText::ContentType;
  r.body =
      Text(platform::CurrentTime(), pageConnections, platform::ReadProcessFigures(), platform::ReadFailureCounts());
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

} // namespace web
