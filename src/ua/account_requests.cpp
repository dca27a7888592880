#include "ua/account_requests.h"

#include "core/log.h"
#include "core/options.h"
#include "sip/text.h"
#include "ua/host_port.h"
#include "ua/media.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/sipmsg.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_MESSAGE_BODY = 1023;

const std::string& home_domain(const alias& account) {
  return account.s_domain.empty() ? account.s_server : account.s_domain;
}

sip_from own_address(const contact& number, std::string_view host) {
  sip_from address = make_name_addr(number.s_dial_digits, host);
  if (!number.s_display_name.empty()) address.displayname = sip_enquote(number.s_display_name);
  return address;
}

// From the number to itself, addressed to `user` at the account's server. The caller adds the
// plain headers, whose order differs from request to request.
std::optional<sip_message> number_request(contact& number, std::string_view method,
                                          std::string_view user) {
  alias& account = alias_of(number);
  const phone& p = phone_of(account);
  const std::string& server = account.s_server.empty() ? p.s_server : account.s_server;
  if (server.empty()) {
    LOG_MSG("server not set!");
    return std::nullopt;
  }
  if (number.s_call_id.empty()) number.s_call_id = sip_call_id_new_random();

  sip_message request =
      new_request(p, method, make_sip_uri(user, server), next_cseq(number.i_cseq));
  request.to = request.from = own_address(number, home_domain(account));
  sip_from_set_tag(*request.from, sip_call_id_new_random());
  call_id_set_host(request.call_id.emplace(sip_call_id{.number = number.s_call_id}), p);
  set_contact_by_user(request, p, number.s_dial_digits);
  set_route_by_alias(request, account);
  return request;
}

void set_own_host(sip_message& request, std::string_view host) {
  request.to->url = request.from->url = make_sip_uri(request.from->url.username, host);
}

void add_expiry(sip_message& request, const alias& account) {
  const bool unregistering = account.i_state == ALIAS_UNREGISTERING;
  if (!unregistering && account.i_req_expires <= 0) return;
  const std::string expires = std::to_string(unregistering ? 0 : account.i_req_expires);
  sip_uri_param_add(request.contacts.front().params, "expires", expires);
  if (gi_exp_mode == 0) sip_message_set_header(request, "Expires", expires);
}

}  // namespace

std::optional<sip_message> build_register_msg(contact& number, std::string_view redirect) {
  alias& account = alias_of(number);
  phone& p = phone_of(account);
  std::string own_host = home_domain(account);
  if (!redirect.empty()) {
    LOG_FMT("contact:%.*s", LOG_VIEW(redirect));
    const auto target = sip_to_parse(redirect);
    if (!target) {
      LOG_MSG("contact error!");
      return std::nullopt;
    }
    own_host = target->url.host;
  }
  auto request = number_request(number, "REGISTER", {});
  if (!request) return std::nullopt;
  if (!redirect.empty()) request->req_uri = make_sip_uri({}, own_host);
  if (gi_reg_mode == 1) {
    own_host = in_addr_to_str(sdp_c_addr_resolver(p, get_client_ip(own_host), &account));
  }
  set_own_host(*request, own_host);

  add_hop_headers(*request, p);
  if (gi_reg_send_star == 1) {
    request->contacts.clear();  // They depend on the credentials, which come later.
  } else {
    add_expiry(*request, account);
  }
  add_mac_header(*request);
  return request;
}

std::optional<sip_message> build_subscribe_msg(alias& account, std::string_view event) {
  auto request =
      number_request(alias_first_contact(account), "SUBSCRIBE", get_dial_digits(account));
  if (!request) return std::nullopt;
  if (account.s_sub_from_tag.empty()) account.s_sub_from_tag = sip_call_id_new_random();
  sip_from_set_tag(*request->from, account.s_sub_from_tag);
  if (!account.s_sub_to_tag.empty()) sip_from_set_tag(*request->to, account.s_sub_to_tag);

  sip_message_set_header(*request, "Date",
                         format_date(clock_wall(), std::chrono::hours(get_timezone())));
  add_hop_headers(*request, phone_of(account));
  sip_message_set_header(*request, "Event", event);
  sip_message_set_header(*request, "Expires", std::to_string(account.i_sub_expires));
  sip_message_set_accept(*request, "application/simple-message-summary");
  return request;
}

std::optional<sip_message> build_options_msg(contact& number) {
  auto request = number_request(number, "OPTIONS", gi_link_test != 0 ? "" : number.s_dial_digits);
  if (request) add_hop_headers(*request, phone_of(number));
  return request;
}

std::optional<sip_message> build_message_msg(contact& number, std::string_view destination,
                                             std::string_view text) {
  auto request = number_request(number, "MESSAGE", destination);
  if (!request) return std::nullopt;
  request->to = make_name_addr(destination, home_domain(alias_of(number)));
  add_hop_headers(*request, phone_of(number));
  set_body(*request, "text/plain", text.substr(0, MAX_MESSAGE_BODY));
  return request;
}

std::optional<sip_message> build_notify_msg2(contact& number, std::string_view destination,
                                             std::string_view event, std::string_view content_type,
                                             std::string_view body) {
  auto request = number_request(number, "NOTIFY", destination);
  if (!request) return std::nullopt;
  add_hop_headers(*request, phone_of(number));
  sip_message_set_header(*request, "Event", event);
  if (!body.empty()) set_body(*request, content_type, body);
  return request;
}

}  // namespace fxsipd
