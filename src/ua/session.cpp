#include "ua/session.h"

#include <algorithm>

#include "core/log.h"
#include "core/state_machine.h"
#include "ua/actions.h"
#include "ua/call_requests.h"
#include "ua/digest.h"
#include "ua/media.h"
#include "ua/phone.h"
#include "ua/search.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

// Long enough for the far end to hang up the replaced call by itself.
constexpr milliseconds RELEASE_DELAY = 2s;

// Longer than any telephone rings. A transferee that has said nothing by then has gone away.
constexpr milliseconds NOTIFY_DEADLINE = 10min;

// The slot is emptied first, so that the end of the call is no event for this session.
void hang_up(call_ptr& slot, void (&leave)(call&) = phone_bye) {
  if (const call_ptr c = std::exchange(slot, nullptr)) leave(*c);
}

ktimer_result ct_session_release_timer(ct_session& s) {
  LOG_CHECKPOINT();
  s.i_state = ct_finished;
  hang_up(s.first_call);
  hang_up(s.second_call);
  klist_delete(line_of(s).ct_sessions, [&](const ct_session& other) { return &other == &s; });
  return KTIMER_DONE;
}

int release(ct_session& s) {
  ktimer_restart(timers_of(s), RELEASE_DELAY, ct_session_release_timer, s);
  return 0;
}

// The subscription that a REFER we take makes (RFC 3515 section 2.4.4), in the REFER's dialog.

std::unique_ptr<sip_purpose> notify_purpose(call& c);

void send_notify(call& c, std::string_view state, std::string_view sipfrag) {
  auto notify = build_notify_msg(c, "refer", state, sipfrag);
  if (!notify) {
    LOG_MSG("build notify message error!");
    return;
  }
  c.notify_trans = phone_send_request(phone_of(c), std::move(*notify), notify_purpose(c));
}

// At once, the state so far (RFC 6665 section 4.2.1.2). The subscription lasts as long as we would
// wait for the outcome of a transfer of our own.
void send_first_notify(call& c) {
  c.refer_subscribed = true;
  c.notify_due.clear();
  const auto expires = std::chrono::duration_cast<seconds>(NOTIFY_DEADLINE).count();
  send_notify(c, concat({"active;expires=", std::to_string(expires)}), "SIP/2.0 100 Trying\r\n");
}

// The final one waits for the answer to the first: overtaken by it, the first would be refused for
// its lower CSeq (RFC 3261 section 12.2.2), and the subscriber would hear of the outcome first.
void send_final_notify(call& c, std::string_view sipfrag) {
  if (!std::exchange(c.refer_subscribed, false) || c.ended) return;
  if (c.notify_trans.expired()) {
    send_notify(c, "terminated", sipfrag);
  } else {
    c.notify_due = sipfrag;
  }
}

// A NOTIFY that is refused, or never answered, ends the subscription (RFC 6665 section 4.2.2).
void notify_answered(call& c, bool accepted) {
  c.notify_trans.reset();
  const std::string due = std::exchange(c.notify_due, {});
  if (!accepted) {
    c.refer_subscribed = false;
  } else if (!due.empty() && !c.ended) {
    send_notify(c, "terminated", due);
  }
}

struct notify_request final : call_purpose {
  explicit notify_request(call& c) : call_purpose(c, &call::notify_trans) {}

  void response_received(sip_cb_kind /*kind*/, sip_transaction& transaction,
                         const sip_message& response) override {
    if (call* c = call_purpose_find(*this, transaction)) {
      notify_answered(*c, response.status_code / 100 == 2);
    }
  }

  void ended(sip_transaction& transaction) override {
    if (call* c = call_purpose_find(*this, transaction)) notify_answered(*c, false);
  }
};

std::unique_ptr<sip_purpose> notify_purpose(call& c) {
  return std::make_unique<notify_request>(c);
}

int only_log(ct_session& /*session*/) {
  LOG_CHECKPOINT();
  return 0;
}

// As the transferee. The session is unfinished only while it has its first call.

int on_ct_connecting_remote_busy(ct_session& s) {
  LOG_CHECKPOINT();
  const call_ptr first = std::exchange(s.first_call, nullptr);
  send_final_notify(*first, "SIP/2.0 480 Remote Busy\r\n");
  const line& l = line_of(s);
  if (l.i_state == LS_LOCAL_CONF && first->i_status == CALL_CONF) {
    phone_enable_media_conf(*first);
  } else if (call_is_current(*first) && !line_is_held(l)) {
    phone_enable_media(*first);
  }
  return release(s);
}

int on_ct_remote_ringing_remote_answer(ct_session& s) {
  LOG_CHECKPOINT();
  line& l = line_of(s);
  call& first = *s.first_call;
  call& second = *s.second_call;
  send_final_notify(first, "SIP/2.0 200 OK\r\n");
  if (phone_ack(second) != 0) LOG_MSG("phone ack error!");
  second.i_status = first.i_status;
  second.start_time = clock_wall();

  // The new call takes the old one's place, which is in the queue if the user has since held it.
  const auto queued = std::find(l.calls.begin(), l.calls.end(), s.first_call);
  if (call_is_current(first)) {
    l.cur_call = std::exchange(s.second_call, nullptr);
    phone_init_media(second, codec_source::remote_sdp,
                     l.i_state == LS_HELD ? channel_switch::leave : channel_switch::enable);
    line_change_state(l, lne_retrieve);
    line_change_state(l, lne_refresh);
  } else if (queued != l.calls.end()) {
    *queued = std::exchange(s.second_call, nullptr);
    phone_init_media(second, codec_source::remote_sdp, channel_switch::leave);
    line_change_state(l, lne_refresh);
  }
  return release(s);
}

// Until its INVITE has had a provisional response, a CANCEL could not stop the target's call (RFC
// 3261 section 9.1). That call just ends: the first provisional response still brings the CANCEL
// (`invite_provisional`), and with none the INVITE times out.
void end_target_call(call& c) {
  const auto invite = c.inv_trans.lock();
  if (invite && !invite->last_response) {
    call_destroy(c);
  } else {
    phone_cancel(c);
  }
}

// The target has not answered yet.
int on_ct_connecting_first_call_end(ct_session& s) {
  LOG_CHECKPOINT();
  hang_up(s.second_call, end_target_call);
  return release(s);
}

// As the transferor.

int on_ct_waiting_notify_success(ct_session& s) {
  LOG_CHECKPOINT();
  hang_up(s.first_call);
  return release(s);
}

int on_ct_waiting_notify_failed(ct_session& s) {
  LOG_CHECKPOINT();
  line& l = line_of(s);
  const call_ptr first = std::exchange(s.first_call, nullptr);
  hang_up(s.second_call);

  // Only an idle telephone can ring. Any other finds the call among its held ones.
  if (!l.cur_call) {
    l.cur_call = first;
    if (line_change_state(l, lne_local_ring) == 0) return release(s);
    l.cur_call.reset();
  }
  if (first->answered) first->i_status = CALL_HELD;
  l.calls.push_back(first);
  line_change_state(l, lne_refresh);
  return release(s);
}

int on_ct_waiting_notify_first_call_end(ct_session& s) {
  LOG_CHECKPOINT();
  return release(s);
}

int on_ct_waiting_notify_second_call_end(ct_session& s) {
  LOG_CHECKPOINT();
  if (const call_ptr second = std::exchange(s.second_call, nullptr)) call_destroy(*second);
  return 0;
}

int on_ct_waiting_notify_remote_busy(ct_session& s) {
  on_ct_waiting_notify_second_call_end(s);
  return release(s);
}

constexpr auto& on_ct_connecting_remote_ringing = only_log;
constexpr auto& on_ct_connecting_remote_answer = on_ct_remote_ringing_remote_answer;
constexpr auto& on_ct_remote_ringing_first_call_end = on_ct_connecting_first_call_end;
constexpr auto& on_ct_waiting_refer_response_success = only_log;
constexpr auto& on_ct_waiting_refer_response_failed = on_ct_waiting_notify_failed;
constexpr auto& on_ct_waiting_refer_response_notify_success = on_ct_waiting_notify_success;
constexpr auto& on_ct_waiting_refer_response_notify_failed = on_ct_waiting_notify_failed;

using ct_op = state_op<ct_session, ct_state, ct_event>;

// clang-format off
constexpr ct_op ct_connecting_op_array[] = {
    {cte_remote_ringing,  on_ct_connecting_remote_ringing, ct_remote_ringing},
    {cte_remote_busy,     on_ct_connecting_remote_busy,    ct_finished},
    {cte_remote_answer,   on_ct_connecting_remote_answer,  ct_finished},
    {cte_first_call_end,  on_ct_connecting_first_call_end, ct_finished},
};

constexpr ct_op ct_remote_ringing_op_array[] = {
    {cte_remote_busy,     on_ct_connecting_remote_busy,        ct_finished},
    {cte_remote_answer,   on_ct_remote_ringing_remote_answer,  ct_finished},
    {cte_first_call_end,  on_ct_remote_ringing_first_call_end, ct_finished},
};

constexpr ct_op ct_waiting_refer_response_op_array[] = {
    {cte_refer_success,   on_ct_waiting_refer_response_success,        ct_waiting_notify},
    {cte_refer_failed,    on_ct_waiting_refer_response_failed,         ct_finished},
    {cte_notify_success,  on_ct_waiting_refer_response_notify_success, ct_finished},
    {cte_notify_failed,   on_ct_waiting_refer_response_notify_failed,  ct_finished},
    {cte_first_call_end,  on_ct_waiting_notify_first_call_end,         ct_finished},
};

constexpr ct_op ct_waiting_notify_op_array[] = {
    {cte_notify_success,  on_ct_waiting_notify_success,         ct_finished},
    {cte_notify_failed,   on_ct_waiting_notify_failed,          ct_finished},
    {cte_first_call_end,  on_ct_waiting_notify_first_call_end,  ct_finished},
    {cte_second_call_end, on_ct_waiting_notify_second_call_end, ct_waiting_notify},
    {cte_remote_busy,     on_ct_waiting_notify_remote_busy,     ct_finished},
};

constexpr state_entry<ct_session, ct_state, ct_event> ct_session_state_entry[] = {
    {ct_connecting,             ct_connecting_op_array},
    {ct_remote_ringing,         ct_remote_ringing_op_array},
    {ct_waiting_refer_response, ct_waiting_refer_response_op_array},
    {ct_waiting_notify,         ct_waiting_notify_op_array},
};
// clang-format on

constexpr state_handle<ct_session, ct_state, ct_event> ct_session_state_handle{
    ct_session_state_entry};

ktimer_result ct_session_fail_timer(ct_session& s) {
  ct_session_change_state(s, cte_refer_failed);
  return KTIMER_DONE;
}

// The outcome of our REFER, 0 for none.
void refer_finished(call& c, int status) {
  c.refer_trans.reset();
  const bool accepted = status / 100 == 2;
  if (ct_session* session = phone_search_ct_session_by_call(c, CT_TRANSFEROR)) {
    if (session->first_call.get() != &c) return;
    LOG_FMT("%s", accepted            ? "refer successful!"
                  : status / 100 == 4 ? "refer fail!"
                                      : "refer failed!");
    ct_session_change_state(*session, accepted ? cte_refer_success : cte_refer_failed);
    return;
  }
  LOG_MSG("no transfer session found for refer response!");
  if (call_is_current(c)) {
    line_change_state(line_of(c), accepted ? lne_success : lne_fail);
  } else {
    LOG_MSG("not current call!");
  }
}

// One challenge is answered, with credentials, in a new transaction.
void refer_answered(call* c, const sip_transaction& transaction, const sip_message& response) {
  if (c == nullptr || c->ended) {
    LOG_MSG("no call found for refer response!");
    return;
  }
  if (is_challenge(response.status_code) && can_answer_challenge(response) &&
      !std::exchange(c->refer_challenged, true)) {
    c->refer_trans = phone_send_request(
        phone_of(*c), build_refer_msg_with_auth(*c, *transaction.orig_request, response),
        refer_purpose(*c));
    if (!c->refer_trans.expired()) return;
  }
  refer_finished(*c, response.status_code);
}

struct refer_request final : call_purpose {
  explicit refer_request(call& c) : call_purpose(c, &call::refer_trans) {}

  void response_received(sip_cb_kind /*kind*/, sip_transaction& transaction,
                         const sip_message& response) override {
    refer_answered(call_purpose_find(*this, transaction), transaction, response);
  }

  void ended(sip_transaction& transaction) override {
    if (call* c = call_purpose_find(*this, transaction)) refer_finished(*c, 0);
  }
};

}  // namespace

ct_session::ct_session(fxsipd::line& owner, ct_role role, call_ptr first, call_ptr second)
    : obj_header(obj_name, &owner),
      line(owner),
      i_role(role),
      first_call(std::move(first)),
      second_call(std::move(second)),
      i_state(role == CT_TRANSFEROR ? ct_waiting_refer_response : ct_connecting) {}

ct_session& ct_session_create(line& l, ct_role role, call_ptr first, call_ptr second) {
  if (role == CT_TRANSFEREE) {
    ct_session& s = klist_push(l.ct_sessions, l, role, std::move(first), std::move(second));
    send_first_notify(*s.first_call);
    return s;
  }
  ct_session& s = klist_push_back(l.ct_sessions, l, role, std::move(first), std::move(second));
  ktimer_set(timers_of(l), NOTIFY_DEADLINE, ct_session_release_timer, s);
  return s;
}

int ct_session_change_state(ct_session& session, ct_event event) {
  return state_proc_event(ct_session_state_handle, event, session.i_state, session);
}

void ct_session_fail_soon(ct_session& session) {
  ktimer_set(timers_of(session), 0ms, ct_session_fail_timer, session);
}

std::unique_ptr<sip_purpose> refer_purpose(call& c) {
  return std::make_unique<refer_request>(c);
}

void ct_session_call_ended(ct_session& session, const call& c) {
  if (session.first_call.get() == &c) {
    session.first_call.reset();
    ct_session_change_state(session, cte_first_call_end);
  } else if (session.second_call.get() == &c) {
    session.second_call.reset();
    const bool target_failed = session.i_role == CT_TRANSFEREE;
    ct_session_change_state(session, target_failed ? cte_remote_busy : cte_second_call_end);
  }
}

}  // namespace fxsipd
