// The INVITE server transaction (RFC 3261 section 17.2.1). It sends no 100 of its own, and a 2xx
// ends it at once: repeating that until the ACK comes is the application's job.

#include "transaction/ist.h"

#include <algorithm>
#include <utility>

#include "transaction/sip_fsm.h"

namespace fxsipd {
namespace {

void sip_ist_init(sip_transaction& transaction, const sip_message&) {
  const bool reliable = fsm_is_reliable(transaction);
  transaction.ist_context = sip_ist{
      .timer_g = {reliable ? SIP_TIMER_UNUSED : retransmit_t1},
      .timer_h = {SIP_FIXED_TIMEOUT},
      .timer_i = {reliable ? 0ms : SIP_FIXED_T4},
  };
}

void ist_rcv_invite(sip_transaction& transaction, sip_event& event) {
  if (transaction.state != IST_PRE_PROCEEDING) {
    fsm_answer_again(transaction, {CBK_IST_INVITE_RECEIVED_AGAIN, CBK_IST_1XX_SENT,
                                   CBK_IST_2XX_SENT_AGAIN, CBK_IST_3456XX_SENT_AGAIN});
    return;
  }
  transaction.orig_request = std::move(event.msg);
  sip_message_callback(CBK_IST_INVITE_RECEIVED, transaction, *transaction.orig_request);
  transaction.state = IST_PROCEEDING;
}

void ist_snd_1xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  if (!fsm_send_response(transaction)) return;
  sip_message_callback(CBK_IST_1XX_SENT, transaction, *transaction.last_response);
}

void ist_snd_2xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  if (!fsm_send_response(transaction)) return;
  sip_message_callback(CBK_IST_2XX_SENT, transaction, *transaction.last_response);
  fsm_terminate(transaction);
}

void ist_snd_3456xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  if (!fsm_send_response(transaction)) return;
  const sip_message& response = *transaction.last_response;
  sip_message_callback(fsm_kind_by_class(CBK_IST_3XX_SENT, response), transaction, response);
  sip_timer_start(transaction.ist_context->timer_g);
  sip_timer_start(transaction.ist_context->timer_h);
  transaction.state = IST_COMPLETED;
}

void sip_ist_timeout_g_event(sip_transaction& transaction, sip_event&) {
  sip_timer& timer_g = transaction.ist_context->timer_g;
  sip_timer_start(timer_g, std::min(2 * timer_g.length, SIP_FIXED_T2));
  if (!fsm_send_response(transaction)) return;
  sip_message_callback(CBK_IST_3456XX_SENT_AGAIN, transaction, *transaction.last_response);
}

void ist_rcv_ack(sip_transaction& transaction, sip_event& event) {
  transaction.ack = std::move(event.msg);
  const bool first = transaction.state == IST_COMPLETED;
  sip_message_callback(first ? CBK_IST_ACK_RECEIVED : CBK_IST_ACK_RECEIVED_AGAIN, transaction,
                       *transaction.ack);
  sip_timer_start(transaction.ist_context->timer_i);
  transaction.state = IST_CONFIRMED;
}

constexpr auto sip_ist_timeout_h_event = fsm_timeout;
constexpr auto sip_ist_timeout_i_event = fsm_timeout;

// clang-format off
constexpr sip_transition transitions[] = {
    {IST_PRE_PROCEEDING, RCV_INVITE,      ist_rcv_invite},
    {IST_PROCEEDING,     RCV_INVITE,      ist_rcv_invite},
    {IST_PROCEEDING,     SND_1XX,         ist_snd_1xx},
    {IST_PROCEEDING,     SND_2XX,         ist_snd_2xx},
    {IST_PROCEEDING,     SND_3456XX,      ist_snd_3456xx},
    {IST_PROCEEDING,     TIMEOUT_GIVE_UP, fsm_timeout},
    {IST_COMPLETED,      RCV_INVITE,      ist_rcv_invite},
    {IST_COMPLETED,      TIMEOUT_H,       sip_ist_timeout_h_event},
    {IST_COMPLETED,      TIMEOUT_G,       sip_ist_timeout_g_event},
    {IST_COMPLETED,      RCV_ACK,         ist_rcv_ack},
    {IST_CONFIRMED,      RCV_ACK,         ist_rcv_ack},
    {IST_CONFIRMED,      TIMEOUT_I,       sip_ist_timeout_i_event},
};
// clang-format on

}  // namespace

constinit const sip_fsm ist_fsm = {IST_PRE_PROCEEDING, IST_TERMINATED, sip_ist_init, transitions};

std::optional<sip_message> ist_create_resp_100(const sip_transaction& transaction,
                                               const sip_message& request) {
  const sip_message* invite = transaction.orig_request.get();
  if (invite == nullptr || invite->vias.empty() || !request.from || !request.to ||
      !request.call_id || !request.cseq) {
    return std::nullopt;
  }
  sip_message response;
  response.from = request.from;
  response.to = request.to;
  response.call_id = request.call_id;
  response.cseq = request.cseq;
  response.vias = invite->vias;
  return response;
}

}  // namespace fxsipd
