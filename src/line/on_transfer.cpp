// Transferring a held call: dialling its target, and the consultation or the blind transfer.
#include "core/log.h"
#include "core/options.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/uitrans.h"

namespace fxsipd {

int on_connected_lue_transfer(line& l) {
  LOG_CHECKPOINT();
  // The dialect is tested first, so that no hold is sent for a transfer that the old one does not
  // offer. The call goes to the front because transfer_blind and transfer_attended act on the
  // first queued call.
  if (gi_old_ui == UI_DIALECT_OLD || !hold_current_call(l, queue_end::front)) return REFUSE;
  l.i_transfer = TRANSFER_PENDING;
  show(l, {.standard = {"LED:ON", "dial", "dl"}, .detail = "reason: transfer\n"});
  return ACCEPT;
}

int on_dial_lue_transfer(line& l) {
  LOG_CHECKPOINT();
  // A transfer needs somebody to transfer, so the mark is set only when a call is queued.
  if (l.calls.empty()) return REFUSE;
  l.i_transfer = TRANSFER_PENDING;
  return ACCEPT;
}

int on_ct_dial_lue_input(line& l) {
  LOG_FMT("copy input %s to contact", l.s_input.c_str());
  // Keeps the whole input, while take_dial_digits may drop a '#' and what follows from the digits
  // to be called.
  l.s_transfer_target = l.s_input;
  take_dial_digits(l);
  start_blind_transfer_window(l);
  return ACCEPT;
}

int on_ct_dial_lue_transfer(line& l) {
  return gi_old_ui == UI_DIALECT_OLD ? REFUSE : on_dialing_lue_transfer(l);
}

int on_ct_waiting_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  if (l.calls.empty()) {
    line_ui_cmd(l, "idle");
    line_show_pending_call(l);
  } else {
    // The user hung up inside the window. If the REFER fails, the call stays queued, and the line
    // is shown idle either way.
    transfer_blind(l);
    show_idle(l);
  }
  return ACCEPT;
}

// The user stayed on the line until the window ran out, so the digits are called as a
// consultation.
int on_ct_waiting_lne_ct_wt_timeout(line& l) {
  LOG_CHECKPOINT();
  cut_dial_digits(l);
  if (!place_dialled_call(l)) return REFUSE;
  show_connecting(l);
  return ACCEPT;
}

// The user gives the transfer up, and with it a consultation that is being set up.
int on_dialing_lue_transfer(line& l) {
  LOG_CHECKPOINT();
  if (l.i_transfer != TRANSFER_PENDING) {
    LOG_MSG("not in transfer mode!");
    return REFUSE;
  }
  if (l.calls.empty()) {
    LOG_MSG("no pending call!");
    return REFUSE;
  }
  // Has to come before resume, which assigns the retrieved call to cur_call over whatever is
  // there.
  cancel_call(l);
  line_end_transfer(l);
  return resume(l, first_queued(l).get());
}

}  // namespace fxsipd
