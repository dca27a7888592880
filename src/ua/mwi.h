// Message waiting (RFC 3842): the subscription of each account, and the notices that it brings.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

void alias_subscriber(alias& account);

// The outcomes of a SUBSCRIBE transaction.
void subscribe_succeeded(phone& p, sip_transaction& transaction, const sip_message& response);
void subscribe_refused(phone& p, const sip_transaction& transaction, const sip_message& response);
void subscribe_ended(phone& p, const sip_transaction& transaction);

// Lights or clears the indicator of the group's first line.
void process_notify_for_message_summary(phone& p, const sip_message& notify);

}  // namespace fxsipd
