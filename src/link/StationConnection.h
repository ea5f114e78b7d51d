#pragma once
// One station's connection: it gathers the bytes the station sends into
// requests (processing::RequestGatherer), reports each complete one as
// requestReady, and answers with SendReply. A request the station leaves
// unfinished is reported as it stands once the station goes quiet for a
// while or closes its end.
//
// Reports come from the event loop on the GUI thread, like the socket's
// notifications and never inside one another: while a slot of this
// connection runs (and waits in a message box), the connection's further
// reports wait until it returns. A slot may close or delete the connection;
// nothing is reported after that.

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

#include "processing/RequestGatherer.h"

namespace platform {
class AsyncSocket;
}

namespace stationlink {

class StationListener;

class StationConnection : public QObject {
  Q_OBJECT

public:
  StationConnection();
  ~StationConnection() override; // closes the connection if open

  // Whether it holds a connection (false after a failed accept or Close).
  bool IsOpen() const;
  // The connection's local IPv4 address (the one the station reached) in
  // dotted-decimal form; empty when it cannot be read.
  std::wstring LocalAddress() const;

  // Queues the fixed reply to an upload (all 87 bytes).
  void SendReply();
  // Ends the connection at once; the reply already queued still goes out.
  void Close();
  // The program is ending: reports what has been gathered now, a request
  // the station has only partly sent as it stands.
  void TakeUnfinishedRequest();
  // Expires when this object is destroyed, for a caller that waited.
  std::weak_ptr<const void> Watch() const;

signals:
  // One request as its bytes were received.
  void requestReady(const std::string& request);
  // The station has closed its end, and everything it sent has been
  // reported. The connection stays open for a reply until its owner ends it.
  void finished();

private:
  friend class StationListener;
  class Socket;

  // Takes the connection waiting on |listening| into this object.
  bool AcceptFrom(platform::AsyncSocket& listening);

  void Received();
  void StationClosed(bool orderly);
  void Idle();
  // Reports every complete request gathered so far, then with |takeRest|
  // the unfinished rest as one request; re-arms the idle deadline.
  void Report(bool takeRest);

  std::unique_ptr<Socket> socket_;
  processing::RequestGatherer gathered_;
  // Runs while a request is unfinished; it fires as one of the socket's
  // notifications (RunAsNotification), so the socket's rules of turn hold
  // for it too.
  QTimer idle_;
};

} // namespace stationlink
