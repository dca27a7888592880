// The responses to our INVITEs: the first of a call, be it the line's or a transfer's, and
// re-INVITEs. Each INVITE's transaction carries its purpose, which takes the responses and the end
// of the transaction to the call that sent it.
#pragma once

#include <memory>

#include "ua/phone.h"

namespace fxsipd {

std::unique_ptr<sip_purpose> invite_purpose(call& c);
std::unique_ptr<sip_purpose> reinvite_purpose(call& c);

// A 2xx to an INVITE that no transaction takes any more: that of a second telephone that answered
// a forked call, also after the call has gone. It is acknowledged, and its dialog ended.
void ict_status_2xx_of_fork(phone& p, const sip_message& response);

}  // namespace fxsipd
