#include "ua/phone.h"

#include <netinet/ip.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/options.h"
#include "ua/callback.h"
#include "ua/host_port.h"
#include "ua/keepalive.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_DATAGRAM = 65535;
constexpr seconds SERVER_LOOKUP_BUDGET = 10s;

// Signalling leaves ahead of whatever else the device is sending.
constexpr int SOCKET_PRIORITY = 6;

std::string_view first_account_server(const phone& p) {
  for (const group& g : p.groups) {
    for (const alias& account : g.aliases) {
      if (!account.s_server.empty()) return account.s_server;
    }
  }
  return {};
}

std::string endpoint_text(const sockaddr_in& address) {
  return concat({in_addr_to_str(address.sin_addr), ":", std::to_string(ntohs(address.sin_port))});
}

unique_fd open_udp_socket() {
  unique_fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    LOG_FMT("socket create error:%s", std::strerror(errno));
    return fd;
  }
  setsockopt(fd.get(), SOL_SOCKET, SO_PRIORITY, &SOCKET_PRIORITY, sizeof SOCKET_PRIORITY);
  return fd;
}

// The address that the routing table picks for reaching `peer`. Connecting sends nothing.
std::optional<in_addr> own_address_toward(const socket_address& peer) {
  const unique_fd probe = open_udp_socket();
  if (!probe) return std::nullopt;
  if (connect(probe.get(), peer.get(), peer.size()) != 0) {
    LOG_FMT("connect error:%s", std::strerror(errno));
    return std::nullopt;
  }
  const auto own = socket_local_address(probe.get());
  if (!own) {
    LOG_FMT("get sock error:%s", std::strerror(errno));
    return std::nullopt;
  }
  return own->sin_addr;
}

bool open_own_socket(phone& p) {
  if (p.i_local_port < 1 || p.i_local_port > UINT16_MAX) {
    LOG_FMT("socket bind error:%s", std::strerror(EINVAL));
    return false;
  }
  p.udp_socket = open_udp_socket();
  if (!p.udp_socket) return false;
  LOG_FMT("%s", endpoint_text(p.local_addr).c_str());
  const socket_address local(p.local_addr);
  if (bind(p.udp_socket.get(), local.get(), local.size()) != 0) {
    LOG_FMT("socket bind error:%s", std::strerror(errno));
    return false;
  }
  p.sip_fd = p.udp_socket.get();
  return true;
}

bool use_relay_socket(phone& p) {
  const auto address = relay_getsockname(*p.relay);
  if (!address) return false;
  p.sip_fd = p.relay->fd.get();
  p.local_addr = *address;
  p.i_local_port = ntohs(address->sin_port);
  p.s_public_addr = endpoint_text(*address);
  return true;
}

}  // namespace

phone::phone(obj_header& owner, fxsipd::ktimer& timers, ksock_registry& sockets,
             fxsipd::resolver& names)
    : obj_header(obj_name, &owner),
      ktimer(timers),
      ksocks(sockets),
      resolver(names),
      gs_buffer(MAX_DATAGRAM),
      last_traffic(clock_now()) {
  phone_set_callback(*this);
}

bool phone_has_server(const phone& p) {
  return !p.s_server.empty() || !first_account_server(p).empty();
}

int phone_set_addr(phone& p) {
  std::string_view target = p.s_outbound_proxy;
  if (target.empty()) target = p.s_server;
  if (target.empty()) target = first_account_server(p);
  if (target.empty()) {
    LOG_MSG("no proxy or server set");
    return -2;
  }
  LOG_FMT("server: %.*s", LOG_VIEW(target));

  const host_port server = split_host_port(target);
  auto address = parse_in_addr(server.host);
  if (!address) address = resolver_lookup(p.resolver, server.host);
  if (!address &&
      resolver_instant_go(p.resolver, server.host, address.emplace(), SERVER_LOOKUP_BUDGET) != 0) {
    LOG_FMT("get server domain %.*s error!", LOG_VIEW(server.host));
    return -1;
  }
  p.peer_addr = make_sockaddr_in(*address, server.port);

  const auto own = own_address_toward(p.peer_addr);
  if (!own) return -1;
  p.local_addr = make_sockaddr_in(*own, static_cast<uint16_t>(p.i_local_port));
  if (!p.i_portfwd) p.s_public_addr = endpoint_text(p.local_addr);
  return 0;
}

int phone_create_socket(phone& p) {
  if (!(p.relay ? use_relay_socket(p) : open_own_socket(p))) return -1;
  if (gi_tos != 0) setsockopt(p.sip_fd, IPPROTO_IP, IP_TOS, &gi_tos, sizeof gi_tos);

  // Receiving also takes a pending error off the socket, which poll would report for ever.
  const auto receive = [&p](ksock&) { transport_recv(p); };
  const auto send = [&p](ksock& sock) { transport_send(p, sock); };
  if (ksock_register(p.ksocks, p.sip_fd, {.send = send, .recv = receive, .error = receive}) != 0) {
    return -1;
  }
  for (group& g : p.groups) group_connect_ui(g);
  return 0;
}

void phone_set_timer(phone& p) {
  ktimer_set(p.ktimer, seconds(keepalive_exp), phone_check_keepalive, p);
  if (p.s_stun_server.empty()) {
    phone_start_groups(p);
  } else {
    ktimer_set(p.ktimer, STUN_RETRY_INTERVAL, phone_stun, p);
  }
  if (p.relay) ktimer_set(p.ktimer, RELAY_KEEPALIVE_INTERVAL, phone_relay, p);
}

void phone_start_groups(phone& p) {
  for (group& g : p.groups) {
    group_connect_mg(g);
    group_register(g);
    if (p.i_mwi) group_subscriber(g);
  }
}

void phone_trans_remove(phone& p) {
  // All of them: the next pass may be far off, and a flood ends many in one.
  for (const sip_transaction_ref& finished : p.trans_to_free) {
    sip_remove_transaction(p.sip_stack, finished);
  }
  p.trans_to_free.clear();
}

void phone_call_remove(phone& p) {
  std::erase_if(p.ended_calls, [](const call_ptr& c) { return !call_awaits_response(*c); });
}

}  // namespace fxsipd
