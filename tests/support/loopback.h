// Sockets on the loopback network, for tests that play the other end. Waits are in real time, also
// under a fake clock, and only run out when a test fails.
#pragma once

#include <poll.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/address.h"
#include "core/clock.h"
#include "core/unique_fd.h"

namespace fxsipd::loopback {

inline constexpr milliseconds PATIENCE = 10s;

// From "address:port" or "address"; the port 0 lets `bound_socket` choose.
inline sockaddr_in endpoint(std::string_view text) {
  return parse_sockaddr_in(text, 0).value();
}

inline std::string to_str(const sockaddr_in& address) {
  return in_addr_to_str(address.sin_addr) + ":" + std::to_string(ntohs(address.sin_port));
}

inline unique_fd bound_socket(int type, const socket_address& at = endpoint("127.0.0.1")) {
  unique_fd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
  // Only for a fixed port: it would let two tests be given the same free one.
  const int reuse = at.inet().sin_port != 0 ? 1 : 0;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (bind(fd.get(), at.get(), at.size()) != 0) {
    throw std::runtime_error("cannot bind " + to_str(at.inet()));
  }
  return fd;
}

inline sockaddr_in address_of(const unique_fd& fd) {
  return socket_local_address(fd.get()).value();
}

inline bool readable(const unique_fd& fd, milliseconds patience = PATIENCE) {
  pollfd entry{.fd = fd.get(), .events = POLLIN};
  return TEMP_FAILURE_RETRY(poll(&entry, 1, static_cast<int>(patience.count()))) > 0;
}

inline void send_to(const unique_fd& fd, std::string_view data, const socket_address& to) {
  sendto(fd.get(), data.data(), data.size(), 0, to.get(), to.size());
}

struct datagram {
  std::string data;
  sockaddr_in from{};
};

inline std::optional<datagram> receive(const unique_fd& fd, milliseconds patience = PATIENCE) {
  if (!readable(fd, patience)) return std::nullopt;
  datagram got{.data = std::string(65535, '\0')};
  socklen_t from_size = sizeof got.from;
  const ssize_t size = recvfrom(fd.get(), got.data.data(), got.data.size(), MSG_DONTWAIT,
                                reinterpret_cast<sockaddr*>(&got.from), &from_size);
  if (size < 0) return std::nullopt;
  got.data.resize(static_cast<size_t>(size));
  return got;
}

}  // namespace fxsipd::loopback
