// What the service modes do differently. tables.cpp says what each mode is for.
#include "core/log.h"
#include "core/options.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/timers.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/phone.h"

namespace fxsipd {
namespace {

// An attended transfer for which the user need not hang up.
int transfer_on_command(line& l) {
  // Checked before anything is sent, because transfer_attended dereferences the current call, its
  // dialog and the front of the queue without testing them. A refusal therefore leaves both calls
  // as they were, which mode4_on_connected_lne_retrieve relies on.
  if (!can_transfer_attended(l)) return REFUSE;
  transfer_attended(l, l.s_dial_digits);
  show(l, {.standard = {"idle"}});
  line_show_pending_call(l);
  return ACCEPT;
}

// Mode 5 holds one call at most.
bool hold_only_call(line& l) {
  // The current call is counted along with the queue. With a limit of 2, an empty queue gives 0 +
  // 1 = 1 and the hold goes ahead, while one queued call gives 1 + 1 = 2 and is refused before any
  // re-INVITE is sent.
  if (l.calls.size() + 1 == gi_max_pending_call) {
    LOG_MSG("disable retrieve");
    return false;
  }
  return hold_current_call(l, queue_end::back);
}

}  // namespace

// Mode 1

int on_mode1_ct_dial_lue_input(line& l) {
  // Takes the input as it stands, without cut_dial_digits, so a '#' stays in the number. The
  // hook-off handler is then called directly: a queued call is transferred to the digits at once,
  // with no window in which to hang up.
  l.s_dial_digits = l.s_input;
  return on_ct_waiting_lue_hook_off(l);
}

// Mode 2

int on_mode2_dial_lue_input(line& l) {
  LOG_CHECKPOINT();
  take_dial_digits(l);
  // A queued call turns the digits into a transfer target. No INVITE is sent yet; the window's
  // timer decides whether they are called as a consultation.
  if (!l.calls.empty()) {
    start_blind_transfer_window(l);
    return ACCEPT;
  }
  if (!place_dialled_call(l)) return REFUSE;
  show_connecting(l);
  return ACCEPT;
}

int on_mode2_dialing_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  // With nothing queued this is an ordinary abandoned call and gets its record, built before
  // cancel_call acts on the call. With a queued call it is the start of a blind transfer, so no
  // record is shown here.
  if (l.calls.empty()) show_idle(l, unanswered_record(l, CALL_OUT));
  cancel_call(l);
  // Does not look at i_transfer, unlike abandon_call: in this mode a queued call is enough.
  // transfer_blind returns false on an empty queue, and the pending call is then not shown.
  if (transfer_blind(l)) line_show_pending_call(l);
  return ACCEPT;
}

int on_mode2_connected_lue_transfer(line& l) {
  LOG_CHECKPOINT();
  return transfer_on_command(l);
}

// The server mixes: the far end is sent to a conference that replaces the held call.
int on_mode2_connected_lue_conf(line& l) {
  LOG_CHECKPOINT();
  const call_ptr held = first_queued(l);
  // All three are needed: the REFER goes out on the current call, and both the conference name and
  // the Replaces value come from the held call's dialog.
  if (!l.cur_call || !held || !held->dialog) return REFUSE;
  // A local user name of 200 gives "conf_200".
  const std::string target = "conf_" + held->dialog->local_uri.url.username;
  if (phone_refer(*l.cur_call, target, replaces_value(*held->dialog)) != 0) {
    LOG_MSG("refer error!");
    return REFUSE;
  }
  // Both calls stay on the line after the REFER; this mark is what records that the conference has
  // been asked for.
  l.i_transfer = TRANSFER_CONF_SENT;
  return ACCEPT;
}

// Mode 3

int on_mode3_connected_lue_transfer(line& l) {
  LOG_CHECKPOINT();
  if (!l.calls.empty()) return transfer_on_command(l);
  line_set_timer(l, 0ms, line_transfer_ex_timer);  // Whose row has another next state.
  return REFUSE;
}

// Mode 4

int on_mode4_connected_lue_hook_flash(line& l) {
  LOG_CHECKPOINT();
  // Remembered so that mode4_on_connected_lne_held can tell a hold that follows the user's flash
  // from one that does not.
  l.i_flash = true;
  return l.cur_call ? phone_flashhook(*l.cur_call) : REFUSE;
}

int mode4_on_connected_lne_retrieve(line& l) {
  LOG_CHECKPOINT();
  // A pending transfer is completed if both calls allow it. If transfer_on_command refuses, it has
  // changed nothing, and the current call is hung up instead.
  if (l.i_transfer == TRANSFER_PENDING && transfer_on_command(l) == ACCEPT) return ACCEPT;
  if (!l.cur_call) return REFUSE;
  hang_up(l);
  return ACCEPT;
}

int mode4_on_connected_lne_held(line& l) {
  LOG_CHECKPOINT();
  // Reads and clears the flag in one step, so one flash accounts for one hold. Flash then held
  // arms the retrieve timer; a second held without a new flash arms the held timer.
  const bool flashed = std::exchange(l.i_flash, false);
  line_set_timer(l, 0ms, flashed ? mode4_lne_retrieve_timer : mode4_lne_held_timer);
  return ACCEPT;
}

int mode4_on_idle_in_held_lne_call_in(line& l) {
  LOG_CHECKPOINT();
  l.i_flash = false;
  if (!l.cur_call) return REFUSE;
  answer(*l.cur_call);
  // answer() returns nothing, so whether it worked is read from the call itself.
  return l.cur_call->answered ? ACCEPT : REFUSE;
}

int on_mode4_refer_lue_input(line& l) {
  LOG_CHECKPOINT();
  take_dial_digits(l);
  // The Replaces argument is empty, so the far end is sent to the digits as a new call and not
  // into an existing one.
  if (l.cur_call) phone_refer(*l.cur_call, l.s_dial_digits, {}, phone_of(l).s_proxy);
  show(l, {.standard = {"ss", "display REFERING"}});
  return ACCEPT;
}

// Mode 5

int mode5_on_dial_lue_input(line& l) {
  LOG_CHECKPOINT();
  take_dial_digits(l);
  if (!place_dialled_call(l)) return REFUSE;
  // Tested after the call has been placed: an empty queue means an ordinary call, otherwise it is
  // a consultation and the user is told how to make the transfer unattended.
  if (l.calls.empty()) {
    show(l, {.standard = {"ss", "display CONNECTING " + l.s_dial_digits},
             .ccp = {"CONNECTING\nreason: call\n"}});
  } else {
    line_ui_cmd(l, "ss");
    line_ui_cmd(l, "display PRESS 'Esc' FOR UNATTENDED TRANSFER");
  }
  return ACCEPT;
}

int mode5_on_ct_dial_lue_input(line& l) {
  take_dial_digits(l);
  // Runs the timeout's handler directly, so the target is called at once instead of after the
  // blind transfer window.
  on_ct_waiting_lne_ct_wt_timeout(l);
  show(l, {.standard = {"ss", "display HANGUP FOR BLNDXFR"},
           .ccp = {"TRANSFERING\nmessage: HANGUP FOR BLIND TRANSFER\n"}});
  return ACCEPT;
}

// No REFER: the switch joins the two parties when it sees us leave both calls.
int mode5_on_ct_waiting_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  // The pointer keeps the held call alive while it gets its BYE. The consultation is cancelled
  // after that, and the line goes idle without a record.
  if (const call_ptr held = first_queued(l)) {
    phone_bye(*held);
    cancel_call(l);
    show_idle(l);
    return ACCEPT;
  }
  // Built before cancel_call, because it is derived from the call that is about to be cancelled.
  // It is sent last, once the display is idle again.
  const call_record record = unanswered_record(l, CALL_OUT);
  cancel_call(l);
  line_ui_cmd(l, "ss");
  line_ui_cmd(l, "idle");
  line_show_pending_call(l);
  line_ui_cmd(l, build_cdr_1(record));
  return ACCEPT;
}

int mode5_on_connected_lue_hook_flash(line& l) {
  LOG_CHECKPOINT();
  // Comes before any text, so that a refused hold leaves the display and i_flash as they were.
  if (!hold_only_call(l)) return REFUSE;
  show(l, {.standard = {"LED:ON", "dial", "dl"}, .ccp = {"DIAL\nreason: hold\n"}});
  l.i_flash = true;
  return ACCEPT;
}

int mode5_on_connected_lue_hold(line& l) {
  LOG_CHECKPOINT();
  if (!hold_only_call(l)) return REFUSE;
  show(l, {.standard = {"LED:ON", "display HOLDING", "ss"}, .ccp = {"IDLE\nreason: hold\n"}});
  return ACCEPT;
}

}  // namespace fxsipd
