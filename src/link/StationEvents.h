#pragma once
// What the station link reports to whoever owns its sockets. The link knows
// its owner only through this interface, so nothing in it depends on the
// window that shows what arrives.
//
// Both calls come from socket notifications on the GUI thread. The owner
// may wait in a nested event loop inside them (a modal message), during
// which further notifications of other sockets are delivered.

#include <memory>
#include <string>

class MyEchoSocket;

namespace stationlink {

class StationEvents {
public:
  virtual ~StationEvents() = default;

  // The listening socket has taken a waiting connection into |connection|,
  // a new socket that reports to the same owner and is handed over to it.
  // |accepted| is false when the accept failed: |connection| then holds no
  // connection. |localAddress| is the connection's local IPv4 address in
  // dotted-decimal form (empty when it could not be read).
  virtual void ConnectionCame(std::unique_ptr<MyEchoSocket> connection, bool accepted,
                              const std::wstring& localAddress) = 0;

  // One upload has been gathered on |connection|: the bytes of one request
  // as they were received (empty for an empty receive). The owner may end
  // and delete |connection| in here.
  virtual void ReceiveUpload(MyEchoSocket& connection, const std::string& request) = 0;
};

} // namespace stationlink
