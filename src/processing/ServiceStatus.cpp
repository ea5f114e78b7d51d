#include "processing/ServiceStatus.h"

#include <cstdio>

#include "processing/TextCodec.h"

namespace processing {

namespace {

std::string Quoted(const std::wstring& text) {
  std::string out = "\"";
  for (char c : WideToUtf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", u);
      out += b;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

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
