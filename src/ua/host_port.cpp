#include "ua/host_port.h"

#include "core/text.h"

namespace fxsipd {

host_port split_host_port(std::string_view address, uint16_t default_port) {
  const std::string_view host = take_until(address, ':');
  const int port = address.empty() ? default_port : to_int(address);
  return {host, static_cast<uint16_t>(port > 0 && port <= UINT16_MAX ? port : 0)};
}

sip_uri make_sip_uri(std::string_view user, std::string_view address) {
  sip_uri uri{.scheme = "sip", .username = std::string(user)};
  uri.host = take_until(address, ':');
  uri.port = address;
  return uri;
}

sip_from make_name_addr(std::string_view user, std::string_view address) {
  return {.url = make_sip_uri(user, address)};
}

}  // namespace fxsipd
