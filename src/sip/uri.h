// SIP URIs (RFC 3261 section 19.1). A URI of any other scheme is kept as one opaque text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sip/param.h"

namespace fxsipd {

// A part that the URI does not have is empty.
struct sip_uri {
  std::string scheme;    // written as "sip" when empty
  std::string username;  // without percent escapes, as are password and params
  std::string password;
  std::string host;  // an IPv6 reference without its brackets
  std::string port;
  sip_params params;
  // The parser decodes these. The writer leaves a '%' alone, so a value may be stored escaped.
  sip_params headers;
  std::string string;  // what follows "scheme:" in an opaque URI, which has no other part

  bool operator==(const sip_uri&) const = default;
};

std::optional<sip_uri> sip_uri_parse(std::string_view text);

// Parses into an empty record that is already in its place, and leaves it partly filled on failure.
bool sip_uri_read(sip_uri& uri, std::string_view text);

// Empty when the URI cannot be written, for instance without a host.
std::string sip_uri_to_str(const sip_uri& uri);

// The same with every escape decoded: for reading, never for sending.
std::string sip_uri_to_str_canonical(const sip_uri& uri);

// "host" or "host:port", an IPv6 reference in brackets.
std::string sip_hostport_to_str(std::string_view host, std::string_view port);

// Some exchanges take the '#' of a feature code only unescaped. A flag other than 0 makes '#' count
// as a letter for the rest of the process. Gives the flag back.
int set_sip_pound_as_alphanum(int flag);
bool sip_is_alphanum(char c);

// Percent-escapes every character that is neither alphanumeric nor in `allowed`.
std::string sip_uri_escape_nonascii_and_nondef(std::string_view text, std::string_view allowed);
std::string sip_uri_escape_userinfo(std::string_view text);
std::string sip_uri_escape_password(std::string_view text);
std::string sip_uri_escape_uri_param(std::string_view text);
std::string sip_uri_escape_header_param(std::string_view text);
std::string sip_uri_unescape(std::string_view text);

// True when both name the same resource (RFC 3261 section 19.1.4). User and password are compared
// exactly, the rest without regard to case. A port, or a transport, user, ttl, method or maddr
// parameter, that only one has is no default of the other's: they differ. Any other parameter
// counts only where both have it; URI headers must all be in both. Opaque URIs are compared whole.
bool sip_uri_compare(const sip_uri& a, const sip_uri& b);

}  // namespace fxsipd
