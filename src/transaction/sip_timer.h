// The timers of RFC 3261 section 17 and their settings. A timer is only a deadline: the stack's
// timer loops turn the due ones into events.
#pragma once

#include "core/clock.h"

namespace fxsipd {

// A transaction takes these when it is created, but reads T2 each time it needs it.
inline milliseconds retransmit_t1 = 500ms;
inline milliseconds retransmit_t2 = 4s;
inline milliseconds non_invite_ts_exp = 32s;  // Timer F.
inline milliseconds invite_ts_exp = 32s;      // Timer B.

// Sets the four, in milliseconds, and prints those in force. 0 or less keeps a value as it is.
void set_sip_timer_value(int t1, int t2, int non_invite_timeout, int invite_timeout);

// These do not follow the settings. They are 64 * T1, T2 and T4 at the RFC's defaults.
inline constexpr milliseconds SIP_FIXED_TIMEOUT = 32s;
inline constexpr milliseconds SIP_FIXED_T2 = 4s;
inline constexpr milliseconds SIP_FIXED_T4 = 5s;

// The length of a retransmission timer over TCP: starting it does nothing.
inline constexpr milliseconds SIP_TIMER_UNUSED = -1ms;
inline constexpr steady_time SIP_TIMER_STOPPED = steady_time::max();

struct sip_timer {
  milliseconds length = SIP_TIMER_UNUSED;
  steady_time expiry = SIP_TIMER_STOPPED;  // Due once this is strictly past.
};

inline void sip_timer_start(sip_timer& timer) {
  if (timer.length != SIP_TIMER_UNUSED) timer.expiry = clock_now() + timer.length;
}

inline void sip_timer_start(sip_timer& timer, milliseconds length) {
  timer = {.length = length, .expiry = clock_now() + length};
}

}  // namespace fxsipd
