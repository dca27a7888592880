// The telephone rings: for a new call, for one that was left on hold, or for a failed transfer.
#include "core/log.h"
#include "core/options.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/timers.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/callback.h"
#include "ua/media.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_CALLER_NUMBER = 127;

// An id of -1 adds no prefix. Otherwise id 2 and user 1001 give "#21001", with nothing between the
// two. The limit applies to the whole text, so an overlong number loses its end and keeps its
// prefix.
std::string caller_number(const line& l) {
  const int id = get_line_id(l);
  const std::string prefix = id == -1 ? "" : "#" + std::to_string(id);
  return (prefix + line_get_user_name(l)).substr(0, MAX_CALLER_NUMBER);
}

// User 1001 with the name Desk and no line id gives "ci(1001,Desk)".
std::string caller_id_text(const line& l) {
  return concat({"ci(", caller_number(l), ",", line_get_display_name(l), ")"});
}

std::string ring_text(const line& l) {
  return "rg" + std::to_string(l.i_ring_type);
}

void start_ring_timeout(line& l) {
  line_set_timer(l, milliseconds(unanswer_exp), line_incoming_call_noresponse_timeout);
}

// Stops the ringing first, then shows the idle line together with an incoming record that has no
// conversation.
void show_missed_call(line& l) {
  show(l, {.standard = {"ss"}, .old = {"hu"}});
  show_idle(l, unanswered_record(l, CALL_IN));
}

// The record is made before phone_unanswer ends the call it describes. If the call has already
// gone, the display is still put right and no response is sent.
int refuse_call(line& l, int status) {
  show_missed_call(l);
  if (l.cur_call) phone_unanswer(*l.cur_call, status);
  return ACCEPT;
}

void stop_ringing(line& l) {
  line_ui_cmd(l, "ss");
  show_idle(l);
}

// The far end may have moved the call to fax while it rang back, and our answer took that up; the
// channel, still set up for audio, then switches to fax as a conversation's does.
void take_up(line& l, call& c) {
  if (!l.i_t38 || !c.i_t38) {
    phone_enable_media(c);
  } else if (phone_switch_to_t38(c, true) == 0) {
    line_ui_cmd(l, "T38");
  }
}

}  // namespace

int on_idle_lne_call_in(line& l) {
  LOG_MSG("incoming call");
  const std::string caller_id = caller_id_text(l);
  show(l, {.standard = {caller_id, ring_text(l)},
           .old = {caller_id},
           .detail = concat(
               {"nunmber: ", caller_number(l), "\nname: ", line_get_display_name(l), "\n"})});
  // One timer or the other is armed, never both: an account that forwards on no answer waits
  // unanswer_fw_exp, the others unanswer_exp, both in milliseconds.
  if (l.cur_call && alias_forwards_on_no_answer(l.cur_call->alias)) {
    line_set_timer(l, milliseconds(unanswer_fw_exp), line_incoming_call_noanswer_forward);
  } else {
    start_ring_timeout(l);
  }
  return ACCEPT;
}

int on_dial_lne_call_in(line& l) {
  LOG_MSG("incoming call");
  // "idle" comes first because the line is at dial tone, which has to end before the caller is
  // shown and the ringing starts. The forwarding timer is not used on this path.
  show(l, {.standard = {"idle", caller_id_text(l), ring_text(l)}});
  start_ring_timeout(l);
  return ACCEPT;
}

int on_ringing_lue_hook_on(line& l) {
  LOG_MSG("line handle hook up");
  if (!l.cur_call) return REFUSE;
  show(l, {.standard = {"ss", "CONNECTED"}});
  show_talking(l);
  LOG_OUT("call i_sdp_flag:%d\n", l.cur_call->i_sdp_flag ? 1 : 0);
  // Stamps the start time and connects the call. The ringing has been stopped by then, as "ss"
  // goes out above.
  answer(*l.cur_call);
  return ACCEPT;
}

int on_ringing_lne_call_end(line& l) {
  LOG_CHECKPOINT();
  show_missed_call(l);
  return ACCEPT;
}

int on_ringing_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  // 486 is Busy Here: the caller learns that the call was turned down at this telephone.
  return refuse_call(l, 486);
}

int on_ringing_lue_dnd(line& l) {
  // 480 is Temporarily Unavailable, which sets do-not-disturb apart from the 486 of a refused
  // call.
  LOG_CHECKPOINT();
  return refuse_call(l, 480);
}

int on_ringing_noresponse_timeout(line& l) {
  LOG_CHECKPOINT();
  stop_ringing(l);
  show_call_record(l, unanswered_record(l, CALL_IN));
  // The call can have ended before the timer fires. The ringing and the record are dealt with
  // above, so only the signalling is skipped.
  if (!l.cur_call) return ACCEPT;
  // Mode 5 sends one more 180 Ringing ahead of the final 408 Request Timeout.
  if (gi_omode == 5) phone_respond(*l.cur_call, 180);
  phone_unanswer(*l.cur_call, 408);
  return ACCEPT;
}

int on_ringing_noanswer_forward(line& l) {
  LOG_MSG("no answer forward");
  stop_ringing(l);
  show_call_record(l, unanswered_record(l, CALL_IN));
  if (!l.cur_call) return ACCEPT;
  // The call holds its INVITE transaction weakly, so it may have ended by now, and then nothing is
  // forwarded. The locked pointer keeps it alive while forward_process uses it.
  if (const auto transaction = l.cur_call->inv_trans.lock()) {
    forward_process(*transaction, l.cur_call->alias, *transaction->orig_request);
  }
  // Done last, because the forwarding above still reads the call's account. The call is destroyed
  // whether or not it was forwarded.
  call_destroy(*l.cur_call);
  return ACCEPT;
}

int on_idle_lne_retrieve(line& l) {
  LOG_MSG("retrieving call");
  const party who = line_get_party(l, l.cur_call.get());
  show(l, {.standard = {"SCRI PICK UP TO RECONNECT " + who.user, "lchold"},
           .detail = concat({"number: ", who.user, "\nname: ", who.name, "\n"})});
  // The same limit as for a new call; an unanswered reminder ends in a BYE, not in a failure
  // response, as the call has been answered before.
  start_ring_timeout(l);
  return ACCEPT;
}

int on_retrieving_lue_hook_on(line& l) {
  LOG_MSG("line handle hook up");
  // The media is enabled, or switched to fax, before the display reports the conversation. Without
  // a current call just the texts and the tone timer are left.
  if (l.cur_call) take_up(l, *l.cur_call);
  show(l, {.standard = {"dial", "ss"}});
  // The empty argument leaves the CCP detail without its closing newline.
  show_talking(l, "");
  line_set_timer(l, INDICATION_TONE_DELAY, lne_indication_tone_timer);
  return ACCEPT;
}

int on_retrieving_noresponse_timeout(line& l) {
  LOG_CHECKPOINT();
  stop_ringing(l);
  hang_up(l);
  return ACCEPT;
}

int on_idle_lne_local_ring(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"rg1", "display TRANSFER FAILED"}});
  return ACCEPT;
}

int on_local_ringing_lue_hook_on(line& l) {
  LOG_CHECKPOINT();
  // When the retrieve cannot be sent, take_back moves the call to the front of the queue and
  // leaves no current call. Nothing is shown then, and that missing current call is what lets
  // on_local_ringing_lue_hook_off accept.
  if (!l.cur_call || !take_back(l, *l.cur_call)) return REFUSE;
  show(l, {.standard = {"ss", "dial"}});
  show_talking(l);
  return ACCEPT;
}

// The only way out after a pick-up that could not retrieve the call.
int on_local_ringing_lue_hook_off(line& l) {
  return l.cur_call ? REFUSE : on_dial_lue_hook_off(l);
}

int on_local_ringing_lne_call_end(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"ss"}, .old = {"hu"}});
  show_idle(l);
  return ACCEPT;
}

}  // namespace fxsipd
