// The other forks of an INVITE of ours. A proxy may fork it, and more than one telephone may
// answer (RFC 3261 section 13.2.2.4). The first 2xx gives the call its dialog and ends the INVITE
// client transaction, so the 2xx of every other fork comes outside any transaction: it is
// acknowledged, and its dialog ended.
//
// What that takes outlives the call, which may have ended and gone before the other telephone's
// 2xx arrives: the INVITE as it went out, whose credentials the ACK repeats, the number and the
// line that sent it, and the dialogs that have been ended already. It is kept for 64*T1 after the
// first 2xx, when the RFC takes the INVITE to be complete, or after the latest fork's, which its
// sender repeats for that long (section 13.3.1.4). The phone owns these records; it keeps 16 at
// the most, and each goes by itself when its time is up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ktimer.h"
#include "sip/message.h"
#include "ua/kept_msg.h"

namespace fxsipd {

struct call;
struct contact;
struct line;
struct phone;

struct answered_invite : ktimer_arg {
  answered_invite(call& c, const sip_message& sent, const sip_message& ok);

  fxsipd::line& line;
  fxsipd::contact& number;
  sip_message invite;
  invite_key key;                  // Of the first 2xx: its To tag is the call's own dialog's.
  std::vector<std::string> forks;  // The To tags of the other dialogs, each ended once.
};

// At the first 2xx to the INVITE that the call `sent`.
void phone_keep_answered_invite(call& c, const sip_message& sent, const sip_message& ok);

// The INVITE that a 2xx of another dialog answers; null when there is none, and for a 2xx of the
// call's own dialog.
answered_invite* phone_search_answered_invite(phone& p, const sip_message& ok);

// True when the fork with this To tag is new, and its dialog is to be ended; false for one that
// has been ended already, and once there are more forks than a proxy makes.
bool answered_invite_add_fork(answered_invite& answered, std::string_view tag);

}  // namespace fxsipd
