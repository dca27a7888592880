// Finding what a received message belongs to; a response to our own request goes to the purpose of
// its transaction instead. Groups and lines are walked in list order, and in each line the current
// call comes first, then the queue, then the calls of transfers. Each search gives the first match,
// or null.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

// The first account, over all groups, that has a number with these digits.
alias* phone_search_alias_by_dial_digits(phone& p, std::string_view digits);

call* phone_search_call_by_dialog_uas(phone& p, const sip_message& request);

// The ringing call, or the answered one, whose INVITE a CANCEL names.
call* phone_search_call_by_cancel(phone& p, const sip_message& cancel);

// A request inside a dialog (RFC 3261 section 12.2.2): its call, or null and the status that
// refuses it, 481 when its tags name no dialog of ours, 500 when its CSeq is below the last one
// that the far end sent in the dialog. One in order moves that CSeq on. Not for an ACK or a CANCEL,
// which carry the CSeq of their INVITE.
struct dialog_request {
  call* c = nullptr;
  int refusal = 0;
};
dialog_request phone_search_call_in_dialog(phone& p, const sip_message& request);

// The unfinished transfer of that role which holds the call.
ct_session* phone_search_ct_session_by_call(call& c, ct_role role);

}  // namespace fxsipd
