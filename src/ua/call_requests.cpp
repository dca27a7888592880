#include "ua/call_requests.h"

#include "core/log.h"
#include "core/options.h"
#include "line/display.h"
#include "sip/text.h"
#include "ua/digest.h"
#include "ua/host_port.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_RPID_HEADER = 127;

sip_from caller_address(const call& c, std::string_view port) {
  const std::string& domain = c.alias.s_domain;
  if (c.identity.anonymous) {
    return {.displayname = "Anonymous",
            .url = make_sip_uri(gi_pmode == 1 ? c.identity.user : "anonymous", domain)};
  }
  sip_from from = make_name_addr(c.identity.user, domain);
  from.url.port = port;
  const std::string& name = c.contact.s_display_name;
  if (!name.empty()) from.displayname = sip_enquote(name);
  // Without a name, servers have always seen this parameter behind the angle brackets.
  sip_uri_param_add(name.empty() ? from.params : from.url.params, "user", "phone");
  return from;
}

void add_remote_party_id(sip_message& request, call& c, std::string_view user) {
  const auto& name = line_of(c).s_rpid;
  if (!name) return;
  const std::string value = concat({sip_enquote(printable(*name)), "<",
                                    sip_uri_to_str(make_sip_uri(user, c.alias.s_domain)),
                                    ">;party=calling;screen=no;privacy=off"});
  sip_message_set_header(request, "Remote-Party-ID", value.substr(0, MAX_RPID_HEADER));
}

// A request inside the call's dialog (RFC 3261 section 12.2.1.1).
std::optional<sip_message> dialog_request(call& c, std::string_view method) {
  if (!c.dialog) {
    LOG_FMT("%s", method == "INVITE" || method == "REFER" ? "dialog is empty" : "dialog is null!");
    return std::nullopt;
  }
  const phone& p = phone_of(c);
  const bool is_ack = method == "ACK";
  sip_message request =
      new_request(p, method, {}, is_ack ? c.i_inv_cseq : next_cseq(c.contact.i_call_cseq));
  const bool may_ignore_contact = is_ack || method == "BYE";
  request_fill_request_uri_from_dialog(may_ignore_contact ? &c.alias : nullptr, request, *c.dialog);
  request.from = c.dialog->local_uri;
  request.to = c.dialog->remote_uri;
  request.call_id = sip_call_id_parse(c.dialog->call_id);
  request_fill_route_from_dialog(request, *c.dialog);
  set_route_by_alias(request, c.alias);
  if (!is_ack) set_contact_by_user(request, p, request.from->url.username);
  add_hop_headers(request, p);
  return request;
}

// The credentials that it carries stay, but for those of a realm that challenges again.
sip_message resend_with_auth(call& c, sip_message challenged, const sip_message& response,
                             add_auth_operation& proxy, add_auth_operation& www) {
  challenged.vias = {new_via(phone_of(c))};
  challenged.cseq = sip_cseq{challenged.sip_method, next_cseq(c.contact.i_call_cseq)};
  answer_call_challenge(challenged, c, response, proxy, www);
  return challenged;
}

// Of the call's INVITE and re-INVITE that are still under way, the one with this CSeq number. The
// call made for the dialog of another fork has only the INVITE that the fork answered.
const sip_message* invite_with_cseq(const call& c, std::string_view number) {
  for (const sip_transaction_ref* ref : {&c.reinv_trans, &c.inv_trans}) {
    const auto transaction = ref->lock();
    if (transaction && transaction->orig_request && transaction->cseq.number == number) {
      return transaction->orig_request.get();
    }
  }
  const bool answered = c.invite && c.invite->cseq && c.invite->cseq->number == number;
  return answered ? &*c.invite : nullptr;
}

}  // namespace

sip_message build_invite_msg(call& c, const sip_uri& target, const sip_message* earlier) {
  const phone& p = phone_of(c);
  sip_uri uri = make_sip_uri(target.username, c.alias.s_proxy);
  const std::string port = target.port.empty() ? std::to_string(SIP_DEFAULT_PORT) : target.port;
  if (!target.host.empty()) {
    uri.host = target.host;
    uri.port = port;
  }
  LOG_FMT("Request-url:%s", sip_uri_to_str(uri).c_str());
  sip_uri_param_add(uri.params, "transport", "udp");

  sip_message invite = new_request(p, "INVITE", std::move(uri), next_cseq(c.contact.i_call_cseq));
  invite.vias = {new_via(p, true)};
  invite.to = sip_to{.url = target};
  invite.to->url.params.clear();
  invite.to->url.headers.clear();
  if (earlier != nullptr) {
    invite.from = earlier->from;
    invite.call_id = earlier->call_id;
  } else {
    invite.from = caller_address(c, port);
    LOG_FMT("%s", sip_from_to_str(*invite.from).c_str());
    sip_from_set_tag(*invite.from, sip_call_id_new_random());
    call_id_set_host(invite.call_id.emplace(sip_call_id{.number = sip_call_id_new_random()}), p);
  }

  if (const sip_uri_param* replaces = sip_uri_param_get_byname(target.headers, "replaces")) {
    sip_message_set_header(invite, replaces->name, printable(replaces->value));
  }
  add_hop_headers(invite, p);
  add_remote_party_id(invite, c, c.identity.user);
  add_mac_header(invite);
  set_contact_by_user(invite, p, c.identity.user);
  sip_message_set_allow(invite, ALLOWED_METHODS);
  set_route_by_alias(invite, c.alias);
  return invite;
}

std::optional<sip_message> build_cancel_msg(call& c) {
  if (c.inv_trans.expired() || !c.invite) {
    LOG_MSG("invite transaction is null!");
    return std::nullopt;
  }
  const sip_message& invite = *c.invite;
  LOG_FMT("original sip message: %p", static_cast<const void*>(&invite));
  LOG_FMT("uri:%s", invite.req_uri.host.c_str());
  return build_cancel_of(phone_of(c), invite);
}

// RFC 3261 section 9.1: all but the method is the INVITE's, the branch above all.
sip_message build_cancel_of(const phone& p, const sip_message& invite) {
  sip_message cancel = new_request(p, "CANCEL", invite.req_uri, invite.cseq->number);
  cancel.vias = {invite.vias.front()};
  cancel.from = invite.from;
  cancel.to = invite.to;
  cancel.call_id = invite.call_id;
  cancel.routes = invite.routes;
  add_hop_headers(cancel, p);
  return cancel;
}

std::optional<sip_message> build_reinvite_msg(call& c) {
  auto invite = dialog_request(c, "INVITE");
  if (!invite) return std::nullopt;
  add_remote_party_id(*invite, c, c.contact.s_dial_digits);
  add_mac_header(*invite);
  set_contact_by_user(*invite, phone_of(c), c.contact.s_dial_digits);
  sip_uri_param_add(invite->contacts.front().url.params, "transport", "udp");
  log_sip_message("Re-invite msg:", *invite);
  return invite;
}

std::optional<sip_message> build_ack_msg(call& c) {
  auto ack = dialog_request(c, "ACK");
  if (!ack) return std::nullopt;
  // The same credentials as the INVITE that it acknowledges (RFC 3261 section 13.2.2.4), every
  // proxy's and server's that the INVITE answered.
  if (const sip_message* acknowledged = invite_with_cseq(c, c.i_inv_cseq)) {
    ack->authorizations = acknowledged->authorizations;
    ack->proxy_authorizations = acknowledged->proxy_authorizations;
  } else if (c.proxy_auth) {
    ack->proxy_authorizations = {*c.proxy_auth};
  }
  return ack;
}

std::optional<sip_message> build_bye_msg(call& c) {
  return dialog_request(c, "BYE");
}

std::optional<sip_message> build_info_msg(call& c, std::string_view content_type,
                                          std::string_view body) {
  auto info = dialog_request(c, "INFO");
  if (!info) return std::nullopt;
  set_contact_by_user(*info, phone_of(c), c.contact.s_dial_digits);
  set_body(*info, content_type, body);
  return info;
}

std::optional<sip_message> build_notify_msg(call& c, std::string_view event, std::string_view state,
                                            std::string_view sipfrag) {
  auto notify = dialog_request(c, "NOTIFY");
  if (!notify) return std::nullopt;
  sip_message_set_header(*notify, "Event", event);
  sip_message_set_header(*notify, "Subscription-State", state);
  if (!sipfrag.empty()) set_body(*notify, "message/sipfrag", sipfrag);
  return notify;
}

std::optional<sip_message> build_refer_msg(call& c, const sip_to& refer_to, std::string_view host) {
  const std::string target = sip_to_to_str(refer_to);
  auto refer = target.empty() ? std::nullopt : dialog_request(c, "REFER");
  if (!refer) return std::nullopt;
  if (!host.empty()) {
    const std::string& domain = phone_of(c).s_domain;
    refer->req_uri = make_sip_uri({}, host);
    refer->to = make_name_addr({}, domain.empty() ? host : domain);
    sip_from_set_tag(*refer->to, c.dialog->remote_tag);
    LOG_FMT("Request-url:%s", sip_uri_to_str(refer->req_uri).c_str());
  }
  sip_message_set_header(*refer, "Refer-to", target);
  sip_message_set_header(*refer, "Referred-by", sip_uri_to_str(refer->from->url));
  sip_message_set_header(*refer, "Supported", "replaces");
  return refer;
}

sip_message build_msg_with_auth(call& c, sip_message challenged, const sip_message& response) {
  return resend_with_auth(c, std::move(challenged), response, add_proxy_auth, add_www_auth);
}

sip_message build_bye_msg_with_auth(call& c, sip_message challenged, const sip_message& response) {
  return resend_with_auth(c, std::move(challenged), response, add_proxy_auth2, add_www_auth2);
}

sip_message build_refer_msg_with_auth(call& c, sip_message challenged,
                                      const sip_message& response) {
  for (sip_header& header : challenged.headers) {
    if (header.name == "Refer-to") header.name = "Refer-To";
    if (header.name == "Referred-by") header.name = "Referred-By";
  }
  return resend_with_auth(c, std::move(challenged), response, add_proxy_auth2, add_www_auth);
}

}  // namespace fxsipd
