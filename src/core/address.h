// IPv4 and local socket addresses, and their texts.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fxsipd {

inline constexpr uint16_t SIP_DEFAULT_PORT = 5060;

// A dotted address in any form that inet_aton accepts.
std::optional<in_addr> parse_in_addr(std::string_view text);
std::string in_addr_to_str(in_addr address);

// `port` is in host order.
sockaddr_in make_sockaddr_in(in_addr address, uint16_t port);

// "address" or "address:port". Nothing when the address is not dotted, which is how callers tell a
// socket path, or when the port is outside 0 to 65535.
std::optional<sockaddr_in> parse_sockaddr_in(std::string_view text,
                                             uint16_t default_port = SIP_DEFAULT_PORT);

inline bool same_endpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// An IPv4 or a local address in the form the socket calls take. Empty stands for "no address".
class socket_address {
 public:
  socket_address() = default;
  socket_address(const sockaddr_in& address);  // NOLINT(google-explicit-constructor)

  // Nothing when the path is empty or does not fit.
  static std::optional<socket_address> local(std::string_view path);

  bool empty() const { return size_ == 0; }
  int family() const { return storage_.ss_family; }
  const sockaddr* get() const {
    return empty() ? nullptr : reinterpret_cast<const sockaddr*>(&storage_);
  }
  socklen_t size() const { return size_; }
  sockaddr_in inet() const;  // Meaningful for the family AF_INET.

 private:
  sockaddr_storage storage_{};
  socklen_t size_ = 0;
};

// The address that an IPv4 socket is bound to.
std::optional<sockaddr_in> socket_local_address(int fd);

}  // namespace fxsipd
