#include "transaction/sip_linger.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "transaction/sip_fsm.h"

namespace fxsipd {
namespace {

// The memory that a record holds outside itself. Parsed text can take many times the room that it
// had in the datagram, so the length of the message would be no measure.

size_t weight(const std::string& text);
size_t weight(const sip_uri_param& param);
size_t weight(const sip_uri& uri);
size_t weight(const sip_from& from);
size_t weight(const sip_via& via);
size_t weight(const sip_call_id& call_id);
size_t weight(const sip_cseq& cseq);
size_t weight(const std::unique_ptr<sip_message>& message);

template <class T>
size_t weight(const std::optional<T>& value) {
  return value ? weight(*value) : 0;
}

template <class T>
size_t weight(const sip_list<T>& list) {
  size_t total = list.capacity() * sizeof(T);
  for (const T& element : list) total += weight(element);
  return total;
}

template <class... Fields>
size_t total_weight(const Fields&... fields) {
  return (weight(fields) + ...);
}

size_t weight(const std::string& text) {
  return text.size();
}
size_t weight(const sip_uri_param& param) {
  return total_weight(param.name, param.value);
}
size_t weight(const sip_uri& uri) {
  return total_weight(uri.scheme, uri.username, uri.password, uri.host, uri.port, uri.params,
                      uri.headers, uri.string);
}
size_t weight(const sip_from& from) {
  return total_weight(from.displayname, from.url, from.params);
}
size_t weight(const sip_via& via) {
  return total_weight(via.version, via.protocol, via.host, via.port, via.comment, via.params);
}
size_t weight(const sip_call_id& call_id) {
  return total_weight(call_id.number, call_id.host);
}
size_t weight(const sip_cseq& cseq) {
  return total_weight(cseq.method, cseq.number);
}

// Only what `slim` keeps. The rest of a response is of our own making, and small.
size_t weight(const std::unique_ptr<sip_message>& message) {
  if (!message) return 0;
  return total_weight(message->sip_version, message->req_uri, message->sip_method, message->call_id,
                      message->cseq, message->from, message->record_routes, message->to,
                      message->vias);
}

// Keeps what a response is made from (RFC 3261 sections 8.2.6.2 and 12.1.1).
void slim(std::unique_ptr<sip_message>& request) {
  if (!request) return;
  request = std::make_unique<sip_message>(sip_message{
      .sip_version = std::move(request->sip_version),
      .req_uri = std::move(request->req_uri),
      .sip_method = std::move(request->sip_method),
      .call_id = std::move(request->call_id),
      .cseq = std::move(request->cseq),
      .from = std::move(request->from),
      .record_routes = std::move(request->record_routes),
      .to = std::move(request->to),
      .vias = std::move(request->vias),
  });
}

bool only_lingers(const sip_transaction& transaction) {
  switch (transaction.state) {
    case IST_PROCEEDING:
      return transaction.give_up_timer.expiry != SIP_TIMER_STOPPED;
    case IST_COMPLETED:
    case IST_CONFIRMED:
    case NIST_TRYING:  // The application answers from inside the callback, or not at all.
    case NIST_PROCEEDING:
    case NIST_COMPLETED:
      return true;
    default:
      return false;
  }
}

void start_or_resume_lingering(sip_transaction& transaction) {
  if (!transaction.lingering_since) {
    transaction.lingering_since = clock_now();
    slim(transaction.orig_request);
  }
  slim(transaction.ack);
  transaction.lingering_bytes = total_weight(
      transaction.top_via, transaction.from, transaction.to, transaction.call_id, transaction.cseq,
      transaction.orig_request, transaction.last_response, transaction.ack);
}

// The next transaction to end; null when the list is within its limits.
sip_transaction* find_excess(const sip_transaction_list& list) {
  size_t count = 0;
  size_t bytes = 0;
  sip_transaction* oldest = nullptr;
  sip_transaction* largest = nullptr;
  for (const auto& entry : list) {
    sip_transaction& transaction = *entry;
    if (!transaction.fifo.queue.empty()) continue;  // Perhaps its answer. The next pass will tell.
    if (transaction.lingering_bytes == 0) {
      if (!only_lingers(transaction)) continue;
      start_or_resume_lingering(transaction);
    }
    ++count;
    bytes += transaction.lingering_bytes;
    if (!oldest || *transaction.lingering_since < *oldest->lingering_since) oldest = &transaction;
    if (!largest || transaction.lingering_bytes > largest->lingering_bytes) largest = &transaction;
  }
  if (bytes > SIP_MAX_LINGERING_BYTES) return largest;
  return count > SIP_MAX_LINGERING ? oldest : nullptr;
}

}  // namespace

void sip_limit_lingering(const sip_transaction_list& list) {
  // The kill callback may change the list, so each search starts afresh.
  while (sip_transaction* excess = find_excess(list)) {
    const auto held = excess->shared_from_this();
    fsm_terminate(*held);
  }
}

}  // namespace fxsipd
