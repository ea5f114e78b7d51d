#include "web/ClimatePages.h"

#include <utility>
#include <vector>

#include "processing/ClimateRecords.h"
#include "web/ApiJson.h"
#include "web/ApiRequests.h"

namespace web {

namespace {

constexpr std::string_view RecordsPath = "/api/records";
constexpr std::string_view ReportsPath = "/reports/";
constexpr const char* JsonType = "application/json; charset=utf-8";
constexpr const char* TextType = "text/plain; charset=utf-8";

HttpResponse Failure(int status, std::string_view text) {
  HttpResponse r;
  r.status = status;
  r.contentType = JsonType;
  r.body = ErrorJson(text);
  return r;
}

// The station asked for, else the latest upload's, else the store's most
// recent; false with |result| set when there is none.
bool StationFor(HistorySource& source, const std::optional<std::string>& asked, HttpResponse& result,
                std::string& station) {
  if (asked) {
    station = *asked;
    return true;
  }
  bool found = false;
  std::string error;
  if (!source.LatestStation(station, found, error)) {
    result = Failure(503, "the history cannot be read: " + error);
    return false;
  }
  if (!found) {
    result = Failure(404, "the history holds no upload yet");
    return false;
  }
  return true;
}

processing::ClimateRowSource RowsOf(HistorySource& source, const std::string& station) {
  return [&source, station](std::int64_t from, std::int64_t to,
                            const std::function<void(const processing::ClimateRow&)>& each, std::string& error) {
    return source.ClimateRows(station, from, to, each, error);
  };
}

} // namespace

bool IsClimatePath(std::string_view path) { return path == RecordsPath || path.starts_with(ReportsPath); }

std::optional<ClimateWork> ClimateRequest(const std::string& path, const std::string& query,
                                          std::optional<std::string> latestStation, std::int64_t now,
                                          HttpResponse& failure) {
  std::optional<std::string> station;
  std::string error;
  if (!ParseStationQuery(query, station, &error)) {
    failure = Failure(400, error);
    return std::nullopt;
  }
  if (!station)
    station = std::move(latestStation);
  if (path == RecordsPath) {
    return [station, now](HistorySource& source, HttpResponse& result) {
      std::string id, error, json;
      if (!StationFor(source, station, result, id))
        return;
      const processing::ClimateOptions options = source.Climate();
      if (!processing::ClimateRecordsJson(RowsOf(source, id), processing::ClimateCalendar(options.dayStart), id, now,
                                          json, error, source.RecordsCache())) {
        result = Failure(503, "the history cannot be read: " + error);
        return;
      }
      result.status = 200;
      result.contentType = JsonType;
      result.body = std::move(json);
      result.headers = {{"Cache-Control", "no-store"}};
    };
  }
  const std::string_view name = std::string_view(path).substr(ReportsPath.size());
  if (name.empty()) {
    return [station](HistorySource& source, HttpResponse& result) {
      std::string id, error;
      if (!StationFor(source, station, result, id))
        return;
      std::vector<std::int64_t> hours;
      if (!source.ClimateHours(id, hours, error)) {
        result = Failure(503, "the history cannot be read: " + error);
        return;
      }
      const processing::ClimateCalendar calendar(source.Climate().dayStart);
      result.status = 200;
      result.contentType = TextType;
      result.body = processing::ReportListText(processing::ReportPeriodsOf(hours, calendar));
      result.headers = {{"Cache-Control", "no-store"}};
    };
  }
  std::optional<processing::ReportPeriod> period;
  if (name.ends_with(".txt"))
    period = processing::ParseReportPeriod(name.substr(0, name.size() - 4));
  if (!period) {
    failure = Failure(404, "no such report: the reports are /reports/YYYY-MM.txt and /reports/YYYY.txt, listed at "
                           "/reports/");
    return std::nullopt;
  }
  return [station, period = *period](HistorySource& source, HttpResponse& result) {
    std::string id, error, text;
    if (!StationFor(source, station, result, id))
      return;
    const processing::ClimateOptions options = source.Climate();
    if (!processing::ClimateReportText(RowsOf(source, id), processing::ClimateCalendar(options.dayStart),
                                       options.report, options.station, period, text, error)) {
      result = Failure(503, "the history cannot be read: " + error);
      return;
    }
    result.status = 200;
    result.contentType = TextType;
    result.body = std::move(text);
    result.headers = {{"Cache-Control", "no-store"}};
  };
}

} // namespace web
