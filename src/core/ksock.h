// The socket registry and the poll pass. Writers queue a datagram on a socket; the socket's own
// send operation takes it when poll reports the descriptor writable.
//
// The registry does not own descriptors. Whoever closes one sets its `ksock::fd` to -1 (or calls
// `ksock_unregister`), and each pass ends by removing one such record.
#pragma once

#include <poll.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/address.h"
#include "core/klist.h"

namespace fxsipd {

struct send_buf {
  std::string data;
  socket_address addr;  // Empty on a connected socket.
};

struct ksock;
using ksock_fn = std::function<void(ksock&)>;

// An operation that is left out is not called.
struct ksock_ops {
  ksock_fn send;
  ksock_fn recv;   // Without it the descriptor is not polled for reading.
  ksock_fn error;  // An error or a hang-up.
};

struct ksock {
  int fd = -1;
  ksock_ops ops;
  klist<send_buf> send_queue;  // Oldest first.
  short revents = 0;           // What poll reported in the pass that is running.

  bool operator<(const ksock& other) const { return fd < other.fd; }
};

using ksock_registry = klist<ksock, KLIST_ASCENDING>;

// -1 for a descriptor that is negative or already registered.
int ksock_register(ksock_registry& ksocks, int fd, ksock_ops ops);
void ksock_unregister(ksock_registry& ksocks, int fd);
ksock* ksock_find(ksock_registry& ksocks, int fd);

// Both queue a copy of `data`; -1 when the descriptor is not registered.
int ksock_sendto(ksock_registry& ksocks, int fd, std::string_view data, const socket_address& to);
int ksock_send(ksock_registry& ksocks, int fd, std::string_view data);

// Polls once, for at most `timeout_ms`, and calls for each ready socket, in descriptor order, its
// receive, send and error operations. The number of sockets that were ready, or -1 when poll
// failed.
int ksock_run(ksock_registry& ksocks, int timeout_ms);

}  // namespace fxsipd
