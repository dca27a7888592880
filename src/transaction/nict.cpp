// The non-INVITE client transaction (RFC 3261 section 17.1.2).

#include <algorithm>
#include <utility>

#include "transaction/sip_fsm.h"

namespace fxsipd {
namespace {

void sip_nict_init(sip_transaction& transaction, const sip_message& request) {
  const bool reliable = fsm_is_reliable(transaction);
  sip_nict& nict = transaction.nict_context.emplace(sip_nict{
      .timer_e = {reliable ? SIP_TIMER_UNUSED : retransmit_t1},
      .timer_f = {non_invite_ts_exp},
      .timer_k = {reliable ? 0ms : SIP_FIXED_T4},
      .destination = fsm_route_destination(request),
  });
  sip_timer_start(nict.timer_e);
  sip_timer_start(nict.timer_f);
}

bool send_request(sip_transaction& transaction) {
  return fsm_send(transaction, *transaction.orig_request, transaction.nict_context->destination);
}

void nict_snd_request(sip_transaction& transaction, sip_event& event) {
  transaction.orig_request = std::move(event.msg);
  if (!send_request(transaction)) return;
  const sip_message& request = *transaction.orig_request;
  sip_message_callback(fsm_kind_by_method(CBK_NICT_REGISTER_SENT, request), transaction, request);
  transaction.state = NICT_TRYING;
}

void sip_nict_timeout_e_event(sip_transaction& transaction, sip_event&) {
  sip_timer& timer_e = transaction.nict_context->timer_e;
  const bool trying = transaction.state == NICT_TRYING;
  sip_timer_start(timer_e, trying ? std::min(2 * timer_e.length, retransmit_t2) : SIP_FIXED_T2);
  if (!send_request(transaction)) return;
  sip_message_callback(CBK_NICT_REQUEST_SENT_AGAIN, transaction, *transaction.orig_request);
}

void nict_rcv_1xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  sip_message_callback(CBK_NICT_1XX_RECEIVED, transaction, *transaction.last_response);
  transaction.state = NICT_PROCEEDING;
}

void nict_rcv_23456xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  const sip_message& response = *transaction.last_response;
  const sip_cb_kind kind = event.type == RCV_2XX
                               ? CBK_NICT_2XX_RECEIVED
                               : fsm_kind_by_class(CBK_NICT_3XX_RECEIVED, response);
  sip_message_callback(kind, transaction, response);
  sip_timer_start(transaction.nict_context->timer_k);
  transaction.state = NICT_COMPLETED;
}

constexpr auto sip_nict_timeout_f_event = fsm_timeout;
constexpr auto sip_nict_timeout_k_event = fsm_timeout;

// clang-format off
constexpr sip_transition transitions[] = {
    {NICT_PRE_TRYING, SND_REQUEST, nict_snd_request},
    {NICT_TRYING,     TIMEOUT_F,   sip_nict_timeout_f_event},
    {NICT_TRYING,     TIMEOUT_E,   sip_nict_timeout_e_event},
    {NICT_TRYING,     RCV_1XX,     nict_rcv_1xx},
    {NICT_TRYING,     RCV_2XX,     nict_rcv_23456xx},
    {NICT_TRYING,     RCV_3456XX,  nict_rcv_23456xx},
    {NICT_PROCEEDING, TIMEOUT_F,   sip_nict_timeout_f_event},
    {NICT_PROCEEDING, TIMEOUT_E,   sip_nict_timeout_e_event},
    {NICT_PROCEEDING, RCV_1XX,     nict_rcv_1xx},
    {NICT_PROCEEDING, RCV_2XX,     nict_rcv_23456xx},
    {NICT_PROCEEDING, RCV_3456XX,  nict_rcv_23456xx},
    {NICT_COMPLETED,  TIMEOUT_K,   sip_nict_timeout_k_event},
};
// clang-format on

}  // namespace

constinit const sip_fsm nict_fsm = {NICT_PRE_TRYING, NICT_TERMINATED, sip_nict_init, transitions};

}  // namespace fxsipd
