#include "transaction/sip_timer.h"

#include "core/log.h"

namespace fxsipd {
namespace {

// Gives the value that is in force afterwards.
int update(milliseconds& setting, int value) {
  if (value > 0) setting = milliseconds(value);
  return static_cast<int>(setting.count());
}

}  // namespace

void set_sip_timer_value(int t1, int t2, int non_invite_timeout, int invite_timeout) {
  LOG_OUT("t1=%d t2=%d iv_ts=%d non_iv_ts=%d", update(retransmit_t1, t1), update(retransmit_t2, t2),
          update(invite_ts_exp, invite_timeout), update(non_invite_ts_exp, non_invite_timeout));
}

}  // namespace fxsipd
