// A datagram from the relay, through a real socket into a buffer that is often too small. A payload
// that is accepted must be exactly what the datagram frames.
#include "net/relay.h"

#include <cstdlib>
#include <vector>

#include "core/text.h"
#include "net/relay_wire.h"
#include "support/loopback.h"

using namespace fxsipd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t ROOM = 48;
  static const unique_fd server = loopback::bound_socket(SOCK_DGRAM);
  static relay client{.fd = loopback::bound_socket(SOCK_DGRAM),
                      .state = RELAY_ESTABLISHED,
                      .encrypt = true,
                      .session_key = 0x010203A5,
                      .udp_endpoint = loopback::address_of(server)};

  const std::string_view datagram = text_of({data, size}).substr(0, 1024);
  loopback::send_to(server, datagram, loopback::address_of(client.fd));
  if (!loopback::readable(client.fd)) std::abort();

  std::vector<char> buffer(ROOM);
  sockaddr_in from{};
  const ssize_t received = relay_recvfrom(client, buffer, &from);
  if (received < 0) return 0;
  const std::string_view payload(buffer.data(), static_cast<size_t>(received));
  if (relay_build_datagram(client, payload, from) != datagram.substr(0, RELAY_HEADER_SIZE + ROOM)) {
    std::abort();
  }
  return 0;
}
