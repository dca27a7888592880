// The transaction layer's callbacks. Every received request arrives at one of these handlers; the
// responses to our requests, and the end of a transaction, go to the transaction's purpose.
#pragma once

#include <span>
#include <string_view>

#include "ua/phone.h"

namespace fxsipd {

void phone_set_callback(phone& p);

using message_handler = void(phone&, sip_transaction&, const sip_message&);

// A type of body that a request may be read for (RFC 3261 section 8.2.3).
struct media_type {
  std::string_view type;
  std::string_view subtype;
};

// incoming_invite.cpp
message_handler ist_invite_received;

// Redirects the INVITE of the transaction to the account's forwarding number.
void forward_process(sip_transaction& transaction, alias& account, const sip_message& invite);

// incoming_reinvite.cpp: 0 when it has answered, else the status to refuse with.
int reinvite_process(call& c, sip_transaction& transaction, const sip_message& invite);

// incoming_requests.cpp
message_handler nist_cancel_received;
message_handler nist_bye_received;
message_handler nist_options_received;
message_handler nist_notify_received;
message_handler nist_info_received;
message_handler nist_refer_received;
message_handler nist_message_received;
message_handler nist_subscribe_received;

// What a NOTIFY is read for: the body of its event, and none for an event that we take no NOTIFY
// of.
std::span<const media_type> nist_notify_bodies(const sip_message& notify);

// Ends a call that the far end has left, wherever the line has it, and shows that.
void call_ended_by_peer(call& c);

// The same for a call whose dialog the far end has lost, or never confirmed with its ACK. A BYE
// goes all the same, for a proxy on the way that may still keep the dialog.
void call_ended_with_bye(call& c);

}  // namespace fxsipd
