#pragma once
// One outgoing request over a connection of its own: connects to host:port
// (TLS when asked, the certificate verified against the system's
// authorities and the host name), writes the request's bytes exactly as
// given, and hands on what the server sends until it closes. The bytes are
// framed by the caller; nothing here rewrites a request line.
//
// Handlers are called from the event loop on the GUI thread, never from
// Send itself. Exactly one of Closed and Failed ends a request; nothing is
// called after that, nor after the object is destroyed. A handler may
// destroy the client it was called on.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class HttpClient {
public:
  struct Handlers {
    std::function<void(std::string_view bytes)> received;
    // The server closed the connection after everything it sent was handed on.
    std::function<void()> closed;
    // The name was not found, the connection was refused or broke, or the
    // certificate did not verify; |reason| is a short text for a message.
    std::function<void(const std::wstring& reason)> failed;
  };

  explicit HttpClient(Handlers handlers);
  ~HttpClient(); // drops the connection at once
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // At most once per object.
  void Send(const std::string& host, int port, bool tls, std::string request);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Tests: trust the PEM certificate(s) in |pem| as authorities for the TLS
// connections of this process, besides the system's. Verification itself is
// never switched off. Returns false when |pem| holds no certificate.
bool TrustCertificatesForTesting(const std::string& pem);

} // namespace platform
