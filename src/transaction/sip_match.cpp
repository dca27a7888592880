/*
 * Decides whether a received message belongs to a given transaction, by comparing it with the
 * fields that the transaction keeps. A response is judged by branch and CSeq method alone. A
 * request goes by the branch rules when both top Vias carry the cookie, and otherwise by comparing
 * the older set of header fields. The key function must stay in step with these rules: whatever
 * they match must also hash alike, or the search passes it over.
 */
#include "transaction/sip_match.h"

#include <functional>
#include <string_view>

#include "core/text.h"

namespace fxsipd {
namespace {

// A branch that begins with this is unique to its transaction (RFC 3261 section 8.1.1.7).
constexpr std::string_view MAGIC_COOKIE = "z9hG4bK";

bool is_client(sip_kind kind) {
  return kind == ICT || kind == NICT;
}

bool has_unique_branch(const sip_via& via) {
  return sip_via_branch(via).starts_with(MAGIC_COOKIE);
}

// A Via without a port equals one that says 5060.
std::string_view sent_by_port(const sip_via& via) {
  return via.port.empty() ? "5060" : std::string_view(via.port);
}

// The caller has made sure of the CSeq and the Via. An ACK is also let through to the INVITE whose
// branch it repeats.
bool match_rfc3261(const sip_transaction& transaction, const sip_message& request) {
  const sip_via& ours = transaction.top_via;
  const sip_via& theirs = request.vias.front();
  const std::string_view method = request.cseq->method;
  return sip_via_branch(theirs) == sip_via_branch(ours) && !theirs.host.empty() &&
         theirs.host == ours.host && sent_by_port(theirs) == sent_by_port(ours) &&
         (method == transaction.cseq.method ||
          (method == "ACK" && transaction.cseq.method == "INVITE"));
}

// Comparing the whole Via also refuses a branch that differs, or that only one side has.
bool match_rfc2543(const sip_transaction& transaction, const sip_message& request) {
  // These three may be absent, and are dereferenced below.
  if (!request.call_id || !request.from || !request.to) return false;
  // An ACK carries the tag of our response, which a first INVITE could not have.
  const bool any_to_tag = request.sip_method == "ACK" && sip_from_tag(transaction.to).empty();
  return sip_call_id_match(transaction.call_id, *request.call_id) &&
         (any_to_tag || sip_to_tag_match(transaction.to, *request.to)) &&
         sip_from_tag_match(transaction.from, *request.from) &&
         sip_cseq_match(transaction.cseq, *request.cseq) &&
         sip_via_match(transaction.top_via, request.vias.front());
}

}  // namespace

bool sip_transaction_match_response(const sip_transaction& transaction,
                                    const sip_message& response) {
  // Without the test for an empty branch, a response that has none would match a transaction that
  // has none.
  const std::string_view branch = sip_via_branch(transaction.top_via);
  return is_client(transaction.kind) && !branch.empty() && sip_message_branch(response) == branch &&
         sip_message_cseq_method(response) == transaction.cseq.method;
}

bool sip_transaction_match_request(const sip_transaction& transaction, const sip_message& request) {
  if (is_client(transaction.kind) || !request.cseq || request.vias.empty()) return false;
  return has_unique_branch(transaction.top_via) && has_unique_branch(request.vias.front())
             ? match_rfc3261(transaction, request)
             : match_rfc2543(transaction, request);
}

// The method and the To stay out of the hash, because an ACK must find its INVITE although its
// method differs and its To may have gained a tag.
size_t sip_match_key(sip_kind kind, const sip_message& message) {
  if (message.vias.empty() || !message.cseq) return 0;
  const std::hash<std::string_view> hash;
  const sip_via& via = message.vias.front();
  if (is_client(kind) || has_unique_branch(via)) return hash(sip_via_branch(via));
  if (!message.call_id) return 0;
  return hash(concat({sip_via_to_str(via), message.call_id->number, message.cseq->number}));
}

}  // namespace fxsipd
