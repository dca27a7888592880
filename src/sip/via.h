// One value of the Via header (RFC 3261 section 20.42).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sip/param.h"

namespace fxsipd {

// A part that the value does not have is empty.
struct sip_via {
  std::string version;   // "2.0"
  std::string protocol;  // "UDP"
  std::string host;      // an IPv6 reference without its brackets
  std::string port;
  std::string comment;  // without its parentheses
  sip_params params;

  bool operator==(const sip_via&) const = default;
};

std::optional<sip_via> sip_via_parse(std::string_view text);
bool sip_via_read(sip_via& via, std::string_view text);  // in place, as sip_uri_read

// Empty when the value cannot be written, for instance without version, protocol or host.
std::string sip_via_to_str(const sip_via& via);

// True when both are written as the same text.
bool sip_via_match(const sip_via& a, const sip_via& b);

// Empty when there is no branch.
std::string_view sip_via_branch(const sip_via& via);

}  // namespace fxsipd
