// The client of a relay server that carries all SIP traffic: SOCKS5 (RFC 1928, RFC 1929) with the
// server's own extensions, which relay_wire.h describes. A handle is used like a socket and owns
// its descriptors. The set-up blocks; sending, receiving and keep-alives of a datagram handle never
// do.
//
// A call that fails returns -1 and leaves the reason in `last_error`: an errno value, or the reply
// code of a server that refused the request.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/address.h"
#include "core/clock.h"
#include "core/unique_fd.h"

namespace fxsipd {

enum relay_opt {
  RELAY_OPT_TIMEOUT = 1,   // int: seconds
  RELAY_OPT_RESERVED = 2,  // int: only stored
  RELAY_OPT_SERVER = 3,    // sockaddr_in
  RELAY_OPT_USER = 4,      // text, or nothing to clear it
  RELAY_OPT_PASSWORD = 5,  // text, or nothing to clear it
  RELAY_OPT_ENCRYPT = 6,   // int: not 0 offers the method that scrambles payloads
  RELAY_OPT_UDP_EXT1 = 7,  // int: 1 asks for a channel id
};
using relay_opt_value = std::variant<int, sockaddr_in, std::optional<std::string>>;

enum relay_command : uint8_t {
  RELAY_CMD_NONE = 0,
  RELAY_CMD_CONNECT = 1,
  RELAY_CMD_BIND = 2,
  RELAY_CMD_UDP = 3,
  RELAY_CMD_UDP_CHANNEL = 4,
};

enum relay_state { RELAY_CREATED = 0, RELAY_ESTABLISHED = 4 };

struct relay {
  int type = SOCK_DGRAM;
  unique_fd fd;          // Carries the data. A stream handle's is its control connection too.
  unique_fd control_fd;  // The control connection of a datagram handle.
  int last_error = 0;
  relay_state state = RELAY_CREATED;

  // Options.
  seconds timeout = 20s;  // For the connect and for each exchange; below 1 s there is no limit.
  int reserved = 0;
  sockaddr_in server{};
  std::optional<std::string> user;
  std::optional<std::string> password;
  bool encrypt = false;
  bool udp_ext1 = false;

  // The association.
  relay_command command = RELAY_CMD_NONE;
  bool listening = false;
  uint32_t channel_id = 0;   // 0 for none.
  uint32_t session_key = 0;  // 0 unless the login agreed on one.
  sockaddr_in public_address{};
  sockaddr_in udp_endpoint{};
  int unanswered_keepalives = 0;
  std::string control_input;  // The start of a control message whose rest is still on its way.
};

// Nothing unless the family is AF_INET and the socket can be made.
std::unique_ptr<relay> relay_socket(int family, int type, int protocol);

// Closes both sockets ahead of the handle's end.
void relay_close(relay& r);

int relay_setopt(relay& r, relay_opt option, const relay_opt_value& value);

// Sets up the association: UDP ASSOCIATE for a datagram handle, which draws a port when `local`
// has none, and BIND for a stream handle. The address is 0.0.0.0 or the server's own.
int relay_bind(relay& r, const sockaddr_in& local);

// The whole set-up for the handle's `command`, as `relay_bind` and `relay_connect` run it.
int relay_do_cmd(relay& r, const sockaddr_in& address);

// The address at which peers reach this handle; nothing before the association exists.
std::optional<sockaddr_in> relay_getsockname(relay& r);

// Both return the number of payload bytes. A receive fails with EAGAIN when there is nothing for
// the caller: no datagram, a keep-alive, or a datagram that is not from the relay.
ssize_t relay_sendto(relay& r, std::string_view data, const sockaddr_in& to, int flags = 0);
ssize_t relay_recvfrom(relay& r, std::span<char> buffer, sockaddr_in* from, int flags = 0);

// Answers the server's keep-alives and sends one. Fails when it cannot, and when the last six went
// unanswered.
int relay_keepalive(relay& r);

// Stream handles.
int relay_connect(relay& r, const sockaddr_in& peer);
int relay_listen(relay& r);
ssize_t relay_send(relay& r, std::string_view data, int flags = 0);
ssize_t relay_recv(relay& r, std::span<char> buffer, int flags = 0);

}  // namespace fxsipd
