// A call that the user places, from its INVITE to the answer or the busy tone.
#include "core/log.h"
#include "core/options.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/timers.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/media.h"

namespace fxsipd {
namespace {

struct status_text {
  int status;
  std::string_view text;
};

// Statuses that get their own wording. busy_display searches the table and falls back to "LINE
// BUSY" for the rest: 484 gives "PARTIAL DIAL", 486 gives "LINE BUSY".
constexpr status_text ict_4xx_err[] = {
    {404, "VACANT NUMBER"},
    {408, "NO ANSWER"},
    {484, "PARTIAL DIAL"},
};

std::string busy_display(const line& l) {
  for (const status_text& row : ict_4xx_err) {
    if (row.status == l.i_last_status) return std::string(row.text);
  }
  return "LINE BUSY";
}

void restart_caller_drop_timer(line& l) {
  // Zero turns the limit off. Other values are milliseconds, counted anew from this call.
  if (gi_caller_drop_call_exp == 0) return;
  line_set_timer(l, milliseconds(gi_caller_drop_call_exp), lne_caller_drop_call_timer);
}

// Fax needs both flags: the line has to have it enabled and the call has to have it too.
bool is_fax(call& c) {
  return line_of(c).i_t38 && c.i_t38;
}

void start_media(call& c) {
  if (is_fax(c)) {
    phone_init_t38_media(c, codec_source::remote_sdp, true);
  } else {
    phone_init_media(c, codec_source::remote_sdp);
  }
}

// The answer may name another address or codec than the early media did.
void restart_media(call& c) {
  // The channel is taken out of use before its settings change and enabled again afterwards, so
  // that media does not run on half-changed settings.
  phone_disable_media(c);
  if (is_fax(c)) {
    phone_set_t38_channel_info(c, true);
  } else {
    phone_set_channel_info(c);
  }
  phone_enable_media(c);
}

// Common path for an answered call. The caller passes the media step, since what has been set up
// by then depends on whether there was early media. A line without a current call is refused
// before anything is sent or shown.
int start_talking(line& l, void (*set_up_media)(call&)) {
  if (!l.cur_call) return REFUSE;
  call& c = *l.cur_call;
  phone_ack(c);
  set_up_media(c);
  // Cleared once the media step has run: from here on the media belongs to the conversation.
  c.i_early_media = false;
  // The conversation's time starts at the answer, not at the INVITE.
  c.start_time = clock_wall();

  show(l, {.standard = {"ss", callstate_text(l)}, .detail = callstate_detail(l) + "\n"});
  show_pending(l);
  show(l, {.standard = {"CONNECTED"}});
  report_used(l);
  return ACCEPT;
}

// `line_end` closes the CCP detail and is the one thing in which the two callers differ. A last
// status of 408 shows "display NO ANSWER" and the detail "reason: NO ANSWER".
int refused_after_ringing(line& l, std::string_view line_end) {
  const std::string reason = busy_display(l);
  show(l, {.standard = {"bz", "display " + reason},
           .old = {"REASON LINEBUSY", "hu"},
           .detail = concat({"reason: ", reason, line_end})});
  show_call_record(l, unanswered_record(l, CALL_OUT));
  start_busy_tone_timeout(l);
  return ACCEPT;
}

// The callers pass the standard texts because their order differs by state. The record is made
// before cancel_call, while the call is still as the timeout found it.
int timed_out(line& l, std::initializer_list<std::string_view> standard) {
  show(l, {.standard = standard, .old = {"REASON CALLEND", "hu"}, .detail = "reason: TIME OUT\n"});
  show_call_record(l, unanswered_record(l, CALL_OUT));
  cancel_call(l);
  start_busy_tone_timeout(l);
  return ACCEPT;
}

// Hanging up on a consultation that has not been answered makes the transfer a blind one.
int abandon_call(line& l) {
  // The consultation is cancelled first, then the queued call is referred to the same digits.
  // Without a pending transfer the queued calls are left alone. When the queue is empty or the
  // REFER fails, transfer_blind returns false and the display is not refreshed.
  cancel_call(l);
  if (l.i_transfer == TRANSFER_PENDING && transfer_blind(l)) line_show_pending_call(l);
  return ACCEPT;
}

}  // namespace

// The timer is restarted on this path but not in on_remote_in_prog_lne_remote_ringing, so ringing
// that is reported there does not extend the wait.
int on_dialing_lne_remote_ringing(line& l) {
  restart_caller_drop_timer(l);
  return on_remote_in_prog_lne_remote_ringing(l);
}

int on_remote_in_prog_lne_remote_ringing(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"wt"}, .old = {"wt"}});
  return ACCEPT;
}

int on_dialing_lne_remote_in_prog(line& l) {
  LOG_CHECKPOINT();
  // With the virtual tone on, "wt" is already playing, so the far end's early media is not set up.
  if (gi_virtual_rb_tone == 0 && l.cur_call) {
    // Tells on_remote_ringing_lne_remote_answer that a channel exists, which then has to be
    // restarted rather than set up.
    l.cur_call->i_early_media = true;
    line_ui_cmd(l, "ss");
    phone_init_media(*l.cur_call, codec_source::remote_sdp);
  }
  restart_caller_drop_timer(l);
  return ACCEPT;
}

int on_dialing_lne_remote_answer(line& l) {
  LOG_CHECKPOINT();
  return start_talking(l, [](call& c) { phone_init_media(c, codec_source::remote_sdp); });
}

int on_remote_ringing_lne_remote_answer(line& l) {
  LOG_CHECKPOINT();
  // Ringing can be reached with or without early media. Without a current call the choice falls on
  // start_media, which is never run, because start_talking refuses first.
  return start_talking(l, l.cur_call && l.cur_call->i_early_media ? restart_media : start_media);
}

int on_remote_in_prog_lne_remote_answer(line& l) {
  LOG_CHECKPOINT();
  return start_talking(l, restart_media);
}

int on_dialing_lne_held(line& l) {
  LOG_CHECKPOINT();
  if (!l.cur_call) return REFUSE;
  call& c = *l.cur_call;
  // The answer has to be acknowledged even though the call is held; otherwise the far end would go
  // on repeating it.
  phone_ack(c);
  // We send nothing to a far end that holds the call (RFC 3264 section 8.4). The conversation,
  // and its time, begin when it takes the call up.
  if (std::exchange(c.i_early_media, false)) phone_disable_media(c);
  return ACCEPT;
}

int on_dialing_lne_remote_busy(line& l) {
  LOG_CHECKPOINT();
  const std::string reason = busy_display(l);
  show(l, {.standard = {"display " + reason, "bz"},
           .old = {"REASON LINEBUSY", "hu"},
           .detail = reason + "\n"});
  const call_record record = unanswered_record(l, CALL_OUT);
  // The CCP dialect gets the record in any case, the others only when the called user is known.
  if (gi_old_ui == UI_DIALECT_CCP || !record.who.user.empty()) show_call_record(l, record);
  start_busy_tone_timeout(l);
  return ACCEPT;
}

int on_remote_ringing_lne_remote_busy(line& l) {
  LOG_CHECKPOINT();
  return refused_after_ringing(l, "");
}

int on_remote_in_prog_lne_remote_busy(line& l) {
  LOG_CHECKPOINT();
  return refused_after_ringing(l, "\n");
}

int on_dialing_lne_timeout(line& l) {
  LOG_CHECKPOINT();
  return timed_out(l, {"display CALL END", "bz"});
}

int on_remote_in_prog_lne_timeout(line& l) {
  LOG_CHECKPOINT();
  return timed_out(l, {"bz", "display CALL END"});
}

int on_dialing_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  // In the default dialect the idle text goes out before the record. The other dialects get just
  // the record here.
  if (gi_old_ui == UI_DIALECT_DEFAULT) show_idle(l);
  show_call_record(l, unanswered_record(l, CALL_OUT));
  return abandon_call(l);
}

int on_remote_ringing_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  show_idle(l, unanswered_record(l, CALL_OUT));
  return abandon_call(l);
}

int on_dialing_lue_hook_flash(line& l) {
  // Gives up the call and goes on as if the handset had been put down and lifted again.
  LOG_CHECKPOINT();
  line_hang_up_and_lift(l);
  return ACCEPT;
}

int on_call_end_lne_local_timeout(line& l) {
  LOG_CHECKPOINT();
  show_idle(l);
  return ACCEPT;
}

int on_call_end_lue_hook_flash(line& l) {
  // Tries to take back the first queued call, or the one its slot names. When there is none, the
  // retrieve fails or the dialect is the old one, the flash works as hanging up and lifting.
  if (on_dial_lue_hold(l) == ACCEPT) return ACCEPT;
  line_hang_up_and_lift(l);
  return REFUSE;
}

}  // namespace fxsipd
