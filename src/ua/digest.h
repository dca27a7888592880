// HTTP digest authentication (RFC 2617), as SIP uses it (RFC 3261 section 22).
#pragma once

#include <string>

#include "ua/call.h"

namespace fxsipd {

// Both give 32 lower-case hexadecimal digits.
std::string DigestCalcHA1(std::string_view algorithm, std::string_view user, std::string_view realm,
                          std::string_view password, std::string_view nonce,
                          std::string_view cnonce);
std::string DigestCalcResponse(std::string_view ha1, std::string_view nonce,
                               std::string_view nonce_count, std::string_view cnonce,
                               std::string_view qop, std::string_view method, std::string_view uri,
                               std::string_view entity_hash);

// What stands between the first double quote and the next; all of a text that has none.
std::string_view unq(std::string_view text);

// The number's answer to a challenge, for a request that is complete but for this.
sip_authorization create_auth(const sip_www_authenticate& challenge, const sip_message& request,
                              contact& number);

// Each replaces the request's credentials of its kind.
void add_www_auth(sip_message& request, contact& number, const sip_www_authenticate& challenge);
void add_proxy_auth(sip_message& request, contact& number, const sip_www_authenticate& challenge);

// Answers the challenge of a 401 or 407, if it has one, with the credentials of the call's number.
void add_call_auth(sip_message& request, call& c, const sip_message& response);

inline bool is_challenge(int status) {
  return status == 401 || status == 407;
}

}  // namespace fxsipd
