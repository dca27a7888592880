#include "core/address.h"

#include <arpa/inet.h>
#include <sys/un.h>

#include <array>
#include <cstring>

#include "core/text.h"

namespace fxsipd {

std::optional<in_addr> parse_in_addr(std::string_view text) {
  in_addr address{};
  if (inet_aton(std::string(text).c_str(), &address) == 0) return std::nullopt;
  return address;
}

std::string in_addr_to_str(in_addr address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  return inet_ntop(AF_INET, &address, text.data(), text.size());
}

sockaddr_in make_sockaddr_in(in_addr address, uint16_t port) {
  return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = address};
}

std::optional<sockaddr_in> parse_sockaddr_in(std::string_view text, uint16_t default_port) {
  const size_t colon = text.find(':');
  const int port = colon == std::string_view::npos ? default_port : to_int(text.substr(colon + 1));
  const auto address = parse_in_addr(text.substr(0, colon));
  if (!address || port < 0 || port > UINT16_MAX) return std::nullopt;
  return make_sockaddr_in(*address, static_cast<uint16_t>(port));
}

socket_address::socket_address(const sockaddr_in& address) : size_(sizeof address) {
  std::memcpy(&storage_, &address, sizeof address);
}

std::optional<socket_address> socket_address::local(std::string_view path) {
  sockaddr_un name{.sun_family = AF_UNIX};
  if (path.empty() || path.size() >= sizeof name.sun_path) return std::nullopt;
  path.copy(name.sun_path, path.size());
  socket_address address;
  std::memcpy(&address.storage_, &name, sizeof name);
  address.size_ = sizeof name;
  return address;
}

sockaddr_in socket_address::inet() const {
  sockaddr_in address{};
  std::memcpy(&address, &storage_, sizeof address);
  return address;
}

std::optional<sockaddr_in> socket_local_address(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
  return address;
}

}  // namespace fxsipd
