// A stand-in for the process that owns one line's telephone: it sends the commands of a user and
// collects the texts that the daemon sends back. It never blocks and has no thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/unique_fd.h"

namespace fxsipd {

class linesim {
 public:
  // Binds `address`, a socket path (replacing a file left there) or "A.B.C.D:PORT" for UDP.
  // Commands go to `daemon_address`, or without one to the sender of the latest text.
  explicit linesim(std::string_view address, std::string_view daemon_address = {});
  linesim(const linesim&) = delete;
  linesim& operator=(const linesim&) = delete;
  ~linesim();

  bool bound() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }  // For poll.

  // One datagram with exactly these bytes. False when the daemon is not there or its queue is full.
  bool send(std::string_view command);

  // The oldest waiting datagram as it came, or as a text without its terminating NUL. The system
  // queues only a few datagrams on a local socket, so take them after every pass of the daemon.
  std::optional<std::string> receive_raw();
  std::optional<std::string> receive();
  std::vector<std::string> receive_all();

 private:
  unique_fd fd_;
  std::string path_;  // Removed at the end; empty for UDP.
  socket_address daemon_;
  bool follow_sender_;
};

}  // namespace fxsipd
