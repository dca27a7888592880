// The ACK of a 2xx that we sent. The 2xx has ended the INVITE's transaction, so the ACK has none to
// go to: the kept 2xx stops being repeated as the ACK is read (RFC 3261 section 13.3.1.4), and the
// ACK is handled there and then. An ACK that never comes ends the call.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

// It may start the media, or bring the SDP answer to an INVITE that had no offer. True when that is
// all it is for.
bool transport_process_ack(phone& p, const sip_message& ack);

// The far end has not confirmed the session in 64*T1 (RFC 3261 section 13.3.1.4): it gets a BYE,
// and the line shows the end as it would show a BYE of the far end. Nothing for a call that has had
// its BYE already.
void call_ended_without_ack(call& c);

}  // namespace fxsipd
