// Finding, at start-up, a relay server that will carry the SIP traffic.
#pragma once

#include <memory>
#include <string_view>

#include "app/app_config.h"
#include "net/relay.h"

namespace fxsipd {

// Takes the next "host[:port]" off a comma-separated list. 1 with `address` filled in (its port
// stays when the entry names none), 0 at the end of the list, -1 for an entry that is no use.
int get_next_relay_server_addr(std::string_view& cursor, sockaddr_in& address);

// A datagram handle bound through the first server that accepts; null when no socket can be made.
// Ends the process when every server refuses.
std::unique_ptr<relay> bind_relay_socket(const app_config& config);

}  // namespace fxsipd
