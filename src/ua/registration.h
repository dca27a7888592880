// Keeping accounts registered (RFC 3261 section 10): sending REGISTER, and what each outcome means
// for the next attempt, for the backup account and for the lines.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

void alias_register(alias& account);
void alias_unregister(alias& account);

// Has every number of the account ask for the account's expiry, from the next pass on.
void alias_register_now(alias& account);

// Registers afresh after a server has left an INVITE unanswered, and wakes the backup account.
void group_register_again(group& g);

// With the "reg-mode" option a registered account also pings its server.
ktimer_result alias_options_timer(alias& account);
void alias_options_send(contact& number);

// The seconds that a 2xx to our REGISTER or SUBSCRIBE `request` grants, or -1.
int get_expires_in_response(const sip_message& request, const sip_message& response, int requested);

// `share` thousandths of an expiry; the retry interval where that would be no wait at all.
milliseconds refresh_delay(int expires, int share = 500);

}  // namespace fxsipd
