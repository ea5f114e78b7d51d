// The page's /api/quality: its parameters checked at once, the store read on
// the page's worker threads as the history is.

#include "platform/Clock.h"
#include "web/ApiJson.h"
#include "web/Page.h"
#include "web/QualityApi.h"

namespace web {

namespace {

HttpResponse QualityResponse(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.contentType = "application/json; charset=utf-8";
  r.body = std::move(body);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

} // namespace

// Read on the page's worker threads, as the history is.
void Page::Quality(const std::string& query, HttpServer::Reply reply) {
  std::string error;
  const std::optional<QualityQuery> q = ParseQualityQuery(query, platform::CurrentTime(), &error);
  if (!q) {
    reply(QualityResponse(400, ErrorJson(error)));
    return;
  }
  OnWorker(
      [q = *q](HistorySource& source, HttpResponse& result) {
        std::vector<processing::LeftOutReading> entries;
        bool more = false;
        std::string error;
        if (!source.LeftOut(q.from, q.to, q.station, MaxLeftOutEntries, entries, more, error))
          result = QualityResponse(503, ErrorJson("the history cannot be read: " + error));
        else
          result = QualityResponse(200, QualityJson(entries, more));
      },
      std::move(reply));
}

} // namespace web
