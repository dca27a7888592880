// The messages between the relay client and its server, without any input or output. They are those
// of SOCKS5 for IPv4 (RFC 1928, RFC 1929), and three extensions:
//
// - The login method 0xDB: 01, the user name with its length, a session key of the client's choice,
//   and the MD5 of name, key and password. From then on each payload byte is XORed with the key's
//   last byte, which hides SIP from a filter on the way but from no eavesdropper.
// - The command 4, a UDP ASSOCIATE whose reply is followed by a channel id. The id replaces the
//   first four bytes of the client's datagrams.
// - Keep-alives and their acknowledgements, in both directions and on both sockets.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/relay.h"

namespace fxsipd {

// The size of a request, a reply, a keep-alive and the header of a datagram.
inline constexpr size_t RELAY_HEADER_SIZE = 10;

inline constexpr std::string_view RELAY_KEEPALIVE{"\xDB\0\0\1\0\0\0\0\0\0", RELAY_HEADER_SIZE};
inline constexpr std::string_view RELAY_KEEPALIVE_ACK{"\xDB\1\0\1\0\0\0\0\0\0", RELAY_HEADER_SIZE};

std::string relay_build_greeting(const relay& r);

// The login for the method that the server selected: empty for the method that has none, nothing
// when the method is unknown or the credentials do not suit it. Method 0xDB sets the session key.
std::optional<std::string> relay_build_auth(relay& r, uint8_t method);

std::string relay_build_request(const relay& r, const sockaddr_in& address);
std::string relay_build_datagram(const relay& r, std::string_view payload, const sockaddr_in& to);

// Scrambles a payload, or restores it, if the session does that.
void relay_scramble(const relay& r, std::span<char> payload);

// The address and port in a reply or in the header of a datagram.
sockaddr_in relay_read_address(std::string_view header);

struct relay_message {
  enum { PAYLOAD, KEEPALIVE, KEEPALIVE_ACK, IGNORED, ERROR } kind = IGNORED;
  int error = 0;         // For ERROR: the server's code, or EDOM for a malformed message.
  sockaddr_in source{};  // For PAYLOAD.
};

// What a datagram or a control message from the server is, by its first ten bytes.
relay_message relay_read_message(std::string_view message);

}  // namespace fxsipd
