#include "app/relay_startup.h"

#include <cerrno>
#include <cstdlib>

#include "core/log.h"
#include "core/text.h"
#include "net/host.h"
#include "ua/host_port.h"

namespace fxsipd {
namespace {

constexpr int ATTEMPTS_PER_SERVER = 5;

std::unique_ptr<relay> new_handle(const app_config& config, const sockaddr_in& server) {
  auto handle = relay_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (!handle) {
    LOG_MSG("cannot create relay socket");
    return nullptr;
  }
  relay_setopt(*handle, RELAY_OPT_SERVER, server);
  relay_setopt(*handle, RELAY_OPT_USER, config.s_relay_user);
  relay_setopt(*handle, RELAY_OPT_PASSWORD, config.s_relay_password);
  relay_setopt(*handle, RELAY_OPT_ENCRYPT, config.i_relay_encrypt);
  relay_setopt(*handle, RELAY_OPT_UDP_EXT1, config.i_relay_udp_ext1);
  return handle;
}

uint16_t default_port(const app_config& config) {
  const int port = config.i_relay_port;
  return port >= 0 && port <= UINT16_MAX ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

int get_next_relay_server_addr(std::string_view& cursor, sockaddr_in& address) {
  if (cursor.empty()) return 0;
  const host_port entry = split_host_port(take_until(cursor, ','), ntohs(address.sin_port));
  const auto host = host_address(entry.host);
  if (!host) {
    LOG_MSG("cannot relove relay server name");
    return -1;
  }
  address = make_sockaddr_in(*host, entry.port);
  return 1;
}

std::unique_ptr<relay> bind_relay_socket(const app_config& config) {
  LOG_MSG("\033[1;31muse relay server\n\033[m");
  const std::string servers = config.s_relay_servers.value_or("");
  for (std::string_view cursor = servers; !cursor.empty();) {
    sockaddr_in server = make_sockaddr_in({}, default_port(config));
    if (get_next_relay_server_addr(cursor, server) != 1) continue;
    LOG_FMT("trying relay server: %s:%d", in_addr_to_str(server.sin_addr).c_str(),
            ntohs(server.sin_port));
    for (int attempt = 0; attempt < ATTEMPTS_PER_SERVER; ++attempt) {
      auto handle = new_handle(config, server);
      if (!handle || relay_bind(*handle, make_sockaddr_in({}, 0)) == 0) return handle;
      if (handle->last_error == ETIMEDOUT) break;
    }
  }
  LOG_MSG("cannot bind relay socket!");
  std::exit(-1);
}

}  // namespace fxsipd
