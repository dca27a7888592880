// The blocking steps of the relay's set-up, on a stream socket. Each returns 0 or an errno value:
// ETIMEDOUT after `timeout` (below 1 s there is no limit), EPIPE when the peer has closed.
#pragma once

#include <netinet/in.h>

#include <span>
#include <string_view>

#include "core/clock.h"

namespace fxsipd {

int timed_connect(int fd, const sockaddr_in& peer, seconds timeout);

// Both move all of the bytes, or fail.
int sendn(int fd, std::string_view data, seconds timeout);
int recvn(int fd, std::span<char> buffer, seconds timeout);

}  // namespace fxsipd
