// A call's channel at the media gateway: opening it, telling it the negotiated codec and addresses,
// and switching it. Every request blocks until the gateway answers. Results are 0 and -1.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

// For a call that we place, and for one that comes in, possibly from this very device.
int phone_open_media(call& c);
int call_open_media(call& c, bool from_own_address);
void phone_close_media(call& c);
int phone_close_channel(call& c);

// What the gateway last said of the channel; null when it is not open.
const channel_info* call_get_channel_info(const call& c);

enum class codec_source { local_sdp, remote_sdp };
enum class channel_switch { enable, leave };

// Sets the channel up for the far end's address. From the remote SDP the codec is the one that we
// would answer it with.
int phone_init_media(call& c, codec_source source, channel_switch then = channel_switch::enable);
int phone_init_t38_media(call& c, codec_source source, bool caller);

// The same from the remote SDP as it stands, with the local addresses too, and without enabling.
int phone_set_channel_info(call& c);
int phone_set_t38_channel_info(call& c, bool caller);

// Starts what our SDP answer describes, be it audio or fax.
int phone_start_answered_media(call& c);

// Gives the call a new session for fax. 0, or the SIP status that says what went wrong.
int phone_switch_to_t38(call& c, bool caller);

int phone_set_rfc2833_channel_info(call& c);

int phone_enable_media(call& c);
int phone_disable_media(call& c);
int phone_enable_media_conf(call& c);

// The T.38 parameters (ITU-T T.38 annex D) in the fields that the gateway expects them in.
media_fmt get_t38_fmt_from_sdp(const sdp_message& sdp);

// May block for a name lookup. The account's proxy stands in for a name that does not resolve.
in_addr sdp_c_addr_resolver(phone& p, std::string_view host, const alias* account);

}  // namespace fxsipd
