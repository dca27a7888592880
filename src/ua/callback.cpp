#include "ua/callback.h"

#include "core/log.h"
#include "ua/call_requests.h"
#include "ua/digest.h"
#include "ua/mwi.h"
#include "ua/registration.h"
#include "ua/search.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

// The outcome of our REFER belongs to its transfer, or without one to the line.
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

void refer_answered(phone& p, const sip_transaction& transaction, const sip_message& response) {
  call* c = phone_search_call_by_refer_trans(p, transaction);
  if (c == nullptr || c->ended) {
    LOG_MSG("no call found for refer response!");
    return;
  }
  if (is_challenge(response.status_code) && can_answer_challenge(response) &&
      !std::exchange(c->refer_challenged, true)) {
    c->refer_trans =
        phone_send_request(p, build_refer_msg_with_auth(*c, *transaction.orig_request, response));
    if (!c->refer_trans.expired()) return;
  }
  refer_finished(*c, response.status_code);
}

void bye_answered(phone& p, const sip_transaction& transaction, const sip_message& response) {
  call* c = phone_search_call_by_bye_trans(p, transaction);
  if (c == nullptr) return;
  c->bye_trans.reset();
  if (is_challenge(response.status_code) && can_answer_challenge(response) &&
      !std::exchange(c->bye_challenged, true)) {
    c->bye_trans =
        phone_send_request(p, build_bye_msg_with_auth(*c, *transaction.orig_request, response));
  }
}

// What a 5xx or 6xx means for REGISTER and SUBSCRIBE is decided when their transaction ends.
void nict_status_err_received(phone& p, sip_transaction& transaction, const sip_message& response) {
  const std::string& method = transaction.cseq.method;
  if (method == "REFER") refer_answered(p, transaction, response);
  if (method == "BYE") bye_answered(p, transaction, response);
}

void nict_status_2xx_received(phone& p, sip_transaction& transaction, const sip_message& response) {
  const std::string& method = transaction.cseq.method;
  if (method == "REGISTER") register_succeeded(p, transaction, response);
  if (method == "SUBSCRIBE") subscribe_succeeded(p, transaction, response);
  if (method == "REFER") refer_answered(p, transaction, response);
  if (method == "BYE") bye_answered(p, transaction, response);
}

void nict_status_4xx_received(phone& p, sip_transaction& transaction, const sip_message& response) {
  const std::string& method = transaction.cseq.method;
  if (method == "REGISTER") register_refused(p, transaction, response);
  if (method == "SUBSCRIBE") subscribe_refused(p, transaction, response);
  nict_status_err_received(p, transaction, response);
}

void nict_ended(phone& p, const sip_transaction& transaction) {
  const std::string& method = transaction.cseq.method;
  if (method == "REGISTER") register_ended(p, transaction);
  if (method == "SUBSCRIBE") subscribe_ended(p, transaction);
  if (method == "REFER") {
    if (call* c = phone_search_call_by_refer_trans(p, transaction)) refer_finished(*c, 0);
  }
}

// A call lets go of its INVITE when it answers, so this one could not even be told of the ringing.
void ist_ended(phone& p, const sip_transaction& transaction) {
  if (call* c = phone_search_call_by_inv_trans(p, transaction)) call_ended_by_peer(*c);
}

void kill_transaction(phone& p, sip_kind kind, sip_transaction& transaction) {
  LOG_FMT("transaction killed!state = %d,type = %d,transaction = %p", transaction.state, kind,
          static_cast<const void*>(&transaction));
  if (kind == ICT) ict_ended(p, transaction);
  if (kind == IST) ist_ended(p, transaction);
  if (kind == NICT) nict_ended(p, transaction);
  LOG_CHECKPOINT();
  p.trans_to_free.push_back(transaction.weak_from_this());
}

// Whether a request is answered; null for a response, and for a CANCEL, whose Require does not
// count (RFC 3261 section 8.2.2.3).
using answered_test = bool(const sip_message& request);

bool always(const sip_message&) {
  return true;
}

struct handler_row {
  sip_cb_kind kind;
  message_handler* handler;
  answered_test* answered = nullptr;
};

// A REGISTER or a SUBSCRIBE from the network has no row, and so gets no answer.
constexpr handler_row message_handlers[] = {
    {CBK_NICT_2XX_RECEIVED, nict_status_2xx_received},
    {CBK_NICT_4XX_RECEIVED, nict_status_4xx_received},
    {CBK_NICT_5XX_RECEIVED, nict_status_err_received},
    {CBK_NICT_6XX_RECEIVED, nict_status_err_received},
    {CBK_ICT_1XX_RECEIVED, ict_status_1xx_received},
    {CBK_ICT_2XX_RECEIVED, ict_status_2xx_received},
    {CBK_ICT_3XX_RECEIVED, ict_status_3xx_received},
    {CBK_ICT_4XX_RECEIVED, ict_status_4xx_received},
    {CBK_ICT_5XX_RECEIVED, ict_status_err_received},
    {CBK_ICT_6XX_RECEIVED, ict_status_err_received},
    {CBK_IST_INVITE_RECEIVED, ist_invite_received, always},
    {CBK_NIST_CANCEL_RECEIVED, nist_cancel_received},
    {CBK_NIST_BYE_RECEIVED, nist_bye_received, always},
    {CBK_NIST_OPTIONS_RECEIVED, nist_options_received, always},
    {CBK_NIST_NOTIFY_RECEIVED, nist_notify_received, nist_notify_is_answered},
    {CBK_NIST_INFO_RECEIVED, nist_info_received, always},
    {CBK_NIST_UNKNOWN_REQUEST_RECEIVED, nist_unknown_request_received,
     nist_unknown_request_is_answered},
};

// A request that requires an extension is refused before anything else is done with it, since this
// side supports none (RFC 3261 section 8.2.2.3). One that goes unanswered anyway stays so: the
// method is looked at first (section 8.2.1).
bool refuse_unsupported(phone& p, const handler_row& row, sip_transaction& transaction,
                        const sip_message& request) {
  if (row.answered == nullptr || !row.answered(request)) return false;
  sip_message response = build_response_msg(request, p, 420);
  for (const sip_header* required = sip_message_header_get_byname(request, "require");
       required != nullptr;
       required = sip_message_header_get_byname(request, "require", required)) {
    if (!required->value.empty()) sip_message_set_header(response, "Unsupported", required->value);
  }
  if (sip_message_header_get_byname(response, "unsupported") == nullptr) return false;
  LOG_MSG("unsupported extension required!");
  response.reason_phrase = sip_message_get_reason(420);
  ensure_to_tag(response);
  phone_send_response(transaction, std::move(response));
  return true;
}

}  // namespace

void phone_set_callback(phone& p) {
  p.sip_stack.cb_send_message = [&p](sip_transaction& transaction, const sip_message& message,
                                     std::string_view host, uint16_t port) {
    return send_msg(p, transaction, message, host, port);
  };
  p.sip_stack.kill_callbacks.fill([&p](sip_kind kind, sip_transaction& transaction) {
    kill_transaction(p, kind, transaction);
  });
  for (const handler_row& row : message_handlers) {
    sip_set_message_callback(
        p.sip_stack, row.kind,
        [&p, &row](sip_cb_kind, sip_transaction& transaction, const sip_message& message) {
          if (!refuse_unsupported(p, row, transaction, message))
            row.handler(p, transaction, message);
        });
  }
}

}  // namespace fxsipd
