#include "web/ServicesApi.h"

namespace web {

HttpResponse ServicesAnswer(const ServiceStatesSource& states) {
  HttpResponse r;
  r.contentType = "application/json; charset=utf-8";
  r.body = processing::ServiceStatesJson(states ? states() : std::vector<processing::ServiceState>());
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

} // namespace web
