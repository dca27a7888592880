#include "line/timers.h"

#include <algorithm>

#include "core/log.h"
#include "ua/actions.h"
#include "ua/phone.h"

namespace fxsipd {
namespace {

ktimer_result raise_event(line& l, line_event event) {
  line_change_state(l, event);
  return KTIMER_DONE;
}

void keep_only_in(line& l, std::initializer_list<line_state> states, ktimer_fn<line> timer) {
  if (std::find(states.begin(), states.end(), l.i_state) == states.end()) {
    ktimer_reset(timers_of(l), timer, l);
  }
}

}  // namespace

ktimer_result line_hook_on_timer(line& l) {
  return raise_event(l, lue_hook_on);
}
ktimer_result line_hook_off_timer(line& l) {
  return raise_event(l, lue_hook_off);
}
ktimer_result line_hook_flash_timer(line& l) {
  return raise_event(l, lue_hook_flash);
}
ktimer_result line_transfer_ex_timer(line& l) {
  return raise_event(l, lue_transfer_ex);
}
ktimer_result mode4_lne_retrieve_timer(line& l) {
  return raise_event(l, lne_retrieve);
}
ktimer_result mode4_lne_held_timer(line& l) {
  return raise_event(l, mode4_lne_held);
}
ktimer_result line_ct_waiting_timeout(line& l) {
  return raise_event(l, lne_ct_wt_timeout);
}
ktimer_result line_call_end_timeout_timer(line& l) {
  return raise_event(l, lne_local_timeout);
}

ktimer_result line_incoming_call_noresponse_timeout(line& l) {
  LOG_MSG("incoming call no response!");
  return raise_event(l, lne_local_timeout);
}

ktimer_result line_incoming_call_noanswer_forward(line& l) {
  return raise_event(l, lne_noanswer_forward);
}
ktimer_result lne_indication_tone_timer(line& l) {
  return raise_event(l, lne_local_timeout);
}
ktimer_result lne_caller_drop_call_timer(line& l) {
  return raise_event(l, lne_caller_drop_call);
}

ktimer_result lne_bye(line& l) {
  ktimer_reset(timers_of(l), lne_caller_drop_call_timer, l);
  if (l.cur_call) phone_bye(*l.cur_call);
  return KTIMER_DONE;
}

void line_hang_up_and_lift(line& l) {
  line_set_timer(l, 0ms, line_hook_off_timer);
  line_set_timer(l, 0ms, line_hook_on_timer);
}

void line_set_timer(line& l, milliseconds delay, ktimer_fn<line> timer) {
  ktimer_restart(timers_of(l), delay, timer, l);
}

void line_cancel_stale_timers(line& l) {
  keep_only_in(l, {LS_REMOTE_BUSY, LS_CALL_END}, line_call_end_timeout_timer);
  keep_only_in(l, {LS_RINGING, LS_RETRIEVING}, line_incoming_call_noresponse_timeout);
  keep_only_in(l, {LS_RINGING}, line_incoming_call_noanswer_forward);
  keep_only_in(l, {LS_REMOTE_RINGING, LS_REMOTE_IN_PROG}, lne_caller_drop_call_timer);
  keep_only_in(l, {LS_CT_WAITING, LS_DIALING}, line_ct_waiting_timeout);
  keep_only_in(l, {LS_CONNECTED}, lne_indication_tone_timer);
}

}  // namespace fxsipd
