#pragma once
// Non-blocking TCP socket with notifications, over the system's sockets and
// Qt's event loop.
//
// A listening socket (Create + Listen) reports OnAccept when a connection
// waits; Accept moves it into another AsyncSocket object. A connection that
// is not accepted is reported once; the next one is reported after Accept.
//
// A connected socket reports OnReceive when data arrives. If the handler
// read (Receive) and data remains unread afterwards, OnReceive is posted
// again; if it did not read, OnReceive comes again only when new data
// arrives, so an idle handler causes no stream of notifications. OnClose
// comes once, after the peer has closed its end and everything it sent has
// been read; its code is 0 for an orderly close and the system's error
// number when the connection failed (for instance it was reset). A peer
// closing its end is never reported as a receive of 0 bytes, and it does not
// stop sending: a reply to a peer that has shut only its sending side still
// arrives.
//
// Notifications arrive from the event loop on the GUI thread, one at a
// time, each with an error code (0 = no error), also inside nested event
// loops such as a modal message box's. While a handler of one socket runs,
// that socket's further notifications wait until the handler returns; other
// sockets' notifications go on. A handler may delete the socket object it
// was called on; nothing is delivered to a deleted or closed object.
// There is no outgoing connect and no out-of-band data. Send queues what
// the system cannot take at once; OnSent tells when such a queue has all
// gone to the system, so that a writer of more than the queue holds can
// hand over the rest piece by piece.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class AsyncSocket {
public:
  AsyncSocket();
  virtual ~AsyncSocket(); // closes the socket if open
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // Makes an IPv4 stream socket bound to any local address on |port|; port
  // 0 lets the system choose a free one, which LocalPort then tells. A port
  // outside 0 to 65535 is refused (false): it is never cut to 16 bits. On
  // failure (port in use, no privilege for the port) ErrorText says why, and
  // a following Listen fails keeping that reason.
  bool Create(int port);
  // The same on the numeric IPv4 or IPv6 |address| (with an IPv6 scope, as
  // "fe80::1%eth0"); an empty one means every address of this machine, IPv6
  // and IPv4 on one socket where the system has IPv6, IPv4 alone where not.
  // An address that is not numeric or not this machine's is refused, and
  // ErrorText says which.
  bool Create(int port, const std::wstring& address);
  // The local port the socket is bound to (the one the system chose for
  // port 0); 0 when the socket is not open.
  int LocalPort() const;
  // Listens with room for |backlog| waiting connections. Returns false on
  // any failure; ErrorText says why.
  bool Listen(int backlog);

  // Accepts one waiting connection into |connection|, which must not hold a
  // socket yet. Returns false when none was waiting (or |connection| is
  // open).
  bool Accept(AsyncSocket& connection);
  // The local IPv4 address of a connection in dotted-decimal form, and its
  // local port. False (outputs unchanged) when the socket is not open or is
  // an IPv6 one.
  bool GetSockName(std::wstring& address, unsigned& port) const;

  // Reads at most |length| bytes. Returns the count read (at least 1), or
  // -1 when nothing is waiting or the socket is not connected.
  int Receive(void* buffer, int length);
  // Queues |length| bytes for sending. Returns the count queued or -1.
  int Send(const void* buffer, int length);
  // Bytes given to Send that the system has not taken yet.
  std::size_t QueuedBytes() const;
  // Sends each write at once instead of holding a short last segment back
  // until the peer acknowledges what went before (TCP_NODELAY): for a
  // connection whose answers are larger than a segment. False when the
  // socket is not connected.
  bool SetNoDelay(bool on);
  // Releases the socket at once: no notification reaches this object for it
  // any more, and the object can be used again. Data already queued by Send
  // is still delivered to the peer before the connection is shut (within a
  // few seconds at most). Harmless when not open.
  void Close();
  bool IsOpen() const;
  // Expires when this object is destroyed, so a caller that waited in a
  // nested event loop (or called a handler that may delete the socket) can
  // tell whether the object is still there.
  std::weak_ptr<const void> Watch() const;

  std::wstring ErrorText() const;

  // Runs |handler| as one of this socket's notifications: at once when no
  // handler of the socket runs, otherwise from the event loop after it has
  // returned; and while it runs, the socket's notifications wait as they
  // wait for each other. For an owner's own deadline (a timer) that must
  // neither come inside a notification nor let one come inside it. Nothing
  // runs once the socket object is gone; a closed socket still runs it. One
  // handler waits at a time: a second given meanwhile takes its place.
  void RunAsNotification(std::function<void()> handler);

  // Notifications. The defaults do nothing. Data to read and a connection
  // to accept carry no error of their own: a failed read or accept shows in
  // Receive's or Accept's result.
  virtual void OnReceive();
  virtual void OnAccept();
  virtual void OnClose(int errorCode);
  // Comes after a Send left bytes queued, once all of them have gone to the
  // system (0), or when the connection failed while bytes were queued (the
  // system's error number; the queue is dropped). A Send that the system
  // takes whole brings none, nor does one that fails: it returns -1 itself.
  virtual void OnSent(int errorCode);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
