// What every message that the user agent builds has in common, and the skeleton of its responses.
#pragma once

#include <string>

#include "ua/phone.h"

namespace fxsipd {

// What this side takes: a REGISTER is for a registrar (RFC 3261 section 10).
inline constexpr std::string_view ALLOWED_METHODS =
    "INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, MESSAGE, INFO, SUBSCRIBE";

// A value for a tag or a Call-ID.
std::string sip_call_id_new_random();
void call_id_set_host(sip_call_id& call_id, const phone& p);

// Steps a CSeq counter, which stays below 2^31 (RFC 3261 section 8.1.1.5).
std::string next_cseq(int& counter);

// A Via with a new branch.
sip_via new_via(const phone& p, bool rport = false);

// The request line, Via and CSeq of a request.
sip_message new_request(const phone& p, std::string_view method, sip_uri uri, std::string cseq);

// Max-Forwards and User-Agent.
void add_hop_headers(sip_message& request, const phone& p);

// The device's MAC address, by which a server that speaks the fast cipher knows it.
void add_mac_header(sip_message& request);

void set_body(sip_message& message, std::string_view content_type, std::string_view body);
bool set_sdp_body(sip_message& message, const std::optional<sdp_message>& sdp);

// The hours by which the configured time zone is ahead of UTC.
int get_timezone();

// The value of a Date header: `time` shifted by `offset`, yet labelled GMT.
std::string format_date(wall_time time, seconds offset);

// The phrase of our responses: the SIP library's, one table for all.
std::string_view get_reason(int status);
void vias_copy(const sip_message& request, sip_message& response);
void record_routes_copy(const sip_message& request, sip_message& response);

// The To tag, Contact and body are the caller's to add.
sip_message build_response_msg(const sip_message& request, phone& p, int status);

// Points the caller at the account's forwarding number.
sip_message build_3xx_msg(const sip_message& request, alias& account, int status);

// Answers a request with nothing but a status, and a To tag if it had none. A `warning` is the
// value of a Warning header (RFC 3261 section 20.43).
void phone_reply(phone& p, sip_transaction& transaction, int status, std::string_view warning = {});

// Gives the response a To tag, a new one unless `tag` is given, if the request had none.
void ensure_to_tag(sip_message& response, std::string_view tag = {});

}  // namespace fxsipd
