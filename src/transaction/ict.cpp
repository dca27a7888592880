// The INVITE client transaction (RFC 3261 section 17.1.1). It acknowledges a failure itself; the
// ACK for a 2xx is the application's.

#include <memory>
#include <utility>

#include "transaction/sip_fsm.h"

namespace fxsipd {
namespace {

// Creates the context that the handlers below dereference, so it has to run before any of them. A
// reliable transport repeats lost data itself: timer A is then unused, and timer D is zero because
// no repeated response needs to be waited for. Timer D is only set here; it starts once the ACK is
// out.
void sip_ict_init(sip_transaction& transaction, const sip_message& invite) {
  const bool reliable = fsm_is_reliable(transaction);
  sip_ict& ict = transaction.ict_context.emplace(sip_ict{
      .timer_a = {reliable ? SIP_TIMER_UNUSED : retransmit_t1},
      .timer_b = {invite_ts_exp},
      .timer_d = {reliable ? 0ms : SIP_FIXED_TIMEOUT},
      .destination = fsm_route_destination(invite),
  });
  sip_timer_start(ict.timer_a);
  sip_timer_start(ict.timer_b);
}

// RFC 3261 section 17.1.1.3. Null when a header that it is made from is missing.
std::unique_ptr<sip_message> ict_create_ack(const sip_transaction& transaction,
                                            const sip_message& response) {
  // Set by ict_snd_invite, so no ACK can be built before the INVITE was handed over.
  const sip_message& invite = *transaction.orig_request;
  if (!response.from || !response.to || !response.call_id || !response.cseq ||
      invite.vias.empty()) {
    return nullptr;
  }
  auto ack = std::make_unique<sip_message>();
  ack->sip_method = "ACK";
  ack->req_uri = invite.req_uri;
  ack->sip_version = invite.sip_version;
  // Only the topmost Via, whose branch lets the server match this ACK to the INVITE transaction.
  ack->vias = {invite.vias.front()};
  ack->routes = invite.routes;
  ack->from = response.from;
  // From the response and not the INVITE, because the far end adds its tag to To.
  ack->to = response.to;
  ack->call_id = response.call_id;
  // The number stays and the method changes: "7 INVITE" is acknowledged as "7 ACK".
  ack->cseq = sip_cseq{.method = "ACK", .number = response.cseq->number};
  return ack;
}

// Sends to the destination kept in the context. On false the handlers return at once, without a
// callback for that message or a change of state.
bool send(sip_transaction& transaction, const sip_message& request) {
  return fsm_send(transaction, request, transaction.ict_context->destination);
}

// Keeps the request in the transaction, since timer A sends it again and the ACK is made from it.
// The callback runs while the state is still ICT_PRE_CALLING.
void ict_snd_invite(sip_transaction& transaction, sip_event& event) {
  transaction.orig_request = std::move(event.msg);
  if (!send(transaction, *transaction.orig_request)) return;
  sip_message_callback(CBK_ICT_INVITE_SENT, transaction, *transaction.orig_request);
  transaction.state = ICT_CALLING;
}

void sip_ict_timeout_a_event(sip_transaction& transaction, sip_event&) {
  sip_timer& timer_a = transaction.ict_context->timer_a;
  // Doubles the stored length on each run: a first interval of 500 ms would be followed by 1000,
  // 2000 and 4000 ms. It is restarted before the send, so the wait does not depend on the outcome.
  sip_timer_start(timer_a, 2 * timer_a.length);  // T2 does not cap an INVITE's interval.
  if (!send(transaction, *transaction.orig_request)) return;
  sip_message_callback(CBK_ICT_INVITE_SENT_AGAIN, transaction, *transaction.orig_request);
}

// Serves the calling and the proceeding state, and each new 1xx replaces the last one. Once in
// ICT_PROCEEDING, timer A has no row, so the INVITE is not repeated.
void ict_rcv_1xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  sip_message_callback(CBK_ICT_1XX_RECEIVED, transaction, *transaction.last_response);
  transaction.state = ICT_PROCEEDING;
}

// The callback comes first, while the transaction still stands; no ACK is made here.
void ict_rcv_2xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  sip_message_callback(CBK_ICT_2XX_RECEIVED, transaction, *transaction.last_response);
  fsm_terminate(transaction);
}

void ict_rcv_3456xx(sip_transaction& transaction, sip_event& event) {
  transaction.last_response = std::move(event.msg);
  const sip_message& response = *transaction.last_response;
  transaction.ack = ict_create_ack(transaction, response);
  // Without an ACK the transaction ends at once, and the application gets no callback for this
  // response.
  if (!transaction.ack) {
    fsm_terminate(transaction);
    return;
  }

  const sip_message& ack = *transaction.ack;
  sip_ict& ict = *transaction.ict_context;
  // Fills in a destination that the INVITE left empty: the first route if there is one, otherwise
  // the request URI. It is stored, so repeated ACKs go to the same place.
  if (ict.destination.host.empty()) {
    ict.destination =
        sip_uri_destination(ack.routes.empty() ? ack.req_uri : ack.routes.front().url);
  }
  if (!send(transaction, ack)) return;

  // The application hears of the failure only after the ACK has been sent, and before the state
  // becomes ICT_COMPLETED.
  sip_message_callback(fsm_kind_by_class(CBK_ICT_3XX_RECEIVED, response), transaction, response);
  sip_message_callback(CBK_ICT_ACK_SENT, transaction, ack);
  sip_timer_start(ict.timer_d);
  transaction.state = ICT_COMPLETED;
}

// Answers a repeated final response with the stored ACK. The first response stays in
// last_response, and timer D keeps running without a restart.
void ict_retransmit_ack(sip_transaction& transaction, sip_event& event) {
  sip_message_callback(CBK_ICT_3456XX_RECEIVED_AGAIN, transaction, *event.msg);
  if (!send(transaction, *transaction.ack)) return;
  sip_message_callback(CBK_ICT_ACK_SENT_AGAIN, transaction, *transaction.ack);
}

// Both are the shared timeout handler under the names of their timers, so the rows for B, D and
// giving up act alike.
constexpr auto sip_ict_timeout_b_event = fsm_timeout;
constexpr auto sip_ict_timeout_d_event = fsm_timeout;

// Timer B has no row in the proceeding state: the far end may ring for as long as it likes.
// clang-format off
constexpr sip_transition transitions[] = {
    {ICT_PRE_CALLING, SND_INVITE,      ict_snd_invite},
    {ICT_CALLING,     TIMEOUT_B,       sip_ict_timeout_b_event},
    {ICT_CALLING,     TIMEOUT_GIVE_UP, fsm_timeout},
    {ICT_CALLING,     TIMEOUT_A,       sip_ict_timeout_a_event},
    {ICT_CALLING,     RCV_1XX,         ict_rcv_1xx},
    {ICT_CALLING,     RCV_2XX,         ict_rcv_2xx},
    {ICT_CALLING,     RCV_3456XX,      ict_rcv_3456xx},
    {ICT_PROCEEDING,  TIMEOUT_GIVE_UP, fsm_timeout},
    {ICT_PROCEEDING,  RCV_1XX,         ict_rcv_1xx},
    {ICT_PROCEEDING,  RCV_2XX,         ict_rcv_2xx},
    {ICT_PROCEEDING,  RCV_3456XX,      ict_rcv_3456xx},
    {ICT_COMPLETED,   RCV_3456XX,      ict_retransmit_ack},
    {ICT_COMPLETED,   TIMEOUT_D,       sip_ict_timeout_d_event},
};
// clang-format on

}  // namespace

// constinit has it built at compile time, so it is ready before any initializer that runs at
// startup.
constinit const sip_fsm ict_fsm = {ICT_PRE_CALLING, ICT_TERMINATED, sip_ict_init, transitions};

}  // namespace fxsipd
