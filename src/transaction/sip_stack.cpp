/*
 * Keeps the four transaction lists and leads each message event to its transaction. The method and
 * direction of an event choose the list; within it, an event to send is found by id and a received
 * one by hash key and then by the matching rules. When nothing is found the caller still has the
 * event, and can create a transaction from it. The lists share ownership with whoever holds a
 * transaction, so its pointer back to the stack tells whether it still belongs here, and is
 * cleared on removal and when the stack goes.
 */
#include "transaction/sip_stack.h"

#include <algorithm>
#include <utility>

#include "transaction/sip_match.h"

namespace fxsipd {
namespace {

// Indexed by kind, so the order must be that of the values of sip_kind.
constexpr sip_transaction_list sip_stack::*list_of_kind[SIP_KIND_COUNT] = {
    &sip_stack::ict_transactions, &sip_stack::ist_transactions, &sip_stack::nict_transactions,
    &sip_stack::nist_transactions};

// Being unsigned, the index also refuses a negative kind, which turns into a huge number.
template <class Callback, size_t Count>
bool set_callback(std::array<Callback, Count>& callbacks, size_t kind, Callback callback) {
  if (kind >= Count) return false;
  callbacks[kind] = std::move(callback);
  return true;
}

// The kind of transaction that a message event is for. An ACK goes with its INVITE.
sip_kind kind_of(const sip_event& event) {
  const std::string_view method = sip_message_cseq_method(*event.msg);
  const bool invite = method == "INVITE" || method == "ACK";
  // A received 200 whose CSeq says INVITE goes to ICT; the same 200 on its way out falls through
  // to IST.
  if (evt_is_outgoing_request(event.type) || evt_is_received_response(event.type)) {
    return invite ? ICT : NICT;
  }
  return invite ? IST : NIST;
}

// The result shares ownership, so it stays valid even if the transaction leaves the list
// meanwhile.
template <class Predicate>
std::shared_ptr<sip_transaction> find_first(const sip_transaction_list& list, Predicate matches) {
  for (const auto& transaction : list) {
    if (matches(*transaction)) return transaction;
  }
  return nullptr;
}

// The branch is not compared, since copies that took different paths differ in it.
bool has_the_request_of(const sip_transaction& earlier, const sip_transaction& transaction) {
  return sip_call_id_match(earlier.call_id, transaction.call_id) &&
         sip_from_tag_match(earlier.from, transaction.from) &&
         earlier.cseq.number == transaction.cseq.number &&
         earlier.cseq.method == transaction.cseq.method;
}

}  // namespace

// Someone may still hold a transaction after the lists are gone. With the pointer cleared it
// cannot reach the dead stack.
sip_stack::~sip_stack() {
  for (const sip_kind kind : {ICT, IST, NICT, NIST}) {
    for (const auto& transaction : sip_stack_transactions(*this, kind)) {
      transaction->stack = nullptr;
    }
  }
}

// Unlike the setters, this does not check the range of the kind.
sip_transaction_list& sip_stack_transactions(sip_stack& stack, sip_kind kind) {
  return stack.*list_of_kind[kind];
}

const sip_transaction_list& sip_stack_transactions(const sip_stack& stack, sip_kind kind) {
  return stack.*list_of_kind[kind];
}

bool sip_set_message_callback(sip_stack& stack, sip_cb_kind kind, sip_message_cb callback) {
  return set_callback(stack.msg_callbacks, kind, std::move(callback));
}

bool sip_set_kill_transaction_callback(sip_stack& stack, sip_kind kind,
                                       sip_kill_transaction_cb callback) {
  return set_callback(stack.kill_callbacks, kind, std::move(callback));
}

bool sip_set_transport_error_callback(sip_stack& stack, sip_kind kind,
                                      sip_transport_error_cb callback) {
  return set_callback(stack.transport_error_callbacks, kind, std::move(callback));
}

std::shared_ptr<sip_transaction> sip_find_transaction(sip_stack& stack, const sip_event& event) {
  if (!evt_is_message(event.type) || !event.msg || !event.msg->cseq) return nullptr;
  const sip_kind kind = kind_of(event);
  const sip_transaction_list& list = sip_stack_transactions(stack, kind);

  if (evt_is_outgoing_request(event.type) || evt_is_outgoing_response(event.type)) {
    return find_first(list, [&](const sip_transaction& transaction) {
      return transaction.transaction_id == event.transaction_id;
    });
  }
  const auto match = evt_is_received_request(event.type) ? sip_transaction_match_request
                                                         : sip_transaction_match_response;
  // Worked out once for the whole search; the full rules then run only where the keys agree.
  const size_t key = sip_match_key(kind, *event.msg);
  return find_first(list, [&](const sip_transaction& transaction) {
    return transaction.match_key == key && match(transaction, *event.msg);
  });
}

bool sip_find_transaction_and_add_event(sip_stack& stack, sip_event& event) {
  const auto transaction = sip_find_transaction(stack, event);
  if (!transaction) return false;
  // Moved only once a transaction is found, so that after a false the event is still whole.
  sip_transaction_add_event(*transaction, std::move(event));
  return true;
}

bool sip_transaction_is_merged(const sip_stack& stack, const sip_transaction& transaction) {
  // A To tag marks a request inside a dialog, which is not subject to the merging rule.
  if (!sip_from_tag(transaction.to).empty()) return false;
  // In order of creation: a copy that came first is the one that goes on.
  for (const auto& earlier : sip_stack_transactions(stack, transaction.kind)) {
    // Only older entries count. If copies have ids 7 and 8, the check of 8 meets 7 and says true,
    // while the check of 7 stops at itself and says false.
    if (earlier.get() == &transaction) break;
    if (!sip_transaction_is_terminated(*earlier) && has_the_request_of(*earlier, transaction)) {
      return true;
    }
  }
  return false;
}

std::shared_ptr<sip_transaction> sip_create_transaction(sip_stack& stack, sip_event& event) {
  if (!evt_is_received_request(event.type) && !evt_is_outgoing_request(event.type)) return nullptr;
  if (!event.msg) return nullptr;
  const sip_message& request = *event.msg;
  // Past this test the request's own method and its CSeq agree, so the kind chosen from the CSeq
  // is right for both.
  if (request.sip_method != sip_message_cseq_method(request)) return nullptr;
  if (request.sip_method == "ACK") return nullptr;

  auto transaction = sip_transaction_init(kind_of(event), stack, request);
  // Later events to send are matched by this id.
  if (transaction) event.transaction_id = transaction->transaction_id;
  return transaction;
}

bool sip_remove_transaction(sip_stack& stack, sip_transaction& transaction) {
  // A second removal ends here, because the first has cleared the pointer.
  if (transaction.stack != &stack) return false;
  transaction.stack = nullptr;
  // If the transaction is being drained right now, the empty queue ends that loop after the
  // current event.
  transaction.fifo.queue.clear();
  // The cached deadline may be this transaction's timer, so the next execute loop must work it out
  // again. A stopped timer cannot have set it, and the cache stays.
  if (transaction.next_expiry != SIP_TIMER_STOPPED) stack.idle_until[transaction.kind].reset();
  // Erasing comes last, as it may free the transaction. The search relies on a transaction that
  // points to this stack being in the list of its kind.
  sip_transaction_list& list = sip_stack_transactions(stack, transaction.kind);
  list.erase(std::find_if(list.begin(), list.end(),
                          [&](const auto& entry) { return entry.get() == &transaction; }));
  return true;
}

bool sip_remove_transaction(sip_stack& stack, const sip_transaction_ref& ref) {
  // The lock keeps the transaction alive until the removal has returned; a reference that has
  // expired gives false.
  const auto transaction = ref.lock();
  return transaction && sip_remove_transaction(stack, *transaction);
}

}  // namespace fxsipd
