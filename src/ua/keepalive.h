// Staying reachable from behind a NAT: keep-alive datagrams, STUN, and the relay's keep-alive.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

inline constexpr milliseconds STUN_RETRY_INTERVAL = 3s;  // Until the first answer.
inline constexpr milliseconds STUN_REFRESH_INTERVAL = 30s;
inline constexpr milliseconds RELAY_KEEPALIVE_INTERVAL = 30s;

// Notes that SIP traffic has just kept the binding open.
void phone_keepalive(phone& p);

ktimer_result phone_check_keepalive(phone& p);
ktimer_result phone_stun(phone& p);
ktimer_result phone_relay(phone& p);  // Ends the process when the relay is gone.

// True when the datagram was the answer to our STUN request, whose address is then the public one.
bool transport_stun_filter(phone& p, std::string_view datagram);

}  // namespace fxsipd
