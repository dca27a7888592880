// The "DISPATCH" commands: what an attendant who is talking does with the first waiting call.
#include "core/log.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/timers.h"
#include "ua/actions.h"

namespace fxsipd {
namespace {

// Time for the caller's ACK, before which the dialog takes no re-INVITE (RFC 3261 section 14.1).
constexpr milliseconds HOLD_AFTER_ANSWER = 100ms;

int with_waiting_call(line& l, int (*action)(line&, call& waiting)) {
  if (l.calls.empty()) {
    LOG_MSG("No pending call");
    return REFUSE;
  }
  call& first = *l.calls.front();
  return first.i_status == CALL_WAITING ? action(l, first) : ACCEPT;
}

int hold_in_place(line& l, call& waiting) {
  if (phone_reinvite(waiting, REINVITE_HOLD) != 0) {
    LOG_MSG("reinvite failed!");
    return REFUSE;
  }
  waiting.i_status = CALL_HELD;
  // The attendant may have hung up meanwhile.
  if (l.i_state == LS_CONNECTED) return on_connected_lne_refresh(l);
  show_pending(l);
  return ACCEPT;
}

ktimer_result dispatching_holding(line& l) {
  with_waiting_call(l, hold_in_place);
  return KTIMER_DONE;
}

int talk_to(line& l, call& waiting) {
  l.cur_call = line_take_call(l, waiting);
  waiting.i_status = CALL_ACTIVE;
  answer(waiting);
  return on_connected_lne_refresh(l);
}

int keep_hold(line& l, call& waiting) {
  answer(waiting);
  line_set_timer(l, HOLD_AFTER_ANSWER, dispatching_holding);
  return ACCEPT;
}

int keep_reject(line& /*l*/, call& waiting) {
  phone_unanswer(waiting, 486);
  return ACCEPT;
}

int drop_answer(line& l, call& waiting) {
  hang_up(l);
  return talk_to(l, waiting);
}

int hold_answer(line& l, call& waiting) {
  return hold_current_call(l, queue_end::back) ? talk_to(l, waiting) : REFUSE;
}

}  // namespace

int on_connected_dispatching_keep_hold(line& l) {
  LOG_CHECKPOINT();
  return with_waiting_call(l, keep_hold);
}

int on_connected_dispatching_keep_reject(line& l) {
  LOG_CHECKPOINT();
  return with_waiting_call(l, keep_reject);
}

int on_connected_dispatching_drop_answer(line& l) {
  LOG_CHECKPOINT();
  return with_waiting_call(l, drop_answer);
}

int on_connected_dispatching_hold_answer(line& l) {
  LOG_CHECKPOINT();
  return with_waiting_call(l, hold_answer);
}

}  // namespace fxsipd
