#pragma once
// The one socket class of the receiver: the listening socket and each
// station connection are MyEchoSocket objects owned by the dialog.

#include <memory>

#include "link/RequestGatherer.h"
#include "platform/AsyncSocket.h"

class CVantrelDlg;

class MyEchoSocket : public platform::AsyncSocket {
public:
  MyEchoSocket();
  ~MyEchoSocket() override;

  // The dialog that owns this socket; not owned. Set by whoever creates the
  // socket before it can deliver a notification.
  CVantrelDlg* OwnerDialog = nullptr;

  // The bytes of the request this connection is sending, until complete.
  stationlink::RequestGatherer Gathered;

  // Expires when this object is destroyed, so a handler that waited in a
  // nested event loop can tell whether the connection is still there.
  std::weak_ptr<void> Watch() const { return life_; }

  void OnReceive(int errorCode) override;
  void OnSend(int errorCode) override;
  void OnOutOfBandData(int errorCode) override;
  void OnAccept(int errorCode) override;
  void OnConnect(int errorCode) override;
  void OnClose(int errorCode) override;
  void OnDeadline() override;

private:
  std::shared_ptr<void> life_;
};
