// How a received header finds its place in a message. The parser itself, sip_message_parse, is
// declared with the message.
#pragma once

#include <cstddef>
#include <string_view>

#include "sip/message.h"

namespace fxsipd {

// The index of a header that has its own record, by its name in any letter case; -1 for any other.
int sip_message_is_known_header(std::string_view name);

// Gives one value to the setter of the known header with that index.
bool sip_message_call_method(int index, sip_message& message, std::string_view value);

// Stores a trimmed header value as the parser does: under its name in lower case, and split at its
// commas unless the header is one that is never a list, or is unknown and does not read as one.
// Gives the number of values it was read as, or 0 when one of them was refused.
size_t sip_message_store_header(sip_message& message, std::string_view name,
                                std::string_view value);

}  // namespace fxsipd
