#include "ua/keepalive.h"

#include <cstdlib>

#include "core/log.h"
#include "core/options.h"
#include "net/stun.h"
#include "ua/host_port.h"
#include "ua/phone.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

constexpr std::string_view KEEPALIVE_DATAGRAM{"\r\n\0", 3};

// No SIP message begins like this, which spares every one of them the STUN parser.
constexpr std::string_view BINDING_RESPONSE_START = "\x01\x01";

}  // namespace

void phone_keepalive(phone& p) {
  p.last_traffic = clock_now();
}

ktimer_result phone_check_keepalive(phone& p) {
  if (gi_no_keepalive != 0) {
    LOG_MSG("no keepalive!");
    return KTIMER_AGAIN;
  }
  // Rounded, because the last keep-alive left a moment after the last check.
  if (std::chrono::round<seconds>(clock_now() - p.last_traffic) < seconds(keepalive_exp)) {
    LOG_MSG("no need to keepalive!");
    return KTIMER_AGAIN;
  }
  LOG_MSG("UDP keepalive!");
  for (const group& g : p.groups) {
    for (const alias& account : g.aliases) {
      const host_port server = split_host_port(account.s_server);
      msg_send(p, KEEPALIVE_DATAGRAM, server.host, server.port);
    }
  }
  phone_keepalive(p);
  return KTIMER_AGAIN;
}

ktimer_result phone_stun(phone& p) {
  LOG_MSG("stun msg sending!");
  const host_port server = split_host_port(p.s_stun_server, STUN_DEFAULT_PORT);
  LOG_FMT("STUN server:%s, gs_buffer:%.*s", p.s_stun_server.c_str(), LOG_VIEW(server.host));
  msg_send(p, stunEncodeMessage(stunBuildReqSimple()), server.host, server.port);
  return KTIMER_AGAIN;
}

ktimer_result phone_relay(phone& p) {
  // Without the relay the daemon is deaf. Whatever starts it again also finds a relay again.
  if (relay_keepalive(*p.relay) < 0) std::exit(-1);
  return KTIMER_AGAIN;
}

bool transport_stun_filter(phone& p, std::string_view datagram) {
  if (p.s_stun_server.empty() || !datagram.starts_with(BINDING_RESPONSE_START)) return false;
  // Newer servers add attributes that stop the parser; the address comes before them.
  stun_msg answer;
  stunParseMessage(datagram, answer);
  if (!stunAnswersLastRequest(answer)) return false;
  const stun_address mapped = answer.mappedAddress.value_or(stun_address{});
  if (mapped.address == 0 || mapped.port == 0) return true;

  p.s_public_addr = in_addr_to_str({htonl(mapped.address)});
  LOG_FMT("NAT IP:%s:%d", p.s_public_addr.c_str(), mapped.port);
  if (mapped.port != SIP_DEFAULT_PORT) p.s_public_addr += ":" + std::to_string(mapped.port);
  p.i_local_port = mapped.port;

  if (!std::exchange(p.g_stun_ok, true)) {
    ktimer_restart(timers_of(p), STUN_REFRESH_INTERVAL, phone_stun, p);
    // Each step only arms its timer; the subscription is asked for first.
    for (group& g : p.groups) {
      if (p.i_mwi) group_subscriber(g);
      group_connect_mg(g);
      group_register(g);
    }
  }
  return true;
}

}  // namespace fxsipd
