#pragma once
// The station's listening socket: the configured port or, when that cannot
// be listened on, the first of the next nine that can; then each connection
// a station opens, accepted and handed to whoever takes it.

#include <QObject>

#include <memory>
#include <string>

#include "link/StationConnection.h"

namespace stationlink {

constexpr int PortsTried = 10;

struct ListenOutcome {
  // How far above the configured port the socket listens; PortsTried when
  // none of the ports could be listened on.
  int offset = PortsTried;
  // When nothing listens: the first reason the system gave, else why the
  // ports were refused; empty when no reason is known.
  std::wstring reason;
};

class StationListener : public QObject {
  Q_OBJECT

public:
  StationListener();
  ~StationListener() override;

  // Listens (backlog 1) on |configuredPort| + 0 to 9. The sums are formed
  // in 64 bits, so a port near INT_MAX does not wrap, and a port outside 1
  // to 65535 is never tried. Afterwards, listening or not, the process
  // gives up cap_net_bind_service for good.
  ListenOutcome Listen(int configuredPort);
  bool IsListening() const;
  // The port listened on; 0 when nothing listens.
  int LocalPort() const;
  // No station is accepted any more.
  void Close();

  // The connection of the connectionArrived being reported, for its new
  // owner; null once taken. A connection nobody takes is closed.
  std::unique_ptr<StationConnection> TakeConnection();

signals:
  // A station has connected. The accept may still have failed (the station
  // gave up at once): the connection then holds nothing (IsOpen false).
  void connectionArrived();

private:
  class Socket;
  void Accept();

  std::unique_ptr<Socket> socket_;
  std::unique_ptr<StationConnection> arrived_;
};

} // namespace stationlink
