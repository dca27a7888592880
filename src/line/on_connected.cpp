// The conversation, and the time that the far end has it on hold.
#include "core/log.h"
#include "core/options.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/timers.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/media.h"

namespace fxsipd {

int on_connected_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  if (l.i_transfer == TRANSFER_PENDING && can_transfer_attended(l)) {
    transfer_attended(l, l.s_transfer_target.value_or(l.s_dial_digits));
    line_ui_cmd(l, "idle");
    line_show_pending_call(l);
    return ACCEPT;
  }
  l.i_flash = false;
  return on_held_lue_hook_off(l);
}

// The keys leave the dialled number alone: it is the target of a transfer that may follow.
int on_connected_lue_input(line& l) {
  LOG_CHECKPOINT();
  if (l.cur_call) phone_dtmf(*l.cur_call, l.s_input);
  return ACCEPT;
}

int on_connected_lne_call_end(line& l) {
  LOG_CHECKPOINT();
  show_call_end(l, finished_record(l.cur_call));
  if (gi_auto_idle != 0) line_set_timer(l, milliseconds(gi_auto_idle), line_call_end_timeout_timer);
  l.i_flash = false;
  return ACCEPT;
}

int on_connected_retrieve_fail(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"display CALL END"}});
  show_call_record(l, finished_record(l.cur_call));
  show(l, {.standard = {"bz"}, .old = {"REASON CALLEND", "hu"}});
  l.i_flash = false;
  hang_up(l);
  return ACCEPT;
}

int on_connected_lne_held(line& l) {
  LOG_CHECKPOINT();
  if (l.cur_call) phone_disable_media(*l.cur_call);
  if (gi_lc_music_on_hold != 0) show(l, {.standard = {"music"}});
  return ACCEPT;
}

int on_connected_lne_refresh(line& l) {
  LOG_CHECKPOINT();
  show_talking(l, "");
  return ACCEPT;
}

int on_connected_lne_gen_indication_tone(line& l) {
  LOG_CHECKPOINT();
  line_ui_cmd(l, "tonef5");
  return ACCEPT;
}

int on_connected_lue_t38(line& l) {
  LOG_CHECKPOINT();
  if (!l.i_t38 || (l.cur_call && phone_reinvite(*l.cur_call, REINVITE_T38) == 0)) return ACCEPT;
  LOG_MSG("reinvite failed!");
  return REFUSE;
}

// A transfer that shares the call learns of its end by itself.
int on_held_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  show_idle(l, finished_record(l.cur_call));
  hang_up(l);
  return ACCEPT;
}

int on_held_lne_retrieve(line& l) {
  LOG_MSG("line handle retrieve");
  show(l, {.standard = {"ss"}, .detail = callstate_detail(l) + "\n"});
  if (l.cur_call) phone_enable_media(*l.cur_call);
  return ACCEPT;
}

int on_held_lne_call_end(line& l) {
  LOG_CHECKPOINT();
  show_call_end(l, finished_record(l.cur_call));
  start_busy_tone_timeout(l);
  return ACCEPT;
}

}  // namespace fxsipd
