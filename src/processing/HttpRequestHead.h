#pragma once
// The requests a browser (or anything else on the network) sends to the
// page's server, taken one at a time from what has arrived on a connection:
// where each head ends, whether it can be served, and what it asks. Only the
// head is read; the server never reads a request's body.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace processing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // as sent, e.g. "/api/history?from=..."
  std::string path;    // target up to the first '?', not decoded
  std::string query;   // after the first '?', not decoded; empty without one
  HttpHeaders headers; // names in lower case, values without the blanks around them

  bool operator==(const HttpRequest&) const = default;
};

struct HttpRequestTaken {
  enum class Outcome {
    NeedMore, // no whole head yet: wait for more bytes
    Request,  // |request| is one to serve
    Refused,  // answer |status| and close the connection
  };
  Outcome outcome = Outcome::NeedMore;
  int status = 0; // with Refused: 400, 431 or 505
  HttpRequest request;
  // With Request: the connection ends after the answer (HTTP/1.0 without
  // keep-alive, "Connection: close", or a body announced that will not be
  // read, so whatever follows it cannot be told apart from a request).
  bool closeAfter = false;

  bool operator==(const HttpRequestTaken&) const = default;
};

// Takes the first request from |buffer|, which holds what arrived on a
// connection and not yet taken; a taken request's head leaves the buffer.
// Blank lines before a request are skipped, as HTTP allows. A head that
// does not end within |maxHeadBytes| is refused with 431, and so is a
// buffer holding more than that without a head's end: the server reads no
// more than maxHeadBytes + 4 bytes ahead, so a head cannot grow without end.
HttpRequestTaken TakeHttpRequest(std::string& buffer, std::size_t maxHeadBytes);

// The reason phrase of a status code the page's server sends ("Not Found");
// "Unknown" for any other.
const char* HttpReason(int status);

} // namespace processing
