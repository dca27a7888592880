// Which of the six ciphers applies to a SIP datagram. When several options are set, sending and
// receiving each take the first in an order of their own; deployed peers depend on both orders.
#pragma once

#include <optional>
#include <string>

#include "ua/phone.h"

namespace fxsipd {

// A datagram that the cipher does not apply to comes back as it is.
std::string transport_encipher(phone& p, std::string datagram);

// Likewise; nothing for a datagram that has to be dropped.
std::optional<std::string> transport_decipher(phone& p, std::string_view datagram);

}  // namespace fxsipd
