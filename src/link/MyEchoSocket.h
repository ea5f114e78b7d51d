#pragma once
// The one socket class of the receiver: the listening socket and each
// station connection are MyEchoSocket objects. A station connection gathers
// the bytes its station sends into requests and reports each one to its
// owner (StationEvents), which answers it with SendReply.

#include <memory>
#include <optional>
#include <string>

#include "link/StationEvents.h"
#include "platform/AsyncSocket.h"
#include "processing/RequestGatherer.h"

class QTimer;

class MyEchoSocket : public platform::AsyncSocket {
public:
  MyEchoSocket();
  ~MyEchoSocket() override;

  // Whom the notifications are reported to; not owned, and it must outlive
  // the socket. Set by whoever creates the socket before it can deliver a
  // notification; connections accepted on a listening socket get its owner.
  stationlink::StationEvents* Owner = nullptr;

  // Queues the fixed reply to an upload (all 87 bytes).
  void SendReply();
  // The program is ending: reports what has been gathered now, a request
  // the station has only partly sent as it stands. The owner may delete
  // this object meanwhile.
  void DeliverPendingNow();

  void OnReceive(int errorCode) override;
  void OnAccept(int errorCode) override;
  void OnClose(int errorCode) override;

private:
  // Reads what has arrived (at most one receive buffer) and reports every
  // request it completes.
  void ReceiveRequests();
  // Reports every complete request gathered so far, then with |takeRest|
  // the unfinished rest as one upload; re-arms the idle deadline. The owner
  // may delete this object meanwhile: nothing touches it afterwards.
  void DeliverGathered(bool takeRest);
  // No byte for a while in the middle of a request.
  void OnIdle();

  // The bytes of the request this connection is sending, until complete.
  processing::RequestGatherer gathered_;
  // Runs while a request is unfinished and no handler of this connection
  // is running (DeliverGathered stops it first), so, like the socket's own
  // notifications, it never comes inside one.
  std::unique_ptr<QTimer> idle_;
  // While the idle delivery runs: the notifications held back until its end.
  bool idleRunning_ = false;
  bool receiveHeld_ = false;
  std::optional<int> closeHeld_;
};
