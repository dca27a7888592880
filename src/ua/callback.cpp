#include "ua/callback.h"

#include <algorithm>
#include <span>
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

// The bodies that a request is read for; none where its body is not read.
using readable_bodies = std::span<const media_type>(const sip_message& request);

template <const auto& types>
std::span<const media_type> reads(const sip_message&) {
  return types;
}

constexpr media_type sdp_bodies[] = {{"application", "sdp"}};
constexpr media_type key_bodies[] = {
    {"application", "dtmf-relay"}, {"audio", "telephone-event"}, {"application", "broadsoft"}};
constexpr media_type text_bodies[] = {{"text", "plain"}};

// What this side does with a request of each method that it takes (RFC 3261 section 8.2.1).
struct method_row {
  std::string_view method;
  message_handler* handler;
  readable_bodies* bodies = nullptr;
  bool looks_at_require = true;             // A CANCEL's Require does not count (section 8.2.2.3).
  const media_type* answer_body = nullptr;  // The type of the body that our answer carries.
};

constexpr method_row served_methods[] = {
    {.method = "INVITE",
     .handler = ist_invite_received,
     .bodies = reads<sdp_bodies>,
     .answer_body = &sdp_bodies[0]},
    {.method = "CANCEL", .handler = nist_cancel_received, .looks_at_require = false},
    {"BYE", nist_bye_received},
    {"OPTIONS", nist_options_received},
    {"NOTIFY", nist_notify_received, nist_notify_bodies},
    {"INFO", nist_info_received, reads<key_bodies>},
    {"REFER", nist_refer_received},
    {"MESSAGE", nist_message_received, reads<text_bodies>},
    {"SUBSCRIBE", nist_subscribe_received},
};

// Methods that SIP and its extensions define and that this side does not take: 405. Any other
// method is one that we do not know: 501 (section 21.5.2). Both name what we take.
constexpr std::string_view known_methods[] = {"REGISTER", "PRACK", "UPDATE", "PUBLISH"};

constexpr bool lists(std::string_view methods, std::string_view method) {
  while (!methods.empty()) {
    if (trim(take_until(methods, ',')) == method) return true;
  }
  return false;
}

constexpr size_t count_of(std::string_view methods) {
  return static_cast<size_t>(std::ranges::count(methods, ',')) + 1;
}

// Our Allow header names exactly the methods of the table, and ACK.
static_assert(lists(ALLOWED_METHODS, "ACK") &&
              std::ranges::all_of(served_methods,
                                  [](const method_row& row) {
                                    return lists(ALLOWED_METHODS, row.method);
                                  }) &&
              count_of(ALLOWED_METHODS) == std::size(served_methods) + 1);

// Every kind of received request: the table, not the kind, says what is done with it.
constexpr sip_cb_kind request_kinds[] = {
    CBK_IST_INVITE_RECEIVED,   CBK_NIST_REGISTER_RECEIVED,  CBK_NIST_BYE_RECEIVED,
    CBK_NIST_OPTIONS_RECEIVED, CBK_NIST_INFO_RECEIVED,      CBK_NIST_CANCEL_RECEIVED,
    CBK_NIST_NOTIFY_RECEIVED,  CBK_NIST_SUBSCRIBE_RECEIVED, CBK_NIST_UNKNOWN_REQUEST_RECEIVED,
};

// Answers the request with `status` and what `add` puts into the response.
template <typename Add>
void refuse(phone& p, sip_transaction& transaction, const sip_message& request, int status,
            Add add) {
  sip_message response = build_response_msg(request, p, status);
  add(response);
  ensure_to_tag(response);
  phone_send_response(transaction, std::move(response));
}

void refuse_method(phone& p, sip_transaction& transaction, const sip_message& request) {
  LOG_FMT("method %s not taken!", request.sip_method.c_str());
  const bool known =
      std::ranges::find(known_methods, request.sip_method) != std::end(known_methods);
  refuse(p, transaction, request, known ? 405 : 501,
         [](sip_message& response) { sip_message_set_allow(response, ALLOWED_METHODS); });
}

// The one extension that this side has: Replaces (RFC 3891), which the INVITE of an attended
// transfer may require. It means nothing to any other request (section 6.1).
bool is_understood(const sip_message& request, std::string_view extension) {
  return request.sip_method == "INVITE" && iequals(extension, "replaces");
}

// Calls `each` with every extension that the request requires and this side lacks, and says
// whether there was one.
template <typename Each>
bool for_each_required(const sip_message& request, Each each) {
  bool any = false;
  for (const sip_header* header = sip_message_header_get_byname(request, "require");
       header != nullptr; header = sip_message_header_get_byname(request, "require", header)) {
    if (header->value.empty() || is_understood(request, header->value)) continue;
    any = true;
    each(header->value);
  }
  return any;
}

// A request-URI of a scheme that this side does not take, which is any but SIP's, is refused
// before its handler sees it (RFC 3261 section 8.2.2.1).
bool refuse_unknown_scheme(phone& p, sip_transaction& transaction, const sip_message& request) {
  const std::string& scheme = request.req_uri.scheme;
  if (iequals(scheme, "sip") || iequals(scheme, "sips")) return false;
  LOG_MSG("unsupported uri scheme!");
  refuse(p, transaction, request, 416, [](sip_message&) {});
  return true;
}

// A request that requires an extension that this side lacks is refused before anything else is done
// with it (RFC 3261 section 8.2.2.3).
bool refuse_unsupported(phone& p, sip_transaction& transaction, const sip_message& request) {
  // Nearly every request requires nothing, and gets no further look.
  if (!for_each_required(request, [](std::string_view) {})) return false;
  LOG_MSG("unsupported extension required!");
  refuse(p, transaction, request, 420, [&request](sip_message& response) {
    for_each_required(request, [&response](std::string_view extension) {
      sip_message_set_header(response, "Unsupported", extension);
    });
  });
  return true;
}

// What of a body this side cannot read (RFC 3261 section 8.2.3). Its language does not keep us
// from reading it: the one text that we read, a MESSAGE's, goes to the telephone as it is.
struct unreadable {
  bool type = false;
  bool encoding = false;
};

// A body that the sender marks optional may be passed over (section 20.11); without the mark it is
// required.
bool is_optional(const sip_message& request) {
  const std::string_view disposition = sip_message_header_value(request, "content-disposition");
  sip_params params;
  sip_generic_param_parseall(params, disposition.substr(sip_params_start(disposition)));
  return iequals(sip_uri_param_value(params, "handling"), "optional");
}

unreadable unreadable_body(const sip_message& request, std::span<const media_type> readable) {
  if (readable.empty() || request.bodies.empty() || is_optional(request)) return {};
  const auto is_of = [&request](const media_type& readable_type) {
    return request.content_type &&
           sip_content_type_is(*request.content_type, readable_type.type, readable_type.subtype);
  };
  return {.type = std::ranges::none_of(readable, is_of),
          .encoding = std::ranges::any_of(request.content_encodings, [](std::string_view coding) {
            return !iequals(coding, "identity");
          })};
}

// A body that is there to be read, and that we cannot read, is refused before anything is done with
// the request (section 8.2.3). An ACK, which cannot be refused, never comes here.
bool refuse_unreadable(phone& p, const method_row& row, sip_transaction& transaction,
                       const sip_message& request) {
  const std::span<const media_type> readable =
      row.bodies != nullptr ? row.bodies(request) : std::span<const media_type>{};
  const unreadable what = unreadable_body(request, readable);
  if (!what.type && !what.encoding) return false;
  LOG_MSG("body cannot be read!");
  refuse(p, transaction, request, 415, [&](sip_message& response) {
    if (what.type) {
      for (const media_type& each : readable) {
        sip_message_set_accept(response, concat({each.type, "/", each.subtype}));
      }
    }
    // We decode nothing (section 20.2).
    if (what.encoding) sip_message_set_accept_encoding(response, "identity");
  });
  return true;
}

// With an Accept, the sender takes only the bodies that it lists (RFC 3261 section 20.1); without
// one, SDP.
bool accepts(const sip_message& request, const media_type& body) {
  if (request.accepts.empty()) return true;
  return std::ranges::any_of(request.accepts, [&body](const sip_content_type& each) {
    return (each.type == "*" || iequals(each.type, body.type)) &&
           (each.subtype == "*" || iequals(each.subtype, body.subtype));
  });
}

// A request whose answer would carry a body that its Accept leaves out is refused with 406 before
// anything rings (RFC 3261 section 21.4.7), with a Warning that names what we send.
bool refuse_unacceptable(phone& p, const method_row& row, sip_transaction& transaction,
                         const sip_message& request) {
  if (row.answer_body == nullptr || accepts(request, *row.answer_body)) return false;
  LOG_MSG("answer body not acceptable!");
  const std::string type = concat({row.answer_body->type, "/", row.answer_body->subtype});
  phone_reply(p, transaction, 406,
              concat({"399 ", p.s_public_addr, " \"Our answer can only be ", type, "\""}));
  return true;
}

// Every request gets an answer: the method is looked at first, then what it requires, then its
// body, then the body of our answer.
void request_received(phone& p, sip_transaction& transaction, const sip_message& request) {
  const auto row = std::ranges::find(served_methods, request.sip_method, &method_row::method);
  if (row == std::end(served_methods)) {
    refuse_method(p, transaction, request);
  } else if (!refuse_unknown_scheme(p, transaction, request) &&
             (!row->looks_at_require || !refuse_unsupported(p, transaction, request)) &&
             !refuse_unreadable(p, *row, transaction, request) &&
             !refuse_unacceptable(p, *row, transaction, request)) {
    row->handler(p, transaction, request);
  }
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
  for (const sip_cb_kind kind : request_kinds) {
    sip_set_message_callback(
        p.sip_stack, kind,
        [&p](sip_cb_kind, sip_transaction& transaction, const sip_message& request) {
          request_received(p, transaction, request);
        });
  }
}

}  // namespace fxsipd
