// What both stand-ins need in order to act as a process of the device.
#pragma once

#include <string>
#include <string_view>

#include "core/address.h"
#include "core/unique_fd.h"

namespace fxsipd {

// A non-blocking socket of that type at `address`, even if an earlier process has left it behind.
// Closed on failure, with errno set.
unique_fd bind_socket(const socket_address& address, int type);

// The file of a local address; empty for any other.
std::string socket_path(const socket_address& address);

// "A.B.C.D:PORT".
std::string endpoint_text(const sockaddr_in& address);

// Becomes readable on SIGTERM or SIGINT, which no longer end the process; SIGPIPE is ignored. To be
// called before any thread is started.
unique_fd catch_termination();

}  // namespace fxsipd
