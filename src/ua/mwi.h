// Message waiting (RFC 3842): the subscription of each account, and the notices that it brings.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

void alias_subscriber(alias& account);

// Lights or clears the indicator of the group's first line.
void process_notify_for_message_summary(phone& p, const sip_message& notify);

}  // namespace fxsipd
