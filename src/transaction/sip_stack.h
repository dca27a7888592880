// The transaction layer as the main loop sees it: the live transactions, which it owns, and the
// application's callbacks. It has no socket and no timer of its own. In every pass the loop runs
// the execute loops, sleeps for no longer than sip_timers_gettimeout, and runs the timer loops.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "sip/list.h"
#include "transaction/sip_callback.h"
#include "transaction/sip_event.h"
#include "transaction/sip_transaction.h"

namespace fxsipd {

using sip_transaction_list = sip_list<std::shared_ptr<sip_transaction>>;

struct sip_stack {
  sip_stack() = default;
  sip_stack(const sip_stack&) = delete;
  sip_stack& operator=(const sip_stack&) = delete;
  ~sip_stack();  // Raises no callback.

  // In order of creation. A terminated transaction stays until the application removes it.
  sip_transaction_list ict_transactions;
  sip_transaction_list ist_transactions;
  sip_transaction_list nict_transactions;
  sip_transaction_list nist_transactions;

  // For each kind, the earliest timer of a list that has nothing else to do, so that the loops need
  // not walk it. An execute loop sets it, and whatever gives one of its transactions work clears
  // it.
  std::array<std::optional<steady_time>, SIP_KIND_COUNT> idle_until;

  // What has no callback is not reported; without a send callback every send fails.
  std::array<sip_message_cb, SIP_CB_KIND_COUNT> msg_callbacks;
  std::array<sip_kill_transaction_cb, SIP_KIND_COUNT> kill_callbacks;
  std::array<sip_transport_error_cb, SIP_KIND_COUNT> transport_error_callbacks;
  sip_send_message_cb cb_send_message;
};

sip_transaction_list& sip_stack_transactions(sip_stack& stack, sip_kind kind);
const sip_transaction_list& sip_stack_transactions(const sip_stack& stack, sip_kind kind);

// Each fails for a kind that does not exist.
bool sip_set_message_callback(sip_stack& stack, sip_cb_kind kind, sip_message_cb callback);
bool sip_set_kill_transaction_callback(sip_stack& stack, sip_kind kind,
                                       sip_kill_transaction_cb callback);
bool sip_set_transport_error_callback(sip_stack& stack, sip_kind kind,
                                      sip_transport_error_cb callback);

// The transaction of a message event: by the matching rules for a received message, by the event's
// transaction id for one to send. Null when there is none.
std::shared_ptr<sip_transaction> sip_find_transaction(sip_stack& stack, const sip_event& event);

// Moves the event into the queue of its transaction. When there is none it stays with the caller.
bool sip_find_transaction_and_add_event(sip_stack& stack, sip_event& event);

// A new server transaction whose request has no To tag, and the From tag, Call-ID and CSeq of the
// request of an older one of its kind that is still under way: the same request, which has reached
// us by another path, since it did not match that transaction (RFC 3261 section 8.2.2.2).
bool sip_transaction_is_merged(const sip_stack& stack, const sip_transaction& transaction);

// A server transaction for a received request, or a client transaction for one to send; the event
// gets its id but is not queued. Null for an ACK, a response, a CSeq that names another method, and
// when sip_transaction_init fails.
std::shared_ptr<sip_transaction> sip_create_transaction(sip_stack& stack, sip_event& event);

// Takes the transaction out of the stack, which frees it unless the caller or a running callback
// still holds it. It sends and reports nothing more, not even its end. Safe at any time, also from
// its own callback; false when it was removed before.
bool sip_remove_transaction(sip_stack& stack, sip_transaction& transaction);
bool sip_remove_transaction(sip_stack& stack, const sip_transaction_ref& ref);

// Run every queued event of one kind of transaction. What a callback queues on a transaction that
// the loop has already passed waits for the next pass. The server loops then end the lingering
// transactions that are over the limits of sip_linger.h.
void sip_ict_execute(sip_stack& stack);
void sip_ist_execute(sip_stack& stack);
void sip_nict_execute(sip_stack& stack);
void sip_nist_execute(sip_stack& stack);

// How far away the deadline is when no timer runs: 265 days.
inline constexpr seconds SIP_IDLE_TIMEOUT = 22'896'000s;

// When the layer next has work: now while an event is queued, else at the earliest timer.
steady_time sip_timers_deadline(const sip_stack& stack);

// The same as a time-out for poll, in milliseconds; never negative.
int sip_timers_gettimeout(const sip_stack& stack);

// Queue the due timer events, at most one for each transaction.
void sip_timers_ict_execute(sip_stack& stack);
void sip_timers_ist_execute(sip_stack& stack);
void sip_timers_nict_execute(sip_stack& stack);
void sip_timers_nist_execute(sip_stack& stack);

}  // namespace fxsipd
