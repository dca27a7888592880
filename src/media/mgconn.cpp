#include "media/mgconn.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "media/wire.h"

namespace fxsipd {
namespace {

constexpr size_t LENGTH_SIZE = 2;
constexpr int LINGER_SECONDS = 5;

bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Four decimal numbers and nothing else. inet_aton would also take "192.0.2", and "010" as octal.
std::optional<socket_address> parse_tcp_address(std::string_view text) {
  const int port = contains(text, ":") ? to_int(text.substr(text.find(':') + 1)) : MG_DEFAULT_PORT;
  std::string_view dotted = take_until(text, ':');
  if (std::count(dotted.begin(), dotted.end(), '.') != 3) return std::nullopt;
  if (port < 0 || port > UINT16_MAX) return std::nullopt;
  uint32_t host = 0;
  for (int i = 0; i < 4; ++i) {
    const auto number = parse_decimal(take_until(dotted, '.'), UINT8_MAX);
    if (!number) return std::nullopt;
    host = host << 8 | *number;
  }
  return make_sockaddr_in({htonl(host)}, static_cast<uint16_t>(port));
}

bool connect_to(const unique_fd& fd, const socket_address& address) {
  while (::connect(fd.get(), address.get(), address.size()) != 0) {
    if (errno == EISCONN) break;  // The interrupted attempt went through meanwhile.
    if (errno != EINTR) return false;
  }
  return true;
}

bool recv_all(int fd, std::span<uint8_t> rest) {
  while (!rest.empty()) {
    const ssize_t size = ::recv(fd, rest.data(), rest.size(), MSG_WAITALL);
    if (size > 0) {
      rest = rest.subspan(static_cast<size_t>(size));
    } else if (size == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<socket_address> mgcli_parse_address(std::string_view address) {
  if (take_prefix(address, "unix:")) return socket_address::local(address);
  if (take_prefix(address, "tcp:") || !contains(address, "/")) return parse_tcp_address(address);
  return socket_address::local(address);
}

unique_fd mgcli_connect(std::string_view address) {
  const auto peer = mgcli_parse_address(address);
  if (!peer) {
    LOG_FMT("Error:%s", std::strerror(EINVAL));
    return {};
  }
  return peer->family() == AF_INET ? tcp_connect(peer->inet()) : unix_connect(*peer);
}

unique_fd unix_connect(const socket_address& path) {
  unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd && connect_to(fd, path)) return fd;
  LOG_FMT("Error:%s", std::strerror(errno));
  return {};
}

unique_fd tcp_connect(const sockaddr_in& address) {
  constexpr linger on_close{.l_onoff = 1, .l_linger = LINGER_SECONDS};
  unique_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd && setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &on_close, sizeof on_close) == 0 &&
      connect_to(fd, address)) {
    return fd;
  }
  LOG_FMT("Error:%s", std::strerror(errno));
  if (fd) LOG_FMT("close %d", fd.get());
  return {};
}

int mgcli_send_packet(int fd, std::span<const uint8_t> payload) {
  // One write: TCP would hold back a second until the first is acknowledged (RFC 896).
  std::vector<uint8_t> packet(LENGTH_SIZE + payload.size());
  wire_writer writer(packet);
  writer.u16(payload.size());
  writer.bytes(payload);
  if (!writer.ok()) return -1;

  for (auto rest = writer.done(); !rest.empty();) {
    const ssize_t size = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (size >= 0) {
      rest = rest.subspan(static_cast<size_t>(size));
    } else if (errno != EINTR) {
      LOG_FMT("Error:%s", std::strerror(errno));
      return -1;
    }
  }
  return static_cast<int>(payload.size());
}

int mgcli_recv_packet(int fd, std::span<uint8_t> room) {
  std::array<uint8_t, LENGTH_SIZE> header{};
  if (!recv_all(fd, header)) return -1;
  const size_t length = wire_reader(header).u16();
  const size_t kept = std::min(length, room.size());
  std::vector<uint8_t> surplus(length - kept);
  return recv_all(fd, room.first(kept)) && recv_all(fd, surplus) ? static_cast<int>(kept) : -1;
}

}  // namespace fxsipd
