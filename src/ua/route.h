// Where messages go (Route headers, the request-URI inside a dialog, the next hop), and the Contact
// that tells a peer where we are.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

// Each puts an account's outbound proxy in front of the Route set; false when there is none.
bool set_route_by_alias(sip_message& message, const alias& account);
bool set_route2(sip_message& response, phone& p, const sip_message& request);  // By request-URI.
// By From first. Nothing calls it: a request of a call takes the proxy of the call's own account.
bool set_route(sip_message& message, phone& p, const sip_message* request);

void set_contact_by_user(sip_message& message, const phone& p, std::string_view user);
void set_contact_by_alias(sip_message& message, alias& account);
void set_contact(sip_message& message, group& g);

void request_fill_route_from_dialog(sip_message& request, const sip_dialog& dialog);

// With an account, the "ignore_contact" option sends the request to that account's proxy.
void request_fill_request_uri_from_dialog(const alias* account, sip_message& request,
                                          const sip_dialog& dialog);

// Four parts, joined by dots or by the '*' that stands for a dot on a keypad.
bool is_ipaddr(std::string_view text);

// A first Route without "lr" is a strict router, which expects to find itself in the request-URI
// (RFC 3261 section 12.2.1.1). The rewritten request; nothing for any other message.
std::optional<sip_message> sipmsg_strict_route(const sip_message& message);

// The next hop of the message as it was built. A response without a Route keeps `destination`.
bool sipmsg_get_destination(const sip_message& message, sip_datagram& destination);

// The response's To tag becomes the dialog's remote tag.
void sipmsg_dialog_update_tag_as_uac(sip_dialog& dialog, const sip_message& response);

}  // namespace fxsipd
