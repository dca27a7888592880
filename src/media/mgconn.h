// Connections to the media gateway, and the packets on them: a 16-bit length, then that many bytes.
// Every call blocks, resumes when a signal interrupts it, and raises no SIGPIPE.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/address.h"
#include "core/unique_fd.h"

namespace fxsipd {

inline constexpr uint16_t MG_DEFAULT_PORT = 6221;

// "unix:PATH", "tcp:A.B.C.D[:PORT]", or either without its prefix, when a '/' marks a path. Nothing
// for any other text and for a path too long for a socket address.
std::optional<socket_address> mgcli_parse_address(std::string_view address);

// Each gives a closed descriptor on failure.
unique_fd mgcli_connect(std::string_view address);
unique_fd unix_connect(const socket_address& path);
unique_fd tcp_connect(const sockaddr_in& address);

// The length of the payload, or -1.
int mgcli_send_packet(int fd, std::span<const uint8_t> payload);

// The number of bytes kept, or -1 when the packet does not arrive whole. What does not fit the room
// is read and dropped, so that the next packet is found.
int mgcli_recv_packet(int fd, std::span<uint8_t> room);

}  // namespace fxsipd
