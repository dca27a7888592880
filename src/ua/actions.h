// What a line, or a transfer, can do with a call. Results are 0 and -1 unless said otherwise.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

inline constexpr int PHONE_NOT_REGISTERED = -2;

// Calls what the user dialled, as the line's current call. The prefixes are taken out of
// `dial_text`: '_' (anonymous) becomes a blank, and "#d" (account or number) is removed.
int phone_invite(line& l, std::string& dial_text);

// Places the call that follows a redirection of `c`, to take its place. Null when that failed.
call_ptr phone_redirect(call& c, const sip_uri& target);

// Calls the target of a REFER that was received in `c`, in a new transfer session.
int phone_transfer_invite(call& c, std::string_view refer_to);

// Answers an incoming call that is not answered yet.
int phone_connect(call& c);

// Any other response to its INVITE; the call is the caller's to end.
void phone_respond(call& c, int status);

// Refuses the call and ends it. One that was answered earlier gets a BYE instead.
void phone_unanswer(call& c, int status);

// Acknowledges the call's latest 2xx, unless that has been done.
int phone_ack(call& c);

// Both end the call whatever happens, and by the means that its progress calls for: CANCEL or a
// refusal before the answer, BYE after it. The second name is for a call that is still being
// placed, whose answer may yet cross the CANCEL (RFC 3261 section 9.1).
void phone_bye(call& c);
inline constexpr auto& phone_cancel = phone_bye;

// The INVITE of a call that has ended gets its first response only now. Cancels it again if the
// first CANCEL came too early to find it.
void phone_cancel_again(call& c);

// Only the BYE: for a call that had ended when its INVITE was answered after all.
void phone_send_bye(call& c);

int phone_reinvite(call& c, reinvite_mode mode);

// The call's re-INVITE has had its outcome; one that had to wait for it goes out.
void phone_reinvite_done(call& c);

// Our re-INVITE has had no final response yet.
bool phone_reinvite_pending(const call& c);

// It has had its first provisional response, after which timer B no longer runs (RFC 3261 section
// 17.1.1.2). Should no final response follow within the time that timer B gives, it is cancelled.
void phone_reinvite_proceeding(call& c);

// It was refused because the far end's own crossed it (491): it goes again, as the call then
// stands, after the random wait of RFC 3261 section 14.1.
void phone_reinvite_later(call& c);

// The far end's offer has been taken meanwhile, which leaves the call as it would be had ours gone
// first: ours goes no more.
void phone_reinvite_forget(call& c);

// Acknowledges a 2xx by which another fork of an answered INVITE set up a dialog beside the call's
// own, and ends that dialog with a BYE, once (RFC 3261 section 13.2.2.4). The call may be gone.
void phone_end_forked_dialog(answered_invite& answered, const sip_message& ok);

// Asks the far end to call `target`. `replaces` is an escaped Replaces value, or empty.
int phone_refer(call& c, std::string_view target, std::string_view replaces = {},
                std::string_view host = {});

// Sends the first of the keys in the call's DTMF mode.
int phone_dtmf(call& c, std::string_view keys);
int phone_flashhook(call& c);

}  // namespace fxsipd
