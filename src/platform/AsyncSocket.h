#pragma once
// Non-blocking TCP socket with notifications, over Qt's network module.
//
// A listening socket (Create + Listen) reports OnAccept when a connection
// waits; Accept moves it into another AsyncSocket object. A connected socket
// reports OnReceive while received data remains unread (the notification is
// posted again after a handler that left data behind), and OnClose once,
// after the peer has closed its end and everything it sent has been read.
// A peer closing its end is never reported as a receive of 0 bytes.
//
// Notifications arrive from the event loop on the GUI thread, one at a
// time, each with an error code (0 = no error). A handler may delete the
// socket object it was called on; nothing is delivered to a deleted object.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class AsyncSocket {
public:
  AsyncSocket();
  virtual ~AsyncSocket(); // closes the socket if open
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // Prepares an IPv4 stream socket for any local address on |port|.
  // A port outside 1 to 65535 is refused (false): it is never cut to 16 bits
  // and never means "any port".
  bool Create(int port);
  // Binds and listens. Returns false on any failure; ErrorText says why.
  bool Listen(int backlog);
  // The port actually bound (useful after Create(0) in tests), or 0.
  int ListeningPort() const;

  // Accepts one waiting connection into |connection|, which must not hold a
  // socket yet. Returns false when none was waiting.
  bool Accept(AsyncSocket& connection);
  // The local IPv4 address of a connection in dotted-decimal form.
  bool GetSockName(std::wstring& address, unsigned& port) const;

  // Reads at most |length| bytes. Returns the count read (at least 1), or
  // -1 when nothing is waiting or the socket is not connected.
  int Receive(void* buffer, int length);
  // Queues |length| bytes for sending. Returns the count queued or -1.
  int Send(const void* buffer, int length);
  // Releases the socket. Data already queued by Send is still delivered to
  // the peer before the connection is shut. Harmless when not open.
  void Close();
  bool IsOpen() const;

  std::wstring ErrorText() const;

  // Notifications. The defaults do nothing.
  virtual void OnReceive(int errorCode);
  virtual void OnSend(int errorCode);
  virtual void OnOutOfBandData(int errorCode);
  virtual void OnAccept(int errorCode);
  virtual void OnConnect(int errorCode);
  virtual void OnClose(int errorCode);

  // A single-shot timer owned by the socket, for per-connection deadlines
  // such as "no byte for 500 ms". Arming it again restarts it; it is
  // cancelled when the socket is closed or destroyed. Fires OnDeadline.
  void ArmDeadline(int milliseconds);
  void CancelDeadline();
  virtual void OnDeadline();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
