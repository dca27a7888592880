#include "ua/invite_responses.h"

#include <algorithm>

#include "core/log.h"
#include "ua/actions.h"
#include "ua/call_requests.h"
#include "ua/call_sdp.h"
#include "ua/callback.h"
#include "ua/digest.h"
#include "ua/forks.h"
#include "ua/host_port.h"
#include "ua/media.h"
#include "ua/message_readers.h"
#include "ua/phone.h"
#include "ua/registration.h"
#include "ua/route.h"
#include "ua/search.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

constexpr int MAX_AUTH_TRIES = 5;
constexpr int MAX_REDIRECTIONS = 5;

ct_session* transfer_of(call& c) {
  return phone_search_ct_session_by_call(c, CT_TRANSFEREE);
}

// A line that has handed a call over to a transfer may be busy with the next one by now.
void tell_line(call& c, line_event event) {
  if (call_is_current(c)) line_change_state(line_of(c), event);
}

// A response from another branch of a forked INVITE starts the dialog afresh.
bool update_dialog(call& c, const sip_message& response) {
  if (!c.dialog || !sip_dialog_match_as_uac(*c.dialog, response)) {
    auto dialog = sip_dialog_init_as_uac(response);
    if (!dialog) {
      LOG_MSG("dialog init failed");
      return false;
    }
    c.dialog = std::move(dialog);
  }
  sip_dialog_update_route_set_as_uac(*c.dialog, response);
  return true;
}

// Whatever its Content-Type says.
std::optional<sdp_message> answer_sdp(const sip_message& response) {
  if (response.bodies.empty()) {
    LOG_MSG("no body");
    return std::nullopt;
  }
  auto sdp = sdp_message_parse(sip_message_body(response));
  if (!sdp) LOG_MSG("parse sdp message error!");
  return sdp;
}

// The first INVITE.

// A transfer learns of the failure from the end of its call.
void call_failed(call& c, int status) {
  c.inv_trans.reset();
  if (call_is_current(c)) {
    line& l = line_of(c);
    l.i_last_status = status;
    line_change_state(l, lne_remote_busy);
  }
  call_destroy(c);
}

void call_answered(call& c, const sip_message& response) {
  if (!update_dialog(c, response)) {
    call_failed(c, response.status_code);
    return;
  }
  LOG_MSG("update tag!");
  sipmsg_dialog_update_tag_as_uac(*c.dialog, response);
  c.answered = true;
  c.i_auth_tries = 0;
  c.invite.reset();
  // The answer may have come with the early media already.
  if (auto sdp = answer_sdp(response)) c.remote_sdp = std::move(sdp);

  if (c.ended || !c.remote_sdp) {
    // It crossed our CANCEL, or is of no use; only a BYE ends it now (RFC 3261 section 13.2.2.4).
    phone_send_bye(c);
    call_failed(c, response.status_code);
  } else if (ct_session* session = transfer_of(c)) {
    ct_session_change_state(*session, cte_remote_answer);
  } else {
    get_remote_party_outband_dtmf_type(response, c);
    tell_line(c, sdp_is_hold(*c.remote_sdp) ? lne_held : lne_remote_answer);
  }
}

// The new attempt goes to the account's proxy, which is whom the credentials are for.
bool retry_invite(call& c, const sip_transaction& refused, const sip_message& response) {
  const sip_message& challenged = *refused.orig_request;
  sip_uri target = make_sip_uri(c.target.username, c.alias.s_proxy);
  target.headers = c.target.headers;
  sip_message invite = build_invite_msg(c, target, &challenged);
  // A proxy that challenged an earlier attempt still wants its credentials.
  invite.authorizations = challenged.authorizations;
  invite.proxy_authorizations = challenged.proxy_authorizations;
  if (!set_call_sdp_body(invite, c, c.local_sdp)) {
    LOG_MSG("sdp message parse error!");
    return false;
  }
  answer_call_challenge(invite, c, response, add_proxy_auth, add_www_auth);
  c.dialog.reset();
  c.invite = invite;
  c.inv_trans = phone_send_request(phone_of(c), std::move(invite), invite_purpose(c));
  LOG_FMT("old trans(%p),new trans(%p)", static_cast<const void*>(&refused),
          static_cast<const void*>(c.inv_trans.lock().get()));
  return !c.inv_trans.expired();
}

// Re-INVITEs.

// The far end has no T.38: the fax goes on as audio.
void keep_voice(call& c) {
  if (!c.voice_sdp) return;
  c.local_sdp = std::exchange(c.voice_sdp, std::nullopt);
  c.i_t38 = false;
  if (call_is_current(c) && !line_is_held(line_of(c))) phone_enable_media(c);
}

void reinvite_answered(call& c, const sip_message& response) {
  LOG_MSG("200 response for re-INVITE");
  if (c.dialog) sip_dialog_update_route_set_as_uac(*c.dialog, response);
  phone_ack(c);
  // While an offer is still due, this is the answer to an earlier one.
  if (c.i_t38 && !c.ended && !c.reinvite_due) {
    auto sdp = answer_sdp(response);
    const sdp_media* image = sdp ? sdp_message_find_media(*sdp, "image") : nullptr;
    if (image == nullptr || sdp_media_is_off(*image)) {
      keep_voice(c);
    } else {
      c.voice_sdp.reset();
      c.remote_sdp = std::move(sdp);
      phone_switch_to_t38(c, false);
    }
  }
  phone_reinvite_done(c);
}

// The far end knows no such dialog, or cannot be reached (RFC 3261 section 12.2.1.2).
bool ends_dialog(int status) {
  return status == 481 || status == 408;
}

// A call that the line has just held goes on as its conversation, where the line's state has a use
// for that; elsewhere it keeps its place in the queue.
void hold_undone(call& c) {
  line& l = line_of(c);
  if (l.cur_call || !call_is_queued(c)) return;
  const auto at = std::find(l.calls.begin(), l.calls.end(), c.shared_from_this()) - l.calls.begin();
  l.cur_call = line_take_call(l, c);
  if (line_change_state(l, lne_not_acceptable) != 0 && call_is_current(c)) {
    l.calls.insert(l.calls.begin() + at, std::exchange(l.cur_call, nullptr));
  }
}

// The far end refused our offer, and the session stays as it was before it (RFC 3261 section
// 14.1): so does our next offer, and so does the line where its state allows.
void reinvite_undone(call& c) {
  keep_voice(c);
  // An offer made since says what the line wants now.
  if (c.reinvite_due) return;
  switch (c.reinvite_offer) {
    case REINVITE_HOLD:
      c.i_hold = false;
      hold_undone(c);
      break;
    case REINVITE_RETRIEVE:
    case REINVITE_CONF:
      // The line holds again the call that it has taken back, or into a conference.
      c.i_hold = true;
      if (call_is_current(c) || (call_is_queued(c) && c.i_status == CALL_CONF)) {
        line_change_state(line_of(c), lne_not_acceptable);
      }
      break;
    case REINVITE_T38:
      break;
  }
}

void dialog_lost(call& c) {
  if (call_is_current(c) && line_change_state(line_of(c), lne_reinvite_fail) == 0) {
    phone_bye(c);
    return;
  }
  // Wherever the line keeps the call, it ends as if the far end had hung up.
  call_ended_with_bye(c);
}

void reinvite_failed(call& c, int status) {
  if (!c.ended) {
    if (ends_dialog(status)) {
      dialog_lost(c);
    } else {
      reinvite_undone(c);
    }
  }
  phone_reinvite_done(c);
}

bool may_retry(call& c, const sip_message& response) {
  return is_challenge(response.status_code) && can_answer_challenge(response) && !c.ended &&
         c.i_auth_tries++ < MAX_AUTH_TRIES;
}

// The first INVITE.

void invite_provisional(call& c, const sip_transaction& transaction, const sip_message& response) {
  const int status = response.status_code;
  // A CANCEL cannot stop an INVITE that has not arrived yet (RFC 3261 section 9.1).
  if (c.ended && transaction.state == ICT_CALLING) phone_cancel_again(c);
  if (c.ended || (status != 180 && status != 183)) return;

  if (ct_session* session = transfer_of(c)) {
    if (update_dialog(c, response)) ct_session_change_state(*session, cte_remote_ringing);
  } else if (status == 180 && response.bodies.empty()) {
    if (update_dialog(c, response)) tell_line(c, lne_remote_ringing);
  } else if (auto sdp = get_sdp(response).sdp; sdp && update_dialog(c, response)) {
    c.remote_sdp = std::move(sdp);
    tell_line(c, lne_remote_in_prog);
  }
}

void invite_succeeded(call& c, const sip_transaction& transaction, const sip_message& response) {
  c.i_inv_cseq = transaction.cseq.number;
  phone_keep_answered_invite(c, *transaction.orig_request, response);
  call_answered(c, response);
  phone_ack(c);  // In case the line's state has no row for the answer.
  c.inv_trans.reset();
}

// Only a 302 is followed (RFC 3261 section 13.2.2.2). Any other redirection, and one that cannot
// be followed, fails the call at once as a refusal does.
void invite_redirected(call& c, const sip_transaction& /*transaction*/,
                       const sip_message& response) {
  if (c.ended) return;

  ct_session* session = transfer_of(c);
  const bool may_follow = response.status_code == 302 &&
                          (session != nullptr || call_is_current(c)) &&
                          !response.contacts.empty() && c.redirections < MAX_REDIRECTIONS;
  call_ptr next = may_follow ? phone_redirect(c, response.contacts.front().url) : nullptr;
  if (!next) {
    call_failed(c, response.status_code);
    return;
  }
  const call_ptr redirected = c.shared_from_this();
  line& l = line_of(c);
  (session != nullptr ? session->second_call : l.cur_call) = std::move(next);

  auto name = l.s_rpid;  // It is still the same call to the user.
  redirected->inv_trans.reset();
  call_destroy(*redirected);
  l.s_rpid = std::move(name);
}

void invite_refused(call& c, const sip_transaction& transaction, const sip_message& response) {
  if (!may_retry(c, response) || !retry_invite(c, transaction, response)) {
    call_failed(c, response.status_code);
  }
}

// Every handled final response has let go of the transaction, so a call found here got none. One
// that has a dialog has heard from the far end, and only loses its transaction.
void invite_ended(call& c, const sip_transaction& /*transaction*/) {
  LOG_MSG("remove call's inv trans!");
  if (c.dialog) {
    c.inv_trans.reset();
    return;
  }
  if (call_is_current(c)) {
    line& l = line_of(c);
    // A state with no row for it, as where mode 5 waits with its consultation placed, takes the
    // time-out as the 408 it stands for (RFC 3261 section 8.1.3.1): else the line would wait on
    // for a call that is gone.
    if (line_change_state(l, lne_timeout) != 0) call_failed(c, 408);
    group_register_again(group_of(l));
  } else {
    LOG_MSG("line not found!");
  }
  c.inv_trans.reset();
  call_destroy(c);
}

// Re-INVITEs.

void reinvite_succeeded(call& c, const sip_transaction& transaction, const sip_message& response) {
  c.i_inv_cseq = transaction.cseq.number;
  reinvite_answered(c, response);
}

void reinvite_refused(call& c, const sip_transaction& transaction, const sip_message& response) {
  if (may_retry(c, response)) {
    c.reinv_trans =
        phone_send_request(phone_of(c), build_msg_with_auth(c, *transaction.orig_request, response),
                           reinvite_purpose(c));
  } else if (response.status_code == 491 && !c.ended) {
    phone_reinvite_later(c);  // Not a failure: the two offers crossed (RFC 3261 section 14.1).
  } else {
    reinvite_failed(c, response.status_code);
  }
}

void reinvite_provisional(call& c, const sip_transaction& transaction,
                          const sip_message& /*response*/) {
  if (transaction.state == ICT_CALLING) phone_reinvite_proceeding(c);
}

// Every final response that has a handler has let go of the transaction. One that had none is a
// refusal all the same, and a time-out counts as a 408 (RFC 3261 section 8.1.3.1).
void reinvite_ended(call& c, const sip_transaction& transaction) {
  LOG_MSG("remove call's reinv trans!");
  const int status = transaction.last_response ? transaction.last_response->status_code : 0;
  reinvite_failed(c, status >= 200 ? status : 408);
}

// What each outcome of an INVITE of a call does; an outcome without a handler tells nothing.
using invite_handler = void(call&, const sip_transaction&, const sip_message&);

struct invite_outcomes {
  invite_handler* provisional = nullptr;
  invite_handler* succeeded = nullptr;
  invite_handler* redirected = nullptr;
  invite_handler* refused = nullptr;  // 4xx to 6xx.
  void (*ended)(call&, const sip_transaction&) = nullptr;
};

constexpr invite_outcomes first_invite_outcomes = {.provisional = invite_provisional,
                                                   .succeeded = invite_succeeded,
                                                   .redirected = invite_redirected,
                                                   .refused = invite_refused,
                                                   .ended = invite_ended};

// A re-INVITE is not redirected: a 3xx is one more refusal (RFC 3261 section 14.1).
constexpr invite_outcomes reinvite_outcomes = {.provisional = reinvite_provisional,
                                               .succeeded = reinvite_succeeded,
                                               .redirected = reinvite_refused,
                                               .refused = reinvite_refused,
                                               .ended = reinvite_ended};

invite_handler* handler_of(const invite_outcomes& outcomes, sip_cb_kind kind) {
  switch (kind) {
    case CBK_ICT_1XX_RECEIVED:
      return outcomes.provisional;
    case CBK_ICT_2XX_RECEIVED:
      return outcomes.succeeded;
    case CBK_ICT_3XX_RECEIVED:
      return outcomes.redirected;
    case CBK_ICT_4XX_RECEIVED:
    case CBK_ICT_5XX_RECEIVED:
    case CBK_ICT_6XX_RECEIVED:
      return outcomes.refused;
    default:
      return nullptr;
  }
}

struct invite_request final : call_purpose {
  invite_request(call& c, sip_transaction_ref call::*field, const invite_outcomes& of_kind)
      : call_purpose(c, field), outcomes(of_kind) {}

  void response_received(sip_cb_kind kind, sip_transaction& transaction,
                         const sip_message& response) override {
    call* c = call_purpose_find(*this, transaction);
    if (c == nullptr) {
      // The call is gone, or has let go of the transaction.
      if (kind == CBK_ICT_1XX_RECEIVED) LOG_MSG("something wrong!");
      if (kind == CBK_ICT_2XX_RECEIVED) LOG_MSG("something very wrong!");
    } else if (invite_handler* handler = handler_of(outcomes, kind)) {
      handler(*c, transaction, response);
    }
  }

  void ended(sip_transaction& transaction) override {
    if (call* c = call_purpose_find(*this, transaction)) {
      outcomes.ended(*c, transaction);
    } else {
      LOG_MSG("line not found!");
    }
  }

  const invite_outcomes& outcomes;
};

}  // namespace

std::unique_ptr<sip_purpose> invite_purpose(call& c) {
  return std::make_unique<invite_request>(c, &call::inv_trans, first_invite_outcomes);
}

std::unique_ptr<sip_purpose> reinvite_purpose(call& c) {
  return std::make_unique<invite_request>(c, &call::reinv_trans, reinvite_outcomes);
}

void ict_status_2xx_of_fork(phone& p, const sip_message& response) {
  answered_invite* answered = phone_search_answered_invite(p, response);
  if (answered == nullptr) {
    LOG_MSG("something very wrong!");
    return;
  }
  LOG_MSG("200 response from another dialog");
  phone_end_forked_dialog(*answered, response);
}

}  // namespace fxsipd
