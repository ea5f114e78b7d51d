#pragma once
// One request as a station sent it, read once for everything that follows:
// the pairs for the parsed list and the readings for the files, the text the
// raw list and the log show, and whether the request may be used at all.
//
// A Weather Underground upload (and any request not in Ecowitt form) is read
// exactly as the query parser always read it. A POST whose body holds pairs
// in Ecowitt form (see EcowittForm.h) takes its pairs from the body; an
// upload in that form, from a body or a query, also gets the Weather
// Underground names of its readings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "processing/QueryParser.h"

namespace processing {

// The most bytes the station link gathers into one request.
inline constexpr std::size_t MaxStationRequestBytes = 16 * 1024;

// The parts of a request text that say where a POST body is.
struct RequestParts {
  bool post = false;              // the method is "POST"
  std::wstring_view head;         // up to and with the empty line; all of the text without one
  std::wstring_view body;         // what follows the head
  std::optional<std::size_t> declaredLength; // its Content-Length, when readable
};
RequestParts SplitRequest(std::wstring_view text);

struct StationUpload {
  // The pairs the station sent as the parsed list shows them (credentials
  // masked), and the readings the files are made from (with the names
  // added for the Ecowitt form).
  ParsedUpload parsed;
  // The request as received, head and body, with the credentials masked:
  // for the raw list and the log.
  std::wstring shownText;
  bool ecowittForm = false;
  // Not empty when the request did not arrive whole, so nothing may be
  // written from it: the line for standard error.
  std::wstring refusal;
};

// |uploadText| is the request up to its first zero byte, one character per
// byte; |requestBytes| is how many bytes the request had, zeros included.
StationUpload ReadStationUpload(std::wstring_view uploadText, std::size_t requestBytes);

} // namespace processing
