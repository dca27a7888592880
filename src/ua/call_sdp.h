// The SDP offers and answers of a call (RFC 3264), made from the codecs of its line or account and
// the address of its gateway channel. A builder fails when the call has no channel.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "line/line.h"

namespace fxsipd {

// Fills a codec set with the known codecs of the audio devices, each once, in their order.
void codec_set_init(sip_rfc3264& set, std::span<const device_info> devices);
void line_media_init(line& l);

// Offers. The first, for a call that the user places, also offers the fast cipher for the media.
std::optional<sdp_message> line_create_sdp(call& c);
std::optional<sdp_message> line_create_sdp_with_call(call& c);

// An offer of ours that follows another keeps every m= line of the SDP before it (RFC 3264 section
// 8), the streams that it does not use declined.

// A T.38 offer; marks the call.
std::optional<sdp_message> line_create_t38_sdp(call& c);

// The offer that holds the far end, made from our SDP of the call (RFC 3264 section 8.4).
sdp_message line_create_hold_sdp(const sdp_message& sdp);

// An answer has an m= line for each offered one, in the same place; those that it does not take up
// are declined (RFC 3264 section 6). Nothing when the offer has nothing that the gateway carries.

// The audio answer; its telephone-event has the offer's number for that clock rate.
std::optional<sdp_message> line_create_local_sdp(call& c, const sdp_message& offer);

// The same, or the T.38 answer where the offer and the line allow.
std::optional<sdp_message> call_create_local_sdp(call& c, const sdp_message& offer);

// Makes our answer, or offer, the call's own; a T.38 one is yet to be set up.
void call_set_local_sdp(call& c, sdp_message sdp);

// Why `offer` has no answer here, as the value of the Warning of our 488 (RFC 3261 section 20.43).
// Nothing when the fault is ours: the call has no channel for an answer to describe.
std::optional<std::string> sdp_refusal_warning(call& c, const sdp_message& offer);

// Puts our SDP into a message of the call. All that we send in a call has one origin, whose
// version goes up by one with each SDP that differs from the one sent before, and stays with one
// that does not (RFC 3264 section 8; RFC 4566 section 5.2).
bool set_call_sdp_body(sip_message& message, call& c, const std::optional<sdp_message>& sdp);

// An offer whose every stream has port 0 ends them all (RFC 3264 section 8.2), and is answered with
// each declined in turn.
bool sdp_ends_every_stream(const sdp_message& offer);
std::optional<sdp_message> line_create_declined_sdp(call& c, const sdp_message& offer);

// The line takes fax, and the SDP has a stream of it that the gateway can carry.
bool is_t38(const line& l, const sdp_message& sdp);

// The payload number of telephone-event at the clock rate of the codec in the first audio stream
// in use (RFC 4733 section 7.1.1), or -1.
int get_sdp_payload_type(const sdp_message& sdp);

// With the fast cipher, accepts the peer's wish to have the media enciphered too.
void sdp_set_acrypt_key(sdp_message& local, const sdp_message& remote);

inline constexpr std::string_view ACRYPT_KEY_TYPE = "X-ACrypt";

}  // namespace fxsipd
