#include "app/sip_defaults.h"

#include <climits>
#include <cstdint>
#include <string_view>

#include "core/log.h"
#include "core/options.h"
#include "core/text.h"
#include "platform/getsyscfg.h"
#include "sip/uri.h"
#include "transaction/sip_timer.h"

namespace fxsipd {
namespace {

// The limits and the fallback are in the unit that results from multiplying by `scale`.
struct timer_key {
  std::string_view name;
  int scale;
  int least;
  int most;
  int fallback;  // Not always the timer's default.
};

constexpr timer_key T1{"RETRANSMIT_T1", 1, 200, 2000, 500};
constexpr timer_key T2{"RETRANSMIT_T2", 1, 2000, 8000, 4000};
constexpr timer_key NON_INVITE{"NON_INVITE_TS_EXP", 1000, 2000, 180000, 32000};
constexpr timer_key INVITE{"INVITE_TS_EXP", 1000, 5000, 360000, 180000};
constexpr timer_key UNANSWER{"UNANSWER_EXP", 1000, 32000, 600000, 32000};
constexpr timer_key UNANSWER_FORWARD{"UNANSWER_FW_EXP", 1000, 5000, 600000, 30000};
constexpr timer_key CALLEE_UNANSWER{"CALLEE_UNANSWER_EXP", 1000, 16000, INT_MAX, 0};
constexpr timer_key KEEPALIVE{"SIP_KEEPALIVE_INTERVAL", 1, 1, 600, 10};

int read_timer(const timer_key& key, int when_absent) {
  const auto text = getsyscfg(key.name);
  if (!text || text->empty()) return when_absent;
  const int64_t value = int64_t{to_int_prefixed(*text)} * key.scale;
  return value >= key.least && value <= key.most ? static_cast<int>(value) : key.fallback;
}

}  // namespace

void set_sip_default_value() {
  constexpr int KEEP = -1;  // `set_sip_timer_value` leaves such a timer as it is.
  const int t1 = read_timer(T1, KEEP);
  const int t2 = read_timer(T2, KEEP);
  const int non_invite = read_timer(NON_INVITE, KEEP);
  const int invite = read_timer(INVITE, KEEP);
  unanswer_exp = read_timer(UNANSWER, unanswer_exp);
  unanswer_fw_exp = read_timer(UNANSWER_FORWARD, unanswer_fw_exp);
  gi_caller_drop_call_exp = read_timer(CALLEE_UNANSWER, gi_caller_drop_call_exp);

  LOG_FMT("t1=%d t2=%d iv_ts=%d non_iv_ts=%d unanswer_exp=%d", t1, t2, invite, non_invite,
          unanswer_exp);
  set_sip_timer_value(t1, t2, non_invite, invite);

  if (getsyscfg("SIP_MSG_POUND_AS_POUND") == "1") set_sip_pound_as_alphanum(1);
  keepalive_exp = read_timer(KEEPALIVE, keepalive_exp);
}

}  // namespace fxsipd
