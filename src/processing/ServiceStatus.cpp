#include "processing/ServiceStatus.h"

#include <cstdio>

#include "processing/JsonText.h"
#include "processing/TextCodec.h"

namespace processing {

namespace {

std::string Quoted(const std::wstring& text) { return "\"" + JsonEscaped(std::string_view(WideToUtf8(text))) + "\""; }

std::string Time(const std::optional<std::int64_t>& t) { return t ? std::to_string(*t) : "null"; }

} // namespace

std::string ServiceStatesJson(const std::vector<ServiceState>& states) {
  std::string json = "{\"services\":[";
  for (std::size_t i = 0; i < states.size(); ++i) {
    const ServiceState& s = states[i];
    if (i > 0)
      json += ',';
    json += "{\"name\":" + Quoted(s.name) + ",\"lastTaken\":" + Time(s.lastTakenAt) +
            ",\"lastFailure\":" + Time(s.lastFailureAt) +
            ",\"failure\":" + (s.lastFailureAt ? Quoted(s.lastFailure) : std::string("null")) +
            ",\"failing\":" + (s.failing ? "true" : "false") + "}";
  }
  return json + "]}";
}

} // namespace processing
