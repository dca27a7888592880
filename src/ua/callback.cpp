#include "ua/callback.h"

#include <string_view>

#include "core/log.h"
#include "core/text.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

// The responses to our requests: each goes to the purpose of its transaction, which knows what the
// request was for. A request without one has answers that nobody needs.
constexpr sip_cb_kind response_kinds[] = {
    CBK_NICT_2XX_RECEIVED, CBK_NICT_4XX_RECEIVED, CBK_NICT_5XX_RECEIVED, CBK_NICT_6XX_RECEIVED,
    CBK_ICT_1XX_RECEIVED,  CBK_ICT_2XX_RECEIVED,  CBK_ICT_3XX_RECEIVED,  CBK_ICT_4XX_RECEIVED,
    CBK_ICT_5XX_RECEIVED,  CBK_ICT_6XX_RECEIVED,
};

void kill_transaction(phone& p, sip_kind kind, sip_transaction& transaction) {
  LOG_FMT("transaction killed!state = %d,type = %d,transaction = %p", transaction.state, kind,
          static_cast<const void*>(&transaction));
  if (transaction.purpose) transaction.purpose->ended(transaction);
  LOG_CHECKPOINT();
  p.trans_to_free.push_back(transaction.weak_from_this());
}

// Whether a request is answered; null for a CANCEL, whose Require does not count (RFC 3261 section
// 8.2.2.3).
using answered_test = bool(const sip_message& request);

bool always(const sip_message&) {
  return true;
}

struct handler_row {
  sip_cb_kind kind;
  message_handler* handler;
  answered_test* answered = nullptr;
};

// A REGISTER or a SUBSCRIBE from the network has no row, and so gets no answer.
constexpr handler_row message_handlers[] = {
    {CBK_IST_INVITE_RECEIVED, ist_invite_received, always},
    {CBK_NIST_CANCEL_RECEIVED, nist_cancel_received},
    {CBK_NIST_BYE_RECEIVED, nist_bye_received, always},
    {CBK_NIST_OPTIONS_RECEIVED, nist_options_received, always},
    {CBK_NIST_NOTIFY_RECEIVED, nist_notify_received, nist_notify_is_answered},
    {CBK_NIST_INFO_RECEIVED, nist_info_received, always},
    {CBK_NIST_UNKNOWN_REQUEST_RECEIVED, nist_unknown_request_received,
     nist_unknown_request_is_answered},
};

// The one extension that this side has: Replaces (RFC 3891), which the INVITE of an attended
// transfer may require.
bool is_understood(std::string_view extension) {
  return iequals(extension, "replaces");
}

// Calls `each` with every extension that the request requires and this side lacks, and says
// whether there was one.
template <typename Each>
bool for_each_required(const sip_message& request, Each each) {
  bool any = false;
  for (const sip_header* header = sip_message_header_get_byname(request, "require");
       header != nullptr; header = sip_message_header_get_byname(request, "require", header)) {
    if (header->value.empty() || is_understood(header->value)) continue;
    any = true;
    each(header->value);
  }
  return any;
}

// A request-URI of a scheme that this side does not take, which is any but SIP's, is refused
// before its handler sees it (RFC 3261 section 8.2.2.1). A request that goes unanswered anyway
// stays so; a CANCEL has the URI of its INVITE, which was refused so already.
bool refuse_unknown_scheme(phone& p, const handler_row& row, sip_transaction& transaction,
                           const sip_message& request) {
  const std::string& scheme = request.req_uri.scheme;
  if (iequals(scheme, "sip") || iequals(scheme, "sips") || row.answered == nullptr ||
      !row.answered(request)) {
    return false;
  }
  LOG_MSG("unsupported uri scheme!");
  sip_message response = build_response_msg(request, p, 416);
  response.reason_phrase = sip_message_get_reason(416);
  ensure_to_tag(response);
  phone_send_response(transaction, std::move(response));
  return true;
}

// A request that requires an extension that this side lacks is refused before anything else is done
// with it (RFC 3261 section 8.2.2.3). One that goes unanswered anyway stays so: the
// method counts before the Require (section 8.2.1).
bool refuse_unsupported(phone& p, const handler_row& row, sip_transaction& transaction,
                        const sip_message& request) {
  // Nearly every request requires nothing, and gets no further look.
  if (!for_each_required(request, [](std::string_view) {}) || row.answered == nullptr ||
      !row.answered(request)) {
    return false;
  }
  LOG_MSG("unsupported extension required!");
  sip_message response = build_response_msg(request, p, 420);
  for_each_required(request, [&response](std::string_view extension) {
    sip_message_set_header(response, "Unsupported", extension);
  });
  response.reason_phrase = sip_message_get_reason(420);
  ensure_to_tag(response);
  phone_send_response(transaction, std::move(response));
  return true;
}

}  // namespace

void phone_set_callback(phone& p) {
  p.sip_stack.cb_send_message = [&p](sip_transaction& transaction, const sip_message& message,
                                     std::string_view host, uint16_t port) {
    return send_msg(p, transaction, message, host, port);
  };
  p.sip_stack.kill_callbacks.fill([&p](sip_kind kind, sip_transaction& transaction) {
    kill_transaction(p, kind, transaction);
  });
  for (const sip_cb_kind kind : response_kinds) {
    sip_set_message_callback(
        p.sip_stack, kind,
        [](sip_cb_kind reported, sip_transaction& transaction, const sip_message& response) {
          if (transaction.purpose) {
            transaction.purpose->response_received(reported, transaction, response);
          }
        });
  }
  for (const handler_row& row : message_handlers) {
    sip_set_message_callback(
        p.sip_stack, row.kind,
        [&p, &row](sip_cb_kind, sip_transaction& transaction, const sip_message& message) {
          if (!refuse_unknown_scheme(p, row, transaction, message) &&
              !refuse_unsupported(p, row, transaction, message)) {
            row.handler(p, transaction, message);
          }
        });
  }
}

}  // namespace fxsipd
