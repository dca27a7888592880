#include "net/timed_io.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/address.h"
#include "net/relay_log.h"

namespace fxsipd {
namespace {

using time_limit = std::optional<steady_time>;

time_limit limit_after(seconds timeout) {
  return timeout >= 1s ? time_limit(clock_now() + timeout) : std::nullopt;
}

// An error or a hang-up counts as ready: the call that follows reports it.
int wait_ready(int fd, short events, time_limit limit) {
  pollfd entry{.fd = fd, .events = events};
  for (;;) {
    if (limit && clock_now() >= *limit) return ETIMEDOUT;
    const int ready = poll(&entry, 1, limit ? clock_timeout_until(*limit) : -1);
    if (ready >= 0) return ready > 0 ? 0 : ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

// `step` is given the number of bytes already moved, and returns as send and recv do.
template <class Step>
int move_all(int fd, short events, size_t size, seconds timeout, Step step) {
  const time_limit limit = limit_after(timeout);
  for (size_t done = 0; done < size;) {
    if (const int error = wait_ready(fd, events, limit)) return error;
    const ssize_t moved = step(done);
    if (moved == 0) return EPIPE;
    if (moved > 0) {
      done += static_cast<size_t>(moved);
    } else if (errno != EINTR && errno != EAGAIN) {
      return errno;
    }
  }
  return 0;
}

int connect_nonblocking(int fd, const socket_address& peer, seconds timeout) {
  if (connect(fd, peer.get(), peer.size()) == 0) return 0;
  if (errno != EINPROGRESS) {
    RELAY_LOG_SYS_ERROR();
    return errno;
  }
  if (const int error = wait_ready(fd, POLLOUT, limit_after(timeout))) {
    RELAY_LOG_FAILED();
    return error;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) RELAY_LOG("socket error %s", strerror(error));
  return error;
}

}  // namespace

int timed_connect(int fd, const sockaddr_in& peer, seconds timeout) {
  RELAY_LOG("%s:%d", in_addr_to_str(peer.sin_addr).c_str(), ntohs(peer.sin_port));
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    RELAY_LOG_SYS_ERROR();
    return errno;
  }
  const int error = connect_nonblocking(fd, peer, timeout);
  fcntl(fd, F_SETFL, flags);
  return error;
}

int sendn(int fd, std::string_view data, seconds timeout) {
  return move_all(fd, POLLOUT, data.size(), timeout, [&](size_t done) {
    return send(fd, data.data() + done, data.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
  });
}

int recvn(int fd, std::span<char> buffer, seconds timeout) {
  return move_all(fd, POLLIN, buffer.size(), timeout, [&](size_t done) {
    return recv(fd, buffer.data() + done, buffer.size() - done, MSG_DONTWAIT);
  });
}

}  // namespace fxsipd
