/*
 * Moves a line's calls between three places: the current call, the queue and a transfer session.
 * Holding and blind transfer send their request first and move the call when that has worked, so a
 * failure leaves it where it was. Transfers act on the front of the queue, so the end at which a
 * call is queued decides which one is transferred. Placing a call and a blind transfer both read
 * s_dial_digits, which therefore has to be filled beforehand.
 */
#include "line/steps.h"

#include "core/log.h"
#include "core/options.h"
#include "line/timers.h"
#include "ua/actions.h"

namespace fxsipd {

void cut_dial_digits(line& l) {
  // With several servers or numbers a '#' is kept as well, just as when it counts as a digit.
  if (gi_pound_key_as_digit != 0 || gi_mul_svr != 0 || gi_mul_num != 0) return;
  const size_t pound = l.s_dial_digits.rfind('#');
  // "1234#" has its last '#' at index 4 and becomes "1234". A lone "#" has length 1 and is kept,
  // so that the number does not become empty.
  if (pound != std::string::npos && trim(l.s_dial_digits).size() > 1) l.s_dial_digits.resize(pound);
}

void take_dial_digits(line& l) {
  l.s_dial_digits = l.s_input;
  cut_dial_digits(l);
}

bool place_dialled_call(line& l) {
  const int result = phone_invite(l, l.s_dial_digits);
  // Zero means that the INVITE went out. Other results end in a text and busy tone here, so
  // callers can refuse without showing anything themselves.
  if (result == 0) return true;
  const bool unregistered = result == PHONE_NOT_REGISTERED;
  show(l,
       {.standard = {"ss", unregistered ? "display NOT REGISTERED" : "display LINE ERROR", "bz"}});
  return false;
}

void show_connecting(line& l) {
  show(l, {.standard = {"ss", "display CONNECTING " + l.s_dial_digits},
           .detail = concat({"number: ", l.s_dial_digits, "\n"})});
}

void answer(call& c) {
  c.start_time = clock_wall();
  phone_connect(c);
}

void hang_up(line& l) {
  if (l.cur_call) phone_bye(*l.cur_call);
}

void cancel_call(line& l) {
  if (l.cur_call) phone_cancel(*l.cur_call);
}

void show_talking(line& l, std::string_view last_line_end) {
  show(l,
       {.standard = {callstate_text(l)}, .detail = concat({callstate_detail(l), last_line_end})});
  show_pending(l);
  report_used(l);
}

void show_call_end(line& l, const std::optional<call_record>& record) {
  show(l, {.standard = {"bz", "display CALL END"}, .old = {"REASON CALLEND", "hu"}});
  show_call_record(l, record);
}

void start_busy_tone_timeout(line& l) {
  line_set_timer(l, CALL_END_TIMEOUT, line_call_end_timeout_timer);
}

// The call stays in the queue, unlike with take_first_queued. Both return null on an empty queue.
call_ptr first_queued(const line& l) {
  return l.calls.empty() ? nullptr : l.calls.front();
}

call_ptr take_first_queued(line& l) {
  return l.calls.empty() ? nullptr : line_take_call(l, *l.calls.front());
}

bool hold_current_call(line& l, queue_end where) {
  // A missing current call fails in the same way as a re-INVITE that cannot be sent. Queuing waits
  // for success, so that the line does not list a call as held that was never put on hold.
  if (!l.cur_call || phone_reinvite(*l.cur_call, REINVITE_HOLD) != 0) {
    LOG_MSG("reinvite failed!");
    return false;
  }
  queue_current_call(l, where);
  return true;
}

void queue_current_call(line& l, queue_end where) {
  // Needs a current call and does not check for one; the callers do.
  l.cur_call->i_status = CALL_HELD;
  l.calls.insert(where == queue_end::front ? l.calls.begin() : l.calls.end(),
                 std::exchange(l.cur_call, nullptr));
}

bool take_back(line& l, call& c) {
  // Replaces cur_call without looking at it, so another call there has to be queued or cancelled
  // beforehand. `c` may be the current call itself, as in on_local_ringing_lue_hook_on.
  l.cur_call = line_take_call(l, c);
  // A waiting call was never answered, so it needs an answer to its INVITE and not a re-INVITE.
  if (!c.answered) {
    answer(c);
  } else if (phone_reinvite(c, REINVITE_RETRIEVE) != 0) {
    LOG_MSG("reinvite falied");
    // It goes to the front wherever it was before, so first_queued finds it at the next attempt.
    // i_status is not changed on this path.
    l.calls.push_front(std::exchange(l.cur_call, nullptr));
    return false;
  }
  c.i_status = CALL_ACTIVE;
  if (l.calls.empty()) line_end_transfer(l);  // There is nobody left to transfer.
  return true;
}

int resume(line& l, call* c) {
  // Null is accepted, so callers can pass on what an empty queue gives them. On refusal nothing is
  // shown.
  if (c == nullptr || !take_back(l, *c)) return REFUSE;
  show(l, {.standard = {"ss"}});
  show_talking(l);
  return ACCEPT;
}

std::string replaces_value(const sip_dialog& dialog) {
  // The tags are seen from the far end, which compares the to-tag with its own: our remote tag
  // goes there and our local one into from-tag. Call id "x1" with remote tag "r" and local tag "s"
  // gives "x1;to-tag=r;from-tag=s" before escaping.
  const std::string value =
      concat({dialog.call_id, ";to-tag=", dialog.remote_tag, ";from-tag=", dialog.local_tag});
  LOG_FMT("%s", value.c_str());
  return sip_uri_escape_nonascii_and_nondef(value, "-.");
}

void start_blind_transfer_window(line& l) {
  show(l, {.standard = {"ss", "display HANGUP FOR BLNDXFR"},
           .detail = "message: HANGUP FOR BLIND TRANSFER\n"});
  // Hanging up before this expires makes the transfer blind; otherwise the digits are called.
  line_set_timer(l, BLIND_TRANSFER_WINDOW, line_ct_waiting_timeout);
}

bool transfer_blind(line& l) {
  if (l.calls.empty() || phone_refer(*l.calls.front(), l.s_dial_digits) != 0) return false;
  // Taken from the queue only after the REFER has been sent. The null stands for the consultation
  // call, which a blind transfer does not have.
  ct_session_create(l, CT_TRANSFEROR, take_first_queued(l), nullptr);
  return true;
}

// A call that is only waiting has no dialog that a REFER could be sent in.
bool can_transfer_attended(const line& l) {
  return l.cur_call && l.cur_call->dialog && !l.calls.empty() && l.calls.front()->answered;
}

void transfer_attended(line& l, std::string_view target) {
  // Sent while both calls are still on the line, since the next statement takes them away.
  // can_transfer_attended has to hold here, as nothing is tested again.
  const int sent = phone_refer(*l.calls.front(), target, replaces_value(*l.cur_call->dialog));
  ct_session& session =
      ct_session_create(l, CT_TRANSFEROR, take_first_queued(l), std::exchange(l.cur_call, nullptr));
  // The calls have moved to the session even if the REFER failed, so the failure is handled
  // through the session and not returned to the caller.
  if (sent != 0) ct_session_fail_soon(session);
}

}  // namespace fxsipd
