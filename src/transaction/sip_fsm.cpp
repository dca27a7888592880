#include "transaction/sip_fsm.h"

#include <algorithm>
#include <string_view>

#include "core/text.h"
#include "transaction/sip_stack.h"

namespace fxsipd {
namespace {

constexpr int UNSENDABLE = -1;

// When the row's timer expires; never for a row of another state, or one about a message.
steady_time expiry_of(const sip_transaction& transaction, const sip_transition& row) {
  if (row.state != transaction.state) return SIP_TIMER_STOPPED;
  // clang-format off
  switch (row.type) {
    case TIMEOUT_A:       return transaction.ict_context->timer_a.expiry;
    case TIMEOUT_B:       return transaction.ict_context->timer_b.expiry;
    case TIMEOUT_D:       return transaction.ict_context->timer_d.expiry;
    case TIMEOUT_E:       return transaction.nict_context->timer_e.expiry;
    case TIMEOUT_F:       return transaction.nict_context->timer_f.expiry;
    case TIMEOUT_K:       return transaction.nict_context->timer_k.expiry;
    case TIMEOUT_G:       return transaction.ist_context->timer_g.expiry;
    case TIMEOUT_H:       return transaction.ist_context->timer_h.expiry;
    case TIMEOUT_I:       return transaction.ist_context->timer_i.expiry;
    case TIMEOUT_J:       return transaction.nist_context->timer_j.expiry;
    case TIMEOUT_GIVE_UP: return transaction.give_up_timer.expiry;
    default:              return SIP_TIMER_STOPPED;
  }
  // clang-format on
}

void sip_kill_transaction_callback(sip_transaction& transaction) {
  if (transaction.stack == nullptr) return;
  const auto& callback = transaction.stack->kill_callbacks[transaction.kind];
  if (callback) callback(transaction.kind, transaction);
}

void sip_transport_error_callback(sip_transaction& transaction, int error) {
  if (transaction.stack == nullptr) return;
  const auto& callback = transaction.stack->transport_error_callbacks[transaction.kind];
  if (callback) callback(transaction.kind, transaction, error);
}

}  // namespace

const sip_fsm& fsm_of(sip_kind kind) {
  static constexpr const sip_fsm* machines[SIP_KIND_COUNT] = {&ict_fsm, &ist_fsm, &nict_fsm,
                                                              &nist_fsm};
  return *machines[kind];
}

bool fsm_callmethod(sip_transaction& transaction, sip_event& event) {
  for (const sip_transition& row : fsm_of(transaction.kind).transitions) {
    if (row.state == transaction.state && row.type == event.type) {
      row.action(transaction, event);
      return true;
    }
  }
  return false;
}

bool fsm_is_reliable(const sip_transaction& transaction) {
  return istarts_with(transaction.top_via.protocol, "TCP");
}

std::optional<sip_event_type> fsm_due_timer(const sip_transaction& transaction, steady_time now) {
  for (const sip_transition& row : fsm_of(transaction.kind).transitions) {
    if (expiry_of(transaction, row) < now) return row.type;
  }
  return std::nullopt;
}

void fsm_schedule(sip_transaction& transaction) {
  transaction.next_expiry = SIP_TIMER_STOPPED;
  for (const sip_transition& row : fsm_of(transaction.kind).transitions) {
    transaction.next_expiry = std::min(transaction.next_expiry, expiry_of(transaction, row));
  }
  if (transaction.stack != nullptr) transaction.stack->idle_until[transaction.kind].reset();
}

void sip_message_callback(sip_cb_kind kind, sip_transaction& transaction,
                          const sip_message& message) {
  if (transaction.stack == nullptr) return;
  const auto& callback = transaction.stack->msg_callbacks[kind];
  if (callback) callback(kind, transaction, message);
}

void fsm_terminate(sip_transaction& transaction) {
  transaction.state = fsm_of(transaction.kind).terminated;
  transaction.next_expiry = SIP_TIMER_STOPPED;
  transaction.lingering_bytes = 0;
  sip_kill_transaction_callback(transaction);
}

void fsm_timeout(sip_transaction& transaction, sip_event&) {
  fsm_terminate(transaction);
}

sip_cb_kind fsm_kind_by_class(sip_cb_kind kind_3xx, const sip_message& response) {
  const int status_class = response.status_code / 100;
  const int offset = status_class >= 3 && status_class <= 5 ? status_class - 3 : 3;
  return static_cast<sip_cb_kind>(kind_3xx + offset);
}

sip_cb_kind fsm_kind_by_method(sip_cb_kind kind_register, const sip_message& request) {
  // In the order of sip_cb_kind, where the kind for any other method follows them.
  static constexpr std::string_view methods[] = {"REGISTER", "BYE",    "OPTIONS",  "INFO",
                                                 "CANCEL",   "NOTIFY", "SUBSCRIBE"};
  int kind = kind_register;
  for (const std::string_view method : methods) {
    if (request.sip_method == method) break;
    ++kind;
  }
  return static_cast<sip_cb_kind>(kind);
}

sip_destination fsm_route_destination(const sip_message& request) {
  return request.routes.empty() ? sip_destination{}
                                : sip_uri_destination(request.routes.front().url);
}

bool fsm_send(sip_transaction& transaction, const sip_message& message,
              const sip_destination& destination) {
  const sip_stack* stack = transaction.stack;
  const int error =
      stack != nullptr && stack->cb_send_message && destination.port
          ? stack->cb_send_message(transaction, message, destination.host, *destination.port)
          : UNSENDABLE;
  if (error == 0) return true;
  sip_transport_error_callback(transaction, error);
  fsm_terminate(transaction);
  return false;
}

bool fsm_send_response(sip_transaction& transaction) {
  const sip_message& response = *transaction.last_response;
  if (response.vias.empty()) return fsm_send(transaction, response, {.port = std::nullopt});
  return fsm_send(transaction, response, sip_via_destination(response.vias.front()));
}

void fsm_answer_again(sip_transaction& transaction, const fsm_repeat_kinds& kinds) {
  sip_message_callback(kinds.received, transaction, *transaction.orig_request);
  if (!transaction.last_response || !fsm_send_response(transaction)) return;

  const sip_message& response = *transaction.last_response;
  const sip_event_type type = evt_set_type_outgoing_sipmessage(response);
  const sip_cb_kind sent = type == SND_1XX   ? kinds.sent_1xx
                           : type == SND_2XX ? kinds.sent_2xx
                                             : kinds.sent_3456xx;
  sip_message_callback(sent, transaction, response);
}

}  // namespace fxsipd
