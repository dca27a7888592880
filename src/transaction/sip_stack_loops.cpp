// The stack's part of every pass of the main loop. A flood fills the lists, so an idle transaction
// costs each loop one or two comparisons and nothing else.

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "transaction/sip_fsm.h"
#include "transaction/sip_linger.h"
#include "transaction/sip_stack.h"

namespace fxsipd {
namespace {

// Of a longer list only the first transaction is traced, or writing the lines would be all that the
// daemon does during a flood.
constexpr size_t MAX_TRACED_LIST = 16;

void drain(sip_transaction& transaction) {
  while (auto event = sip_fifo_tryget(transaction.fifo)) {
    if (transaction.kind == NICT) {
      LOG_TRACE("timeout e = %d", TIMEOUT_E);
      LOG_TRACE("event = %d", event->type);
    }
    sip_transaction_execute(transaction, std::move(*event));
  }
}

void execute(const sip_transaction_list& list) {
  const auto has_events = [](const auto& transaction) { return !transaction->fifo.queue.empty(); };
  auto next = list.begin();
  while ((next = std::find_if(next, list.end(), has_events)) != list.end()) {
    const auto transaction = *next;
    drain(*transaction);
    // Callbacks may have added and removed transactions, but the list is still in order of id.
    next = std::partition_point(list.begin(), list.end(), [&](const auto& other) {
      return other->transaction_id <= transaction->transaction_id;
    });
  }
}

// One line for the transaction, and one for each timer that counts in its state.
void trace_timers(const sip_transaction& transaction, size_t position) {
  if (transaction.kind == ICT) LOG_TRACE("ict list is not empty!(%zu)", position);
  if (transaction.kind == IST) LOG_TRACE("ist list is not empty!");
  if (transaction.kind == NICT) LOG_TRACE("nict list is not empty!");
  if (!transaction.fifo.queue.empty()) return;
  switch (transaction.state) {
    case ICT_CALLING:
      LOG_TRACE("ICT_CALLING");
      LOG_TRACE("ICT_CALLING");
      break;
    case IST_COMPLETED:
      LOG_TRACE("IST_COMPLETED");
      LOG_TRACE("IST_COMPLETED");
      break;
    case IST_CONFIRMED:
      LOG_TRACE("IST_CONFIRMED");
      break;
    case NICT_TRYING:
    case NICT_PROCEEDING:
      LOG_TRACE("NICT_PROCEEDING or NICT_TRYING");
      LOG_TRACE("NICT_PROCEEDING or  NICT_TRYING");
      break;
    case NICT_COMPLETED:
      LOG_TRACE(" NICT_COMPLETED");
      break;
    default:
      break;
  }
}

void queue_timer_events(const sip_transaction_list& list) {
  if (list.empty()) return;
  const steady_time now = clock_now();
  for (const auto& transaction : list) {
    if (transaction->next_expiry >= now) continue;
    if (transaction->kind == ICT && !transaction->fifo.queue.empty()) continue;
    const auto type = fsm_due_timer(*transaction, now);
    if (!type) continue;
    if (type == TIMEOUT_K) LOG_TRACE("find a nict k timeout event");
    if (type == TIMEOUT_F) LOG_TRACE("find a nict f timeout event");
    if (type == TIMEOUT_E) LOG_TRACE("find a nict e timeout event");
    // If the queue is full, the timer is still due in the next pass.
    sip_transaction_add_event(*transaction, {.type = *type});
  }
}

}  // namespace

void sip_ict_execute(sip_stack& stack) {
  execute(stack.ict_transactions);
}

void sip_ist_execute(sip_stack& stack) {
  execute(stack.ist_transactions);
  sip_limit_lingering(stack.ist_transactions);
}

void sip_nict_execute(sip_stack& stack) {
  execute(stack.nict_transactions);
}

void sip_nist_execute(sip_stack& stack) {
  execute(stack.nist_transactions);
  sip_limit_lingering(stack.nist_transactions);
}

steady_time sip_timers_deadline(const sip_stack& stack) {
  const steady_time now = clock_now();
  steady_time deadline = now + SIP_IDLE_TIMEOUT;
  for (const sip_transaction_list* list : {&stack.ict_transactions, &stack.ist_transactions,
                                           &stack.nict_transactions, &stack.nist_transactions}) {
    const size_t traced = list->size() <= MAX_TRACED_LIST ? list->size() : 1;
    size_t position = 0;
    for (const auto& transaction : *list) {
      if (position < traced) trace_timers(*transaction, position++);
      if (!transaction->fifo.queue.empty() || transaction->next_expiry < now) return now;
      deadline = std::min(deadline, transaction->next_expiry);
    }
  }
  return deadline;
}

int sip_timers_gettimeout(const sip_stack& stack) {
  return clock_timeout_until(sip_timers_deadline(stack));
}

void sip_timers_ict_execute(sip_stack& stack) {
  queue_timer_events(stack.ict_transactions);
}

void sip_timers_ist_execute(sip_stack& stack) {
  queue_timer_events(stack.ist_transactions);
}

void sip_timers_nict_execute(sip_stack& stack) {
  queue_timer_events(stack.nict_transactions);
}

void sip_timers_nist_execute(sip_stack& stack) {
  queue_timer_events(stack.nist_transactions);
}

}  // namespace fxsipd
