// Where a transaction sends a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/address.h"
#include "sip/uri.h"
#include "sip/via.h"

namespace fxsipd {

struct sip_destination {
  std::string host;                                 // Empty leaves the choice to the application.
  std::optional<uint16_t> port = SIP_DEFAULT_PORT;  // Absent when it was not a port: sending fails.
};

// The port of a URI or a Via: 5060 for an empty text, nothing unless it is a number from 1 to
// 65535.
std::optional<uint16_t> sip_port_parse(std::string_view text);

sip_destination sip_uri_destination(const sip_uri& uri);

// Where the response with this top Via goes (RFC 3261 section 18.2.2, RFC 3581 section 4).
sip_destination sip_via_destination(const sip_via& via);

}  // namespace fxsipd
