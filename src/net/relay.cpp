#include "net/relay.h"

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/random.h"
#include "net/relay_log.h"
#include "net/relay_wire.h"
#include "net/timed_io.h"
#include "net/wire.h"

namespace fxsipd {
namespace {

constexpr int MAX_UNANSWERED_KEEPALIVES = 6;
constexpr int MAX_CONTROL_READS = 256;  // In one call: a talkative server must not hold the loop.
constexpr int BIND_ATTEMPTS = 10;
constexpr size_t STREAM_PIECE = 1024;

int fail(relay& r, int error) {
  r.last_error = error;
  return -1;
}

// Macros, so that the line names the caller.
#define RELAY_FAIL(r, error) (RELAY_LOG_FAILED(), fail(r, error))
#define RELAY_FAIL_SYS(r) (RELAY_LOG_SYS_ERROR(), fail(r, errno))

bool is_established(const relay& r, int type) {
  return r.state == RELAY_ESTABLISHED && r.type == type;
}

int control_connection(const relay& r) {
  return (r.type == SOCK_DGRAM ? r.control_fd : r.fd).get();
}

// The set-up. Its steps return 0 or the error.

uint16_t random_port(uint16_t lowest) {
  return static_cast<uint16_t>(lowest + random_below(65536U - lowest));
}

int bind_port(int fd, uint16_t port) {
  const socket_address local = make_sockaddr_in({INADDR_ANY}, port);
  return bind(fd, local.get(), local.size()) == 0 ? 0 : errno;
}

// An address without a port is given the one that was drawn.
int bind_udp_socket(const relay& r, sockaddr_in& address) {
  if (address.sin_port != 0) return bind_port(r.fd.get(), ntohs(address.sin_port));
  int error = EADDRINUSE;
  for (int attempt = 0; attempt < BIND_ATTEMPTS && error != 0; ++attempt) {
    address.sin_port = htons(random_port(5000));
    error = bind_port(r.fd.get(), ntohs(address.sin_port));
  }
  return error;
}

int open_control_connection(relay& r, sockaddr_in& address) {
  if (r.type == SOCK_DGRAM) {
    if (const int error = bind_udp_socket(r, address)) return error;
    r.control_fd.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!r.control_fd) return errno;
  }
  return timed_connect(control_connection(r), r.server, r.timeout);
}

int exchange(const relay& r, std::string_view request, std::span<char> reply) {
  const int error = sendn(control_connection(r), request, r.timeout);
  return error != 0 ? error : recvn(control_connection(r), reply, r.timeout);
}

int log_in(relay& r) {
  std::array<char, 2> reply{};
  if (const int error = exchange(r, relay_build_greeting(r), reply)) return error;
  const auto login = relay_build_auth(r, static_cast<uint8_t>(reply[1]));
  if (!login) return EACCES;
  if (login->empty()) return 0;
  if (const int error = exchange(r, *login, reply)) return error;
  return reply[1] == 0 ? 0 : EACCES;
}

int read_channel_id(relay& r) {
  std::string id(4, '\0');
  const int error = recvn(r.control_fd.get(), id, r.timeout);
  if (error == 0) r.channel_id = wire::get32(id, 0);
  RELAY_LOG("cmd=%d channel_id=%x", r.command, r.channel_id);
  return error == EPIPE ? 0 : error;  // A server without channel ids may simply close.
}

int relay_take_reply(relay& r, std::string_view reply) {
  sockaddr_in bound = relay_read_address(reply);
  if (r.type == SOCK_STREAM) {
    r.public_address = bound;
    RELAY_LOG("tcp bind succeed: %s:%d", in_addr_to_str(bound.sin_addr).c_str(),
              ntohs(bound.sin_port));
    return 0;
  }

  // A server that listens on all of its addresses may say just that.
  if (bound.sin_addr.s_addr == INADDR_ANY) bound.sin_addr = r.server.sin_addr;
  r.udp_endpoint = bound;
  const auto local = socket_local_address(r.fd.get());
  if (!local) return errno;
  r.public_address = make_sockaddr_in(r.server.sin_addr, ntohs(local->sin_port));
  RELAY_LOG("udp bind succeed: %s:%d/%d", in_addr_to_str(r.server.sin_addr).c_str(),
            ntohs(local->sin_port), ntohs(bound.sin_port));

  if (r.command == RELAY_CMD_UDP_CHANNEL) {
    if (const int error = read_channel_id(r)) return error;
  }
  relay_keepalive(r);  // Opens the way back through a NAT. Should it fail, so will the next.
  return 0;
}

int associate(relay& r, sockaddr_in address) {
  if (const int error = open_control_connection(r, address)) return error;
  if (const int error = log_in(r)) return error;
  std::string reply(RELAY_HEADER_SIZE, '\0');
  if (const int error = exchange(r, relay_build_request(r, address), reply)) return error;
  if (const int refusal = wire::get8(reply, 1)) return refusal;
  return relay_take_reply(r, reply);
}

// Sending without waiting. Both return false with errno set.

bool send_to_endpoint(const relay& r, std::string_view datagram, int flags = 0) {
  const socket_address to = r.udp_endpoint;
  return sendto(r.fd.get(), datagram.data(), datagram.size(), flags | MSG_DONTWAIT, to.get(),
                to.size()) >= 0;
}

bool send_control(const relay& r, std::string_view message) {
  const ssize_t sent =
      send(control_connection(r), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent == std::ssize(message)) return true;
  if (sent >= 0) errno = ENOBUFS;  // The server has long stopped reading.
  return false;
}

// Keep-alives.

int relay_keepalive_ack(relay& r) {
  RELAY_LOG("sock=%d(udp)", r.fd.get());
  return send_to_endpoint(r, RELAY_KEEPALIVE_ACK) ? 0 : RELAY_FAIL_SYS(r);
}

int read_control_messages(relay& r) {
  for (int reads = 0; reads < MAX_CONTROL_READS; ++reads) {
    std::array<char, RELAY_HEADER_SIZE> piece{};
    const ssize_t size =
        recv(r.control_fd.get(), piece.data(), piece.size() - r.control_input.size(), MSG_DONTWAIT);
    // The association ends with its connection (RFC 1928 section 6).
    if (size == 0) return RELAY_FAIL(r, EPIPE);
    if (size < 0) return errno == EAGAIN ? 0 : RELAY_FAIL_SYS(r);
    r.control_input.append(piece.data(), static_cast<size_t>(size));
    if (r.control_input.size() < RELAY_HEADER_SIZE) continue;

    std::string message = std::exchange(r.control_input, {});
    const auto kind = relay_read_message(message).kind;
    if (kind == relay_message::KEEPALIVE_ACK) r.unanswered_keepalives = 0;
    if (kind == relay_message::KEEPALIVE) {
      message[1] = RELAY_KEEPALIVE_ACK[1];
      if (!send_control(r, message)) return RELAY_FAIL(r, errno);
    }
  }
  return 0;
}

}  // namespace

std::unique_ptr<relay> relay_socket(int family, int type, int protocol) {
  if (family != AF_INET) {
    RELAY_LOG_FAILED();
    return nullptr;
  }
  unique_fd fd(socket(family, type | SOCK_CLOEXEC, protocol));
  if (!fd) {
    RELAY_LOG_SYS_ERROR();
    return nullptr;
  }
  return std::make_unique<relay>(relay{.type = type, .fd = std::move(fd)});
}

void relay_close(relay& r) {
  r.fd.reset();
  r.control_fd.reset();
}

int relay_setopt(relay& r, relay_opt option, const relay_opt_value& value) {
  const auto* number = std::get_if<int>(&value);
  const auto* address = std::get_if<sockaddr_in>(&value);
  const auto* text = std::get_if<std::optional<std::string>>(&value);
  if (option == RELAY_OPT_TIMEOUT && number != nullptr) {
    r.timeout = seconds(*number);
  } else if (option == RELAY_OPT_RESERVED && number != nullptr) {
    r.reserved = *number;
  } else if (option == RELAY_OPT_SERVER && address != nullptr && address->sin_family == AF_INET) {
    r.server = *address;
  } else if (option == RELAY_OPT_USER && text != nullptr) {
    r.user = *text;
  } else if (option == RELAY_OPT_PASSWORD && text != nullptr) {
    r.password = *text;
  } else if (option == RELAY_OPT_ENCRYPT && number != nullptr) {
    r.encrypt = *number != 0;
  } else if (option == RELAY_OPT_UDP_EXT1 && number != nullptr) {
    r.udp_ext1 = *number == 1;
  } else {
    return fail(r, EINVAL);
  }
  r.last_error = 0;
  return 0;
}

int relay_do_cmd(relay& r, const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return fail(r, EINVAL);
  RELAY_LOG_CHECK_POINT();
  if (const int error = associate(r, address)) return RELAY_FAIL(r, error);
  r.state = RELAY_ESTABLISHED;
  RELAY_LOG("bind socket %d", r.fd.get());
  return 0;
}

int relay_bind(relay& r, const sockaddr_in& local) {
  const in_addr_t ip = local.sin_addr.s_addr;
  if (local.sin_family != AF_INET || (ip != INADDR_ANY && ip != r.server.sin_addr.s_addr)) {
    return RELAY_FAIL(r, EINVAL);
  }
  sockaddr_in address = local;
  if (r.type == SOCK_STREAM) {
    r.command = RELAY_CMD_BIND;
  } else if (r.type == SOCK_DGRAM) {
    r.command = r.udp_ext1 ? RELAY_CMD_UDP_CHANNEL : RELAY_CMD_UDP;
    if (address.sin_port == 0) address.sin_port = htons(random_port(1024));
  } else {
    return fail(r, EINVAL);
  }
  return relay_do_cmd(r, address);
}

std::optional<sockaddr_in> relay_getsockname(relay& r) {
  if (r.state == RELAY_ESTABLISHED) return r.public_address;
  r.last_error = EINVAL;
  return std::nullopt;
}

ssize_t relay_sendto(relay& r, std::string_view data, const sockaddr_in& to, int flags) {
  if (!is_established(r, SOCK_DGRAM)) return RELAY_FAIL(r, ENOTTY);
  if (to.sin_family != AF_INET) return fail(r, EINVAL);
  if (!send_to_endpoint(r, relay_build_datagram(r, data, to), flags)) return RELAY_FAIL_SYS(r);
  return std::ssize(data);
}

ssize_t relay_recvfrom(relay& r, std::span<char> buffer, sockaddr_in* from, int flags) {
  if (!is_established(r, SOCK_DGRAM)) return fail(r, ENOTTY);

  std::array<char, RELAY_HEADER_SIZE> header{};
  std::array<iovec, 2> parts{{{header.data(), header.size()}, {buffer.data(), buffer.size()}}};
  sockaddr_in sender{};
  msghdr datagram{.msg_name = &sender,
                  .msg_namelen = sizeof sender,
                  .msg_iov = parts.data(),
                  .msg_iovlen = parts.size()};
  const ssize_t received = recvmsg(r.fd.get(), &datagram, flags | MSG_DONTWAIT);
  if (received < 0) return errno == EAGAIN ? fail(r, EAGAIN) : RELAY_FAIL_SYS(r);
  // The header names the source, so anybody else could pose as any peer.
  if (!same_endpoint(sender, r.udp_endpoint)) return fail(r, EAGAIN);

  const auto size = static_cast<size_t>(received);
  const relay_message message = relay_read_message({header.data(), std::min(size, header.size())});
  switch (message.kind) {
    case relay_message::PAYLOAD: {
      const auto payload = buffer.first(std::min(size - header.size(), buffer.size()));
      relay_scramble(r, payload);
      if (from != nullptr) *from = message.source;
      return std::ssize(payload);
    }
    case relay_message::ERROR:
      return fail(r, message.error);
    case relay_message::KEEPALIVE:
      if (relay_keepalive_ack(r) != 0) return -1;
      break;
    case relay_message::KEEPALIVE_ACK:
      r.unanswered_keepalives = 0;
      break;
    case relay_message::IGNORED:
      break;
  }
  return fail(r, EAGAIN);
}

int relay_keepalive(relay& r) {
  if (r.type != SOCK_DGRAM) {
    if (!send_control(r, RELAY_KEEPALIVE)) return RELAY_FAIL_SYS(r);
  } else {
    if (r.control_fd) {
      RELAY_LOG("sock=%d(udp)", r.fd.get());
      if (read_control_messages(r) != 0) return -1;
      if (!send_control(r, RELAY_KEEPALIVE)) return RELAY_FAIL_SYS(r);
    }
    // A full socket buffer is one more lost datagram, not the end of the association.
    if (!send_to_endpoint(r, RELAY_KEEPALIVE) && errno != EAGAIN) return RELAY_FAIL_SYS(r);
  }
  if (r.unanswered_keepalives >= MAX_UNANSWERED_KEEPALIVES) return RELAY_FAIL(r, ETIMEDOUT);
  ++r.unanswered_keepalives;
  return 0;
}

int relay_connect(relay& r, const sockaddr_in& peer) {
  if (r.type != SOCK_STREAM) return fail(r, EINVAL);
  r.command = RELAY_CMD_CONNECT;
  return relay_do_cmd(r, peer);
}

int relay_listen(relay& r) {
  if (!is_established(r, SOCK_STREAM)) return fail(r, EINVAL);
  r.listening = true;
  return 0;
}

ssize_t relay_send(relay& r, std::string_view data, int flags) {
  if (!is_established(r, SOCK_STREAM) || r.listening) return fail(r, ENOTTY);
  size_t done = 0;
  while (done < data.size()) {
    std::string piece(data.substr(done, r.encrypt ? STREAM_PIECE : data.size()));
    relay_scramble(r, piece);
    const ssize_t sent = send(r.fd.get(), piece.data(), piece.size(), flags | MSG_NOSIGNAL);
    if (sent < 0 && done == 0) return fail(r, errno);
    if (sent > 0) done += static_cast<size_t>(sent);
    if (sent != std::ssize(piece)) break;
  }
  return static_cast<ssize_t>(done);
}

ssize_t relay_recv(relay& r, std::span<char> buffer, int flags) {
  if (r.state != RELAY_ESTABLISHED || r.listening) return fail(r, ENOTTY);
  if (r.type == SOCK_DGRAM) return relay_recvfrom(r, buffer, nullptr, flags);
  const ssize_t received = recv(r.fd.get(), buffer.data(), buffer.size(), flags);
  if (received < 0) return fail(r, errno);
  relay_scramble(r, buffer.first(static_cast<size_t>(received)));
  return received;
}

}  // namespace fxsipd
