#include "app/HistoryCommands.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outbound/HistoryStore.h"
#include "app/StartSettings.h"
#include "processing/ClimateRecords.h"
#include "processing/InfluxWrite.h"
#include "processing/LogImport.h"
#include "processing/MqttPayloads.h"
#include "processing/TextCodec.h"

namespace {

constexpr std::size_t ChunkBytes = 256 * 1024;
constexpr std::size_t BatchRows = 1000;
// The import waits this long for a receiver that is writing the same store.
constexpr int ImportBusyMs = 5000;

void Line(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

int Usage(const std::string& problem) {
  Line(stderr, "vantrel: " + problem + " (see vantrel --help)");
  return 2;
}

std::string Value(const platform::CommandLineResult& c, const wchar_t* name) {
  auto it = c.values.find(name);
  return it == c.values.end() ? std::string() : processing::WideToUtf8(it->second);
}

std::string StorePath(const platform::CommandLineResult& c) {
  return c.HasValue(L"store") ? Value(c, L"store") : outbound::HistoryStorePath();
}

// "[##########----------]  50 %" on a terminal, rewritten in place; one
// line per tenth elsewhere (a service's journal, a file).
class Progress {
public:
  Progress(std::uintmax_t total, bool terminal) : total_(total), terminal_(terminal) {}
  void At(std::uintmax_t done) {
    if (total_ == 0)
      return;
    const int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
    if (terminal_) {
      if (percent == shown_)
        return;
      shown_ = percent;
      std::string bar(static_cast<std::size_t>(percent / 5), '#');
      bar.resize(20, '-');
      std::fprintf(stderr, "\r[%s] %3d %%", bar.c_str(), percent);
      std::fflush(stderr);
    } else if (percent / 10 > shown_ / 10 || shown_ < 0) {
      shown_ = percent / 10 * 10;
      if (shown_ > 0)
        Line(stderr, "import: " + std::to_string(shown_) + " %");
    }
  }
  void End() {
    if (terminal_ && shown_ >= 0)
      std::fputc('\n', stderr);
  }

private:
  std::uintmax_t total_;
  bool terminal_;
  int shown_ = -1;
};

int ImportLog(const platform::CommandLineResult& c) {
  const std::string file = Value(c, L"import-log");
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec))
    return Line(stderr, "vantrel: cannot read " + file + ": it is a folder"), 1;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code why(errno, std::generic_category());
    Line(stderr, "vantrel: cannot read " + file + ": " + why.message());
    return 1;
  }
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  const std::string path = StorePath(c);
  std::string error, notice;
  std::unique_ptr<outbound::HistoryStore> store = outbound::HistoryStore::Open(path, error, &notice, ImportBusyMs);
  if (!notice.empty())
    Line(stderr, notice);
  if (!store) {
    Line(stderr, "vantrel: cannot open the history " + path + ": " + error);
    return 1;
  }

  // An upload in Ecowitt form is kept under the station the receiver names
  // it by, which the [Ecowitt] StationId setting decides.
  processing::LogReader reader(ReadStartSettings().ecowitt.stationId);
  std::vector<processing::LoggedUpload> uploads;
  std::vector<processing::HistoryRow> batch;
  std::size_t read = 0, added = 0, already = 0, unreadable = 0;
  bool failed = false;
  auto take = [&](bool last) {
    for (processing::LoggedUpload& u : uploads) {
      ++read;
      if (u.readable)
        batch.push_back(std::move(u.row));
      else
        ++unreadable;
    }
    uploads.clear();
    if (!failed && (batch.size() >= BatchRows || (last && !batch.empty()))) {
      if (!store->AddNew(batch, added, already, error)) {
        Line(stderr, "vantrel: cannot write the history " + path + ": " + error);
        failed = true;
      }
      batch.clear();
    }
  };

  Progress progress(size, platform::StandardErrorIsTerminal());
  std::vector<char> chunk(ChunkBytes);
  std::uintmax_t done = 0;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0)
      break;
    reader.Feed(std::string_view(chunk.data(), got), uploads);
    take(false);
    done += got;
    progress.At(done);
    if (failed)
      break;
  }
  if (in.bad() && !failed) {
    Line(stderr, "vantrel: reading " + file + " stopped: input/output error");
    failed = true;
  }
  reader.Finish(uploads);
  take(true);
  progress.End();

  // Fold what came in, so that wide queries see it at once; what is past
  // the receiver's KeepDays its own upkeep removes.
  bool more = !failed;
  while (more) {
    if (!store->Upkeep(0, 36500, 5000, more, error)) {
      Line(stderr, "vantrel: cannot fold the imported uploads in " + path + ": " + error);
      break;
    }
  }
  Line(stdout, "read " + std::to_string(read) + ", added " + std::to_string(added) + ", already there " +
                   std::to_string(already) + ", unreadable " + std::to_string(unreadable));
  return failed ? 1 : 0;
}

int ExportHistory(const platform::CommandLineResult& c) {
  outbound::HistoryExport options;
  for (const wchar_t* name : {L"from", L"to"}) {
    if (!c.HasValue(name))
      continue;
    const std::string text = Value(c, name);
    const std::optional<std::int64_t> t = processing::ParseIsoTime(text);
    if (!t)
      return Usage("--" + std::string(name == std::wstring(L"from") ? "from" : "to") + " \"" + text +
                   "\" is not an ISO date or date-time such as 2024-01-31 or 2024-01-31T12:00:00Z");
    (name == std::wstring(L"from") ? options.from : options.to) = t;
  }
  if (c.HasValue(L"step")) {
    const std::optional<std::int64_t> step = processing::ParseHistoryStep(Value(c, L"step"));
    if (!step)
      return Usage("--step \"" + Value(c, L"step") + "\" is not one of raw, 5m, 1h, 1d");
    options.step = *step;
  }
  if (c.HasValue(L"station"))
    options.station = Value(c, L"station");
  const std::string format = c.HasValue(L"format") ? Value(c, L"format") : "csv";
  if (format != "csv" && format != "line-protocol")
    return Usage("--format \"" + format + "\" is not one of csv, line-protocol");
  // Line protocol is made from the export's own CSV lines, so both forms
  // always hold the same rows and values.
  std::optional<processing::HistoryCsvToLineProtocol> points;
  if (format == "line-protocol")
    points.emplace();
  const auto write = [&points](std::string_view line) {
    std::string point;
    if (points) {
      point = points->Convert(line);
      line = point;
    }
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  };

  const std::string path = StorePath(c);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // Nothing kept yet: the header alone, and no store made for it.
    write(processing::HistoryCsvHeader());
    return 0;
  }
  std::string error;
  std::unique_ptr<outbound::HistoryStore> store = outbound::HistoryStore::Open(path, error, nullptr, ImportBusyMs);
  if (!store) {
    Line(stderr, "vantrel: cannot open the history " + path + ": " + error);
    return 1;
  }
  const bool ok = store->Export(options, write, error);
  std::fflush(stdout);
  if (!ok) {
    Line(stderr, "vantrel: cannot read the history " + path + ": " + error);
    return 1;
  }
  return 0;
}

// The station of the latest upload, when the command names none.
bool ReportStationId(const platform::CommandLineResult& c, outbound::HistoryStore& store, std::string& station,
                     std::string& error) {
  if (c.HasValue(L"station")) {
    station = Value(c, L"station");
    return true;
  }
  bool found = false;
  if (!store.LatestStation(station, found, error))
    return false;
  if (!found)
    error = "the history holds no upload";
  return found;
}

int Report(const platform::CommandLineResult& c) {
  const std::string text = Value(c, L"report");
  const std::optional<processing::ReportPeriod> period = processing::ParseReportPeriod(text);
  if (!period)
    return Usage("--report \"" + text + "\" is neither a month such as 2026-12 nor a year such as 2026");
  const std::string path = StorePath(c);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    Line(stderr, "vantrel: there is no history at " + path);
    return 1;
  }
  std::string error;
  std::unique_ptr<outbound::HistoryStore> store = outbound::HistoryStore::Open(path, error, nullptr, ImportBusyMs);
  std::string station;
  if (!store || !ReportStationId(c, *store, station, error)) {
    Line(stderr, "vantrel: cannot read the history " + path + ": " + error);
    return 1;
  }
  const processing::StartSettings settings = ReadStartSettings();
  const processing::ClimateOptions climate = processing::ClimateOptionsOf(settings);
  const processing::ClimateCalendar calendar(climate.dayStart);
  std::string out;
  const bool ok = processing::ClimateReportText(
      [&](std::int64_t from, std::int64_t to, const std::function<void(const processing::ClimateRow&)>& each,
          std::string& e) { return store->ClimateRows(station, from, to, each, e); },
      calendar, climate.report, climate.station, *period, out, error);
  if (!ok) {
    Line(stderr, "vantrel: cannot read the history " + path + ": " + error);
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

} // namespace

bool IsHistoryCommand(const platform::CommandLineResult& c) {
  if (c.IsSet(L"export-history"))
    return true;
  for (const platform::CommandLineOption& o : HistoryOptions)
    if (c.HasValue(o.name))
      return true;
  return false;
}

int RunHistoryCommand(const platform::CommandLineResult& c) {
  const bool exporting = c.IsSet(L"export-history");
  const bool importing = c.HasValue(L"import-log");
  const bool reporting = c.HasValue(L"report");
  if (reporting) {
    if (exporting || importing)
      return Usage("--report is a command of its own");
    for (const wchar_t* name : {L"from", L"to", L"step", L"format"})
      if (c.HasValue(name))
        return Usage("--" + processing::WideToUtf8(name) + " goes with --export-history, not --report");
    return Report(c);
  }
  if (exporting && importing)
    return Usage("--import-log and --export-history are two separate commands");
  if (!exporting && !importing)
    return Usage("--from, --to, --step, --format, --station and --store go with --export-history or --import-log");
  if (importing) {
    for (const wchar_t* name : {L"from", L"to", L"step", L"station", L"format"})
      if (c.HasValue(name))
        return Usage("--" + processing::WideToUtf8(name) + " goes with --export-history, not --import-log");
    return ImportLog(c);
  }
  return ExportHistory(c);
}
