// What the four state machines have in common: the form of their tables, and the steps that their
// actions are made of. Private to this library.
#pragma once

#include <optional>
#include <span>

#include "transaction/sip_transaction.h"

namespace fxsipd {

// An action takes the event's message if it wants to keep it, and sets the next state itself.
//
// The table also rules the timers: one counts only in a state that has a row for its event, and of
// several that are due the one with the earlier row fires.
struct sip_transition {
  sip_state state;
  sip_event_type type;
  void (*action)(sip_transaction&, sip_event&);
};

struct sip_fsm {
  sip_state initial;
  sip_state terminated;
  void (*init)(sip_transaction&, const sip_message& request);  // Makes the context.
  std::span<const sip_transition> transitions;
};

extern const sip_fsm ict_fsm;
extern const sip_fsm ist_fsm;
extern const sip_fsm nict_fsm;
extern const sip_fsm nist_fsm;

const sip_fsm& fsm_of(sip_kind kind);

// Runs the row for the event in the current state; false when there is none.
bool fsm_callmethod(sip_transaction& transaction, sip_event& event);

// Timers

// TCP repeats and orders by itself, so over it nothing is retransmitted and nothing lingers.
bool fsm_is_reliable(const sip_transaction& transaction);

std::optional<sip_event_type> fsm_due_timer(const sip_transaction& transaction, steady_time now);

// Brings `next_expiry` up to date after a change of state or of a timer.
void fsm_schedule(sip_transaction& transaction);

// Reporting and ending

void sip_message_callback(sip_cb_kind kind, sip_transaction& transaction,
                          const sip_message& message);

// Enters the terminated state and raises the kill callback.
void fsm_terminate(sip_transaction& transaction);

// The action of every timer that does nothing but end its transaction.
void fsm_timeout(sip_transaction& transaction, sip_event& event);

// The callback for a failure response, or for a request, given the first of its run of kinds.
sip_cb_kind fsm_kind_by_class(sip_cb_kind kind_3xx, const sip_message& response);
sip_cb_kind fsm_kind_by_method(sip_cb_kind kind_register, const sip_message& request);

// Sending. A failure is reported and terminates the transaction, so the action must just return.

// The first Route, loose or strict; without one the application chooses.
sip_destination fsm_route_destination(const sip_message& request);

[[nodiscard]] bool fsm_send(sip_transaction& transaction, const sip_message& message,
                            const sip_destination& destination);

// Sends `last_response` to where its top Via says.
[[nodiscard]] bool fsm_send_response(sip_transaction& transaction);

// A repeated request is reported, and answered with the last response if there is one.
struct fsm_repeat_kinds {
  sip_cb_kind received, sent_1xx, sent_2xx, sent_3456xx;
};
void fsm_answer_again(sip_transaction& transaction, const fsm_repeat_kinds& kinds);

}  // namespace fxsipd
