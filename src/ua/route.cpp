#include "ua/route.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "ua/host_port.h"
#include "ua/phone.h"
#include "ua/search.h"

namespace fxsipd {
namespace {

bool is_loose(const sip_route& route) {
  return sip_uri_param_get_byname(route.url.params, "lr") != nullptr;
}

bool set_route_by_user(sip_message& message, phone& p, std::string_view user) {
  const alias* account = phone_search_alias_by_dial_digits(p, user);
  if (account == nullptr || !set_route_by_alias(message, *account)) return false;
  LOG_FMT("ls_user_name:%.*s", LOG_VIEW(user));
  return true;
}

// Without a server, the user dials the far telephone's address where a number would be.
std::string request_host(const sip_uri& uri) {
  if (gi_p2p == 0 || !is_ipaddr(uri.username)) return uri.host;
  std::string host = uri.username;
  std::replace(host.begin(), host.end(), '*', '.');
  // A service code such as "*21*5*" has the stars of an address, but is none.
  return host == uri.username || parse_in_addr(host) ? host : uri.host;
}

}  // namespace

bool set_route_by_alias(sip_message& message, const alias& account) {
  if (account.s_outbound_proxy.empty()) return false;
  sip_route route = make_name_addr({}, account.s_outbound_proxy);
  sip_uri_param_add(route.url.params, "lr");
  sip_list_add(message.routes, std::move(route), 0);
  return true;
}

bool set_route2(sip_message& response, phone& p, const sip_message& request) {
  return set_route_by_user(response, p, request.req_uri.username);
}

bool set_route(sip_message& message, phone& p, const sip_message* request) {
  return set_route_by_user(message, p, get_username_from_msg(message)) ||
         (request != nullptr && set_route2(message, p, *request));
}

void set_contact_by_user(sip_message& message, const phone& p, std::string_view user) {
  message.contacts = {make_name_addr(user, p.s_public_addr)};
}

void set_contact_by_alias(sip_message& message, alias& account) {
  set_contact_by_user(message, phone_of(account), account.cur_contact->s_dial_digits);
  LOG_FMT("contact=%s", sip_contact_to_str(message.contacts.front()).c_str());
}

void set_contact(sip_message& message, group& g) {
  set_contact_by_alias(message, group_first_alias(g));
}

void request_fill_route_from_dialog(sip_message& request, const sip_dialog& dialog) {
  request.routes = dialog.route_set;
  if (dialog.type == DIALOG_CALLER) std::reverse(request.routes.begin(), request.routes.end());
}

void request_fill_request_uri_from_dialog(const alias* account, sip_message& request,
                                          const sip_dialog& dialog) {
  const bool has_target = dialog.remote_contact_uri && !dialog.remote_contact_uri->url.host.empty();
  request.req_uri = has_target ? dialog.remote_contact_uri->url : dialog.remote_uri.url;
  if (gi_ignore_contact != 0 && account != nullptr) {
    request.req_uri = make_sip_uri(request.req_uri.username, account->s_proxy);
    LOG_FMT("Request-url:%s", sip_uri_to_str(request.req_uri).c_str());
  }
}

bool is_ipaddr(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return c == '.' || c == '*'; }) == 3;
}

std::optional<sip_message> sipmsg_strict_route(const sip_message& message) {
  if (message.routes.empty() || is_loose(message.routes.front())) return std::nullopt;
  sip_message rewritten = message;
  rewritten.routes.push_back({.url = message.req_uri});
  rewritten.req_uri = message.routes.front().url;
  sip_list_remove(rewritten.routes, 0);
  return rewritten;
}

bool sipmsg_get_destination(const sip_message& message, sip_datagram& destination) {
  LOG_MSG("sipmsg get destination...");
  const sip_route* route = sip_list_get(message.routes, 0);
  std::string_view port;
  if (route != nullptr && is_loose(*route)) {
    destination.s_host = route->url.host;
    port = route->url.port;
  } else if (sip_message_is_response(message)) {
    LOG_MSG("message is response!");
    return route == nullptr;
  } else {
    const sip_uri& next_hop = route != nullptr ? route->url : message.req_uri;
    destination.s_host = request_host(next_hop);
    port = next_hop.port.empty() ? message.req_uri.port : next_hop.port;
  }
  destination.port = sip_port_parse(port).value_or(0);
  return destination.port != 0 && !destination.s_host.empty();
}

void sipmsg_dialog_update_tag_as_uac(sip_dialog& dialog, const sip_message& response) {
  const std::string_view tag = sip_message_to_tag(response);
  if (tag.empty()) {
    LOG_MSG("no tag in msg!");
    return;
  }
  dialog.remote_tag = tag;
  LOG_FMT("%s", sip_from_tag(dialog.remote_uri).empty() ? "tag not found! insert one"
                                                        : "find tag in dialog->remote_uri");
  sip_from_set_tag(dialog.remote_uri, tag);
}

}  // namespace fxsipd
