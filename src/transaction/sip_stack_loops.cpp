// The stack's part of every pass of the main loop. A flood fills the lists, so an idle list is not
// walked at all, and an idle transaction in a busy one costs a comparison or two.

#include <algorithm>
#include <optional>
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

void drain_all(const sip_transaction_list& list) {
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

// The earliest timer; nothing while an event is queued.
std::optional<steady_time> find_idle_until(const sip_transaction_list& list) {
  steady_time earliest = SIP_TIMER_STOPPED;
  for (const auto& transaction : list) {
    if (!transaction->fifo.queue.empty()) return std::nullopt;
    earliest = std::min(earliest, transaction->next_expiry);
  }
  return earliest;
}

void execute(sip_stack& stack, sip_kind kind) {
  if (stack.idle_until[kind]) return;
  const sip_transaction_list& list = sip_stack_transactions(stack, kind);
  drain_all(list);
  if (kind == IST || kind == NIST) sip_limit_lingering(list);
  stack.idle_until[kind] = find_idle_until(list);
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

void queue_timer_events(sip_stack& stack, sip_kind kind) {
  const steady_time now = clock_now();
  if (stack.idle_until[kind] >= now) return;
  for (const auto& transaction : sip_stack_transactions(stack, kind)) {
    if (transaction->next_expiry >= now) continue;
    if (kind == ICT && !transaction->fifo.queue.empty()) continue;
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
  execute(stack, ICT);
}

void sip_ist_execute(sip_stack& stack) {
  execute(stack, IST);
}

void sip_nict_execute(sip_stack& stack) {
  execute(stack, NICT);
}

void sip_nist_execute(sip_stack& stack) {
  execute(stack, NIST);
}

steady_time sip_timers_deadline(const sip_stack& stack) {
  const steady_time now = clock_now();
  steady_time deadline = now + SIP_IDLE_TIMEOUT;
  for (const sip_kind kind : {ICT, IST, NICT, NIST}) {
    const sip_transaction_list& list = sip_stack_transactions(stack, kind);
    const size_t traced = list.size() <= MAX_TRACED_LIST ? list.size() : 1;
    for (size_t position = 0; position < traced; ++position) {
      const sip_transaction& transaction = *list[position];
      trace_timers(transaction, position);
      if (!transaction.fifo.queue.empty() || transaction.next_expiry < now) return now;
    }
    const auto idle_until = stack.idle_until[kind] ? stack.idle_until[kind] : find_idle_until(list);
    if (!idle_until || *idle_until < now) return now;
    deadline = std::min(deadline, *idle_until);
  }
  return deadline;
}

int sip_timers_gettimeout(const sip_stack& stack) {
  return clock_timeout_until(sip_timers_deadline(stack));
}

void sip_timers_ict_execute(sip_stack& stack) {
  queue_timer_events(stack, ICT);
}

void sip_timers_ist_execute(sip_stack& stack) {
  queue_timer_events(stack, IST);
}

void sip_timers_nict_execute(sip_stack& stack) {
  queue_timer_events(stack, NICT);
}

void sip_timers_nist_execute(sip_stack& stack) {
  queue_timer_events(stack, NIST);
}

}  // namespace fxsipd
