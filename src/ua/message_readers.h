// What a received INVITE or its 200 says about the call beyond the dialog.
#pragma once

#include <optional>

#include "ua/call.h"

namespace fxsipd {

struct sdp_body {
  bool present = false;            // The message has a body of the type application/sdp.
  std::optional<sdp_message> sdp;  // Absent when it has none, or when that does not parse.
};
sdp_body get_sdp(const sip_message& message);

// The far end holds the call: the stream that it would use is sent to 0.0.0.0, the old way (RFC
// 2543 appendix B.5), or not sent to us at all (RFC 3264 section 8.4). A stream that has ended
// (port 0) is no hold.
bool sdp_is_hold(const sdp_message& sdp);

void get_vos_key(const sip_message& message, call& c);
void get_remote_party_id(const sip_message& message, call& c);
void get_p_asserted_identity(const sip_message& message, call& c);  // RFC 3325

// A peer asks for DTMF by INFO in the second value of its Accept header.
void get_remote_party_outband_dtmf_type(const sip_message& message, call& c);

// The ring cadence that an Alert-Info header names, or the usual one.
int get_ring_type(const sip_message& invite);

}  // namespace fxsipd
