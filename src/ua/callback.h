// The transaction layer's callbacks: every received request and response, and the end of every
// transaction, arrives at one of these handlers.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

void phone_set_callback(phone& p);

using message_handler = void(phone&, sip_transaction&, const sip_message&);

// invite_responses.cpp
message_handler ict_status_1xx_received;
message_handler ict_status_2xx_received;
message_handler ict_status_3xx_received;
message_handler ict_status_4xx_received;
message_handler ict_status_err_received;
void ict_ended(phone& p, const sip_transaction& transaction);

// A 2xx to an INVITE that no transaction takes any more: that of a second telephone that answered
// a forked call. It is acknowledged, and its dialog ended.
void ict_status_2xx_of_fork(phone& p, const sip_message& response);

// incoming_invite.cpp
message_handler ist_invite_received;

// Redirects the INVITE of the transaction to the account's forwarding number.
void forward_process(sip_transaction& transaction, alias& account, const sip_message& invite);

// incoming_reinvite.cpp: 0 when it has answered, else the status to refuse with.
int reinvite_process(call& c, sip_transaction& transaction, const sip_message& invite);

// The ACK of a 200 may start the media or bring the SDP answer. True when that is all it is for.
bool transport_process_ack(phone& p, const sip_message& ack);

// incoming_requests.cpp
message_handler nist_cancel_received;
message_handler nist_bye_received;
message_handler nist_options_received;
message_handler nist_notify_received;
message_handler nist_info_received;
message_handler nist_unknown_request_received;

// Those two requests get no answer unless their event or method is one that is handled.
bool nist_notify_is_answered(const sip_message& notify);
bool nist_unknown_request_is_answered(const sip_message& request);

// Ends a call that the far end has left, wherever the line has it, and shows that.
void call_ended_by_peer(call& c);

}  // namespace fxsipd
