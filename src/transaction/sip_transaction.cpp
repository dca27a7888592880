#include "transaction/sip_transaction.h"

#include <algorithm>
#include <utility>

#include "transaction/sip_fsm.h"
#include "transaction/sip_match.h"
#include "transaction/sip_stack.h"

namespace fxsipd {
namespace {

sip_transaction_id last_transaction_id = 0;

bool is_final_response(sip_event_type type) {
  return type == SND_2XX || type == SND_3456XX;
}

}  // namespace

std::shared_ptr<sip_transaction> sip_transaction_init(sip_kind kind, sip_stack& stack,
                                                      const sip_message& request) {
  if (!request.call_id || request.call_id->number.empty() || !request.from || !request.to ||
      !request.cseq || request.cseq->method.empty() || request.vias.empty() ||
      request.vias.front().protocol.empty()) {
    return nullptr;
  }
  const sip_fsm& fsm = fsm_of(kind);
  auto transaction = std::make_shared<sip_transaction>();
  transaction->match_key = sip_match_key(kind, request);
  transaction->transaction_id = ++last_transaction_id;
  transaction->kind = kind;
  transaction->state = fsm.initial;
  transaction->stack = &stack;
  transaction->birth_time = clock_wall();
  transaction->top_via = request.vias.front();
  transaction->from = *request.from;
  transaction->to = *request.to;
  transaction->call_id = *request.call_id;
  transaction->cseq = *request.cseq;
  fsm.init(*transaction, request);
  sip_stack_transactions(stack, kind).push_back(transaction);
  return transaction;
}

bool sip_transaction_add_event(sip_transaction& transaction, sip_event event) {
  if (transaction.stack == nullptr) return false;
  transaction.stack->idle_until[transaction.kind].reset();
  event.transaction_id = transaction.transaction_id;
  return sip_fifo_add(transaction.fifo, std::move(event));
}

bool sip_transaction_add_message(sip_transaction& transaction, sip_message message) {
  auto event = sip_new_outgoing_sipmessage(std::move(message));
  return event && sip_transaction_add_event(transaction, std::move(*event));
}

void sip_transaction_execute(sip_transaction& transaction, sip_event event) {
  if (evt_is_message(event.type) && !event.msg) return;
  const auto held = transaction.shared_from_this();  // A callback may remove it.
  if (!fsm_callmethod(transaction, event)) return;
  fsm_schedule(transaction);
  transaction.lingering_bytes = 0;
}

void sip_transaction_give_up(sip_transaction& transaction) {
  if (transaction.give_up_timer.expiry != SIP_TIMER_STOPPED) return;
  sip_timer_start(transaction.give_up_timer, SIP_FIXED_TIMEOUT);
  fsm_schedule(transaction);
}

bool sip_transaction_awaits_final_response(const sip_transaction& transaction) {
  if (transaction.kind != IST && transaction.kind != NIST) return false;
  if (transaction.stack == nullptr || sip_transaction_is_terminated(transaction)) return false;
  // The state would not do: it changes only after the callbacks about the response.
  if (transaction.last_response &&
      is_final_response(evt_set_type_outgoing_sipmessage(*transaction.last_response))) {
    return false;
  }
  const auto& queue = transaction.fifo.queue;
  return std::none_of(queue.begin(), queue.end(),
                      [](const sip_event& event) { return is_final_response(event.type); });
}

bool sip_transaction_is_terminated(const sip_transaction& transaction) {
  return transaction.state == fsm_of(transaction.kind).terminated;
}

const sip_destination* sip_transaction_get_destination(const sip_transaction& transaction) {
  if (transaction.ict_context) return &transaction.ict_context->destination;
  if (transaction.nict_context) return &transaction.nict_context->destination;
  return nullptr;
}

}  // namespace fxsipd
