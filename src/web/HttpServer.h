#pragma once
// A small HTTP/1.1 server for a page on the local network, on the GUI
// thread's event loop beside the station's listener and on the same kind of
// socket.
//
// It guards itself against what a browser on the LAN, or anything else that
// reaches the port, may do: a request head larger than maxHeadBytes gets 431
// and the connection ends; at most maxConnections are open at once and one
// more is answered 503 and closed at once, never queued; a connection that
// has not completed its request head idleMs after it opened (or after its
// last answer) is dropped, however slowly it drips bytes in, and so is one
// whose peer has stopped taking the answer for that long. Request bodies are
// never read: a request that announces one is answered and the connection
// closed.
//
// Requests on one connection are answered in order, one at a time. The
// handler gets a Reply it may call at once or later (after work on another
// thread, say), exactly once. A client that ends its sending side after its
// requests (as `printf ... | nc -N` does) still gets every answer, and the
// connection ends after the last; one whose connection has gone (reset, or
// dropped at a deadline) does not, and a Reply for it does nothing. For HEAD
// the body is left out and its Content-Length kept.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "processing/HttpRequestHead.h"

namespace web {

using processing::HttpHeaders;
using processing::HttpReason;
using processing::HttpRequest;

struct HttpResponse {
  int status = 200;
  std::string contentType; // empty: none sent
  std::string body;
  HttpHeaders headers;     // beyond the server's own and the common ones
};

struct HttpServerOptions {
  std::string address;     // empty: every address of this machine (IPv4 and IPv6)
  int port = 0;            // 0: one the system picks (tests)
  int maxConnections = 64;
  int maxHeadBytes = 8192;
  int idleMs = 30000;
  HttpHeaders commonHeaders; // sent with every answer, the server's own ones included
};

class HttpServer {
public:
  using Reply = std::function<void(HttpResponse)>;
  using Handler = std::function<void(const HttpRequest&, Reply)>;

  HttpServer(HttpServerOptions options, Handler handler);
  ~HttpServer(); // drops every connection at once
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // False with |error| set (e.g. "Address already in use")
  // when the address is not one of this machine's or the port cannot be had.
  bool Listen(std::wstring* error);
  int Port() const; // the port listened on; 0 before Listen succeeded
  int OpenConnections() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// This machine's host name, as a browser on the network would reach it.
std::string LocalHostName();

} // namespace web
