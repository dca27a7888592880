// From what a user dials to the address that is called.
#pragma once

#include <optional>

#include "sip/from.h"

namespace fxsipd {

// A SIP address as it stands, "user@host" with the scheme added, and anything else as a user at
// `proxy`. Blanks around the text do not count.
std::optional<sip_to> parse_dial_target(std::string_view text, std::string_view proxy);

// In "sip:200" the number stands where the host belongs: makes it a user at `address`.
void put_user_at(sip_uri& uri, std::string_view address);

}  // namespace fxsipd
