// The non-INVITE server transaction (RFC 3261 section 17.2.2).

#include <utility>

#include "transaction/sip_fsm.h"

namespace fxsipd {
namespace {

void sip_nist_init(sip_transaction& transaction, const sip_message&) {
  transaction.nist_context = sip_nist{
      .timer_j = {fsm_is_reliable(transaction) ? 0ms : SIP_FIXED_TIMEOUT},
  };
}

// The application leaves some requests unanswered. Their senders stop asking after 64 * T1.
void nist_keep_request(sip_transaction& transaction, sip_event& event) {
  transaction.orig_request = std::move(event.msg);
  sip_timer_start(transaction.give_up_timer, SIP_FIXED_TIMEOUT);
}

void nist_rcv_request(sip_transaction& transaction, sip_event& event) {
  if (transaction.state != NIST_PRE_TRYING) {
    fsm_answer_again(transaction, {CBK_NIST_REQUEST_RECEIVED_AGAIN, CBK_NIST_1XX_SENT,
                                   CBK_NIST_2XX_SENT_AGAIN, CBK_NIST_3456XX_SENT_AGAIN});
    return;
  }
  nist_keep_request(transaction, event);
  const sip_message& request = *transaction.orig_request;
  sip_message_callback(fsm_kind_by_method(CBK_NIST_REGISTER_RECEIVED, request), transaction,
                       request);
  transaction.state = NIST_TRYING;
}

void nist_snd_1xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  if (!fsm_send_response(transaction)) return;
  sip_message_callback(CBK_NIST_1XX_SENT, transaction, *transaction.last_response);
  transaction.state = NIST_PROCEEDING;
}

void nist_snd_23456xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  if (!fsm_send_response(transaction)) return;
  const sip_message& response = *transaction.last_response;
  const sip_cb_kind kind =
      event.type == SND_2XX ? CBK_NIST_2XX_SENT : fsm_kind_by_class(CBK_NIST_3XX_SENT, response);
  sip_message_callback(kind, transaction, response);
  sip_timer_start(transaction.nist_context->timer_j);
  transaction.state = NIST_COMPLETED;
}

constexpr auto sip_nist_timeout_j_event = fsm_timeout;

// clang-format off
constexpr sip_transition transitions[] = {
    {NIST_PRE_TRYING, RCV_REQUEST,     nist_rcv_request},
    {NIST_TRYING,     SND_1XX,         nist_snd_1xx},
    {NIST_TRYING,     SND_2XX,         nist_snd_23456xx},
    {NIST_TRYING,     SND_3456XX,      nist_snd_23456xx},
    {NIST_TRYING,     TIMEOUT_GIVE_UP, fsm_timeout},
    {NIST_PROCEEDING, SND_1XX,         nist_snd_1xx},
    {NIST_PROCEEDING, SND_2XX,         nist_snd_23456xx},
    {NIST_PROCEEDING, SND_3456XX,      nist_snd_23456xx},
    {NIST_PROCEEDING, RCV_REQUEST,     nist_rcv_request},
    {NIST_PROCEEDING, TIMEOUT_GIVE_UP, fsm_timeout},
    {NIST_COMPLETED,  RCV_REQUEST,     nist_rcv_request},
    {NIST_COMPLETED,  TIMEOUT_J,       sip_nist_timeout_j_event},
};
// clang-format on

}  // namespace

constinit const sip_fsm nist_fsm = {NIST_PRE_TRYING, NIST_TERMINATED, sip_nist_init, transitions};

}  // namespace fxsipd
