// Instant messages (RFC 3428) between the network and the line process, and their read receipts.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

// `text` is the destination, a line feed and the message. 0 or -1.
int alias_message(line& l, std::string_view text);

// `text` is the destination, a blank and the id of the message that was read. 0 or -1.
int alias_notify(line& l, std::string_view text);

// Shows a received MESSAGE on the first line of its group; false when it is not for us.
bool message_process(phone& p, const sip_message& message);

}  // namespace fxsipd
