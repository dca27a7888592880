#include "core/ksock.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "core/log.h"

namespace fxsipd {
namespace {

short wanted_events(const ksock& sock) {
  return static_cast<short>((sock.ops.recv ? POLLIN : 0) | (sock.send_queue.empty() ? 0 : POLLOUT));
}

void dispatch(ksock& sock) {
  const short events = std::exchange(sock.revents, 0);
  const auto run = [&](const ksock_fn& operation, int mask) {
    if ((events & mask) != 0 && sock.fd >= 0 && operation) operation(sock);
  };
  run(sock.ops.recv, POLLIN);
  run(sock.ops.send, POLLOUT);
  run(sock.ops.error, POLLERR | POLLHUP | POLLNVAL);
}

}  // namespace

int ksock_register(ksock_registry& ksocks, int fd, ksock_ops ops) {
  if (fd < 0 || ksock_find(ksocks, fd) != nullptr) {
    LOG_MSG("insert error!");
    return -1;
  }
  klist_insert(ksocks, ksock{.fd = fd, .ops = std::move(ops)});
  return 0;
}

void ksock_unregister(ksock_registry& ksocks, int fd) {
  // Only marked: one of the socket's own operations may be running.
  if (ksock* sock = ksock_find(ksocks, fd)) sock->fd = -1;
}

ksock* ksock_find(ksock_registry& ksocks, int fd) {
  if (fd < 0) return nullptr;
  return klist_search(ksocks, [fd](const ksock& sock) { return sock.fd == fd; });
}

int ksock_sendto(ksock_registry& ksocks, int fd, std::string_view data, const socket_address& to) {
  ksock* sock = ksock_find(ksocks, fd);
  if (sock == nullptr) {
    LOG_MSG("not found!");
    return -1;
  }
  klist_push_back(sock->send_queue, send_buf{std::string(data), to});
  return 0;
}

int ksock_send(ksock_registry& ksocks, int fd, std::string_view data) {
  if (ksock_find(ksocks, fd) == nullptr) {
    LOG_FMT("sock %d not found!", fd);
    return -1;
  }
  return ksock_sendto(ksocks, fd, data, {});
}

int ksock_run(ksock_registry& ksocks, int timeout_ms) {
  std::vector<pollfd> polled;
  polled.reserve(ksocks.size());
  for (const ksock& sock : ksocks) polled.push_back({.fd = sock.fd, .events = wanted_events(sock)});

  int ready = 0;
  do {
    ready = poll(polled.data(), polled.size(), timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;

  // Noted before any operation runs, so that a socket registered by one has no events in this pass.
  auto entry = polled.begin();
  for (ksock& sock : ksocks) sock.revents = (entry++)->revents;
  for (ksock& sock : ksocks) dispatch(sock);

  klist_delete(ksocks, [](const ksock& sock) { return sock.fd < 0; });
  return ready;
}

}  // namespace fxsipd
