// One SIP transaction (RFC 3261 section 17). The stack owns it; everyone else keeps a
// `sip_transaction_ref`, which reads as absent once the transaction has been removed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "sip/message.h"
#include "transaction/sip_callback.h"
#include "transaction/sip_destination.h"
#include "transaction/sip_event.h"
#include "transaction/sip_purpose.h"
#include "transaction/sip_timer.h"

namespace fxsipd {

struct sip_stack;

enum sip_state {
  ICT_PRE_CALLING,
  ICT_CALLING,
  ICT_PROCEEDING,
  ICT_COMPLETED,
  ICT_TERMINATED,

  IST_PRE_PROCEEDING,
  IST_PROCEEDING,
  IST_COMPLETED,
  IST_CONFIRMED,
  IST_TERMINATED,

  NICT_PRE_TRYING,
  NICT_TRYING,
  NICT_PROCEEDING,
  NICT_COMPLETED,
  NICT_TERMINATED,

  NIST_PRE_TRYING,
  NIST_TRYING,
  NIST_PROCEEDING,
  NIST_COMPLETED,
  NIST_TERMINATED,
};

struct sip_ict {
  sip_timer timer_a, timer_b, timer_d;
  sip_destination destination;
};

struct sip_ist {
  sip_timer timer_g, timer_h, timer_i;
};

struct sip_nict {
  sip_timer timer_e, timer_f, timer_k;
  sip_destination destination;
};

struct sip_nist {
  sip_timer timer_j;
};

// The application reads these fields; only this library writes them.
struct sip_transaction : std::enable_shared_from_this<sip_transaction> {
  // A walk over a list looks only at this group, so it is kept together.
  sip_fifo fifo;
  steady_time next_expiry = SIP_TIMER_STOPPED;  // Of the timers that count in this state.
  std::optional<steady_time> lingering_since;   // See sip_linger.h.
  size_t lingering_bytes =
      0;                 // 0 when it does not linger, or an event has run since it was weighed.
  size_t match_key = 0;  // See sip_match.h.

  sip_transaction_id transaction_id = 0;
  sip_kind kind = ICT;
  sip_state state = ICT_PRE_CALLING;
  sip_stack* stack = nullptr;  // Null once removed: nothing is sent or reported any more.
  wall_time birth_time = 0;

  // From the request that created it.
  sip_via top_via;
  sip_from from;
  sip_to to;
  sip_call_id call_id;
  sip_cseq cseq;

  // Set by the first event. A server transaction that only lingers keeps no more of it than a
  // response is made from: the request line, Via, From, To, Call-ID, CSeq and Record-Route.
  std::unique_ptr<sip_message> orig_request;
  std::unique_ptr<sip_message> last_response;
  std::unique_ptr<sip_message> ack;

  // Exactly the one of its kind is set.
  std::optional<sip_ict> ict_context;
  std::optional<sip_ist> ist_context;
  std::optional<sip_nict> nict_context;
  std::optional<sip_nist> nist_context;

  sip_timer give_up_timer;  // Runs while a final response is owed that nobody waits for.

  // The application's, which it alone reads and writes; none when nobody is to be told.
  std::unique_ptr<sip_purpose> purpose;
};

using sip_transaction_ref = std::weak_ptr<sip_transaction>;

inline bool sip_transaction_is(const sip_transaction_ref& ref, const sip_transaction& transaction) {
  return ref.lock().get() == &transaction;
}

// Creates a transaction for `request` and lists it in `stack`; it starts when the request is queued
// on it. Null when the request lacks Call-ID, From, To, CSeq or a Via with a transport.
std::shared_ptr<sip_transaction> sip_transaction_init(sip_kind kind, sip_stack& stack,
                                                      const sip_message& request);

// Queues an event, which the execute loop of the transaction's kind runs after those queued
// before it: in the pass under way if that loop has not yet gone past the transaction, as for an
// event that a callback queues on its own transaction or on a later one of the same kind, a new
// one included; otherwise in the next pass, as for every event queued outside the execute loops,
// by a received message or a timer. It is lost when the queue is full or the transaction has been
// removed.
bool sip_transaction_add_event(sip_transaction& transaction, sip_event event);

// The same for a message to send; also fails as sip_new_outgoing_sipmessage does.
bool sip_transaction_add_message(sip_transaction& transaction, sip_message message);

// Runs one event now. One that has no row in the current state is dropped.
void sip_transaction_execute(sip_transaction& transaction, sip_event event);

// Says that nobody waits for the final response of an INVITE any more: we cancelled it, or its call
// is gone. If there is still none 32 s later, the transaction ends through the kill callback (RFC
// 3261 section 9.1); until then it works as before. Harmless in any state and any number of times.
void sip_transaction_give_up(sip_transaction& transaction);

// True for a live server transaction whose final response has been neither sent nor queued.
bool sip_transaction_awaits_final_response(const sip_transaction& transaction);

bool sip_transaction_is_terminated(const sip_transaction& transaction);

// Null for a server transaction, where each response says where it goes.
const sip_destination* sip_transaction_get_destination(const sip_transaction& transaction);

}  // namespace fxsipd
