// The requests of a call. A builder for a request inside the dialog fails when there is none.
#pragma once

#include <optional>

#include "ua/call.h"

namespace fxsipd {

struct phone;

// Without its offer. Given an `earlier` attempt, it keeps that one's From and Call-ID.
sip_message build_invite_msg(call& c, const sip_uri& target, const sip_message* earlier = nullptr);
std::optional<sip_message> build_cancel_msg(call& c);

// The CANCEL of an INVITE or re-INVITE that we sent (RFC 3261 section 9.1).
sip_message build_cancel_of(const phone& p, const sip_message& invite);

std::optional<sip_message> build_reinvite_msg(call& c);  // Without its offer.

// The ACK of a 2xx is a transaction of its own, with a branch of its own; only that of a refusal,
// which the INVITE's transaction sends, has the INVITE's (RFC 3261 sections 8.1.1.7 and 17.1.1.3).
std::optional<sip_message> build_ack_msg(call& c);
std::optional<sip_message> build_bye_msg(call& c);
std::optional<sip_message> build_info_msg(call& c, std::string_view content_type,
                                          std::string_view body);
std::optional<sip_message> build_notify_msg(call& c, std::string_view event, std::string_view state,
                                            std::string_view sipfrag);

// `host`, when given, takes the place of the remote target.
std::optional<sip_message> build_refer_msg(call& c, const sip_to& refer_to, std::string_view host);

// A challenged request once more, as a new transaction with credentials (RFC 3261 section 22.2),
// for a response that `can_answer_challenge`. All else stays as it was: dialog, Route set and body.
// The re-INVITE's credentials are kept in the call, for the ACK.
sip_message build_msg_with_auth(call& c, sip_message challenged, const sip_message& response);
sip_message build_bye_msg_with_auth(call& c, sip_message challenged, const sip_message& response);
sip_message build_refer_msg_with_auth(call& c, sip_message challenged, const sip_message& response);

}  // namespace fxsipd
