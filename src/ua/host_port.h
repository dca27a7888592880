// The "host[:port]" texts of the configuration, and the URIs made from them.
#pragma once

#include <string>
#include <string_view>

#include "core/address.h"
#include "sip/from.h"

namespace fxsipd {

struct host_port {
  std::string_view host;
  uint16_t port;  // 0 when what follows the colon is not a port.
};

host_port split_host_port(std::string_view address, uint16_t default_port = SIP_DEFAULT_PORT);

// The address without its port.
inline std::string_view get_client_ip(std::string_view address) {
  return address.substr(0, address.find(':'));
}

// "sip:user@host:port". It is put together and not parsed, so no character of `user` is special.
sip_uri make_sip_uri(std::string_view user, std::string_view address);
sip_from make_name_addr(std::string_view user, std::string_view address);

}  // namespace fxsipd
