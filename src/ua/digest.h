// HTTP digest authentication (RFC 2617), as SIP uses it (RFC 3261 section 22).
#pragma once

#include <optional>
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

// The first challenge that an MD5 digest answers: one whose algorithm is MD5 or MD5-sess, or names
// none (RFC 8760 section 2.4). Null when there is none.
const sip_www_authenticate* first_usable_challenge(
    const sip_list<sip_www_authenticate>& challenges);

// The number's answer to a challenge, for a request that is complete but for this. A request of a
// call gives the digest the To's user and host, any other the account's server. None without a
// challenge.
std::optional<sip_authorization> create_auth(const sip_www_authenticate* challenge,
                                             const sip_message& request, const alias& account,
                                             const call* c, const contact& number);

// Each puts the answer first among the request's credentials of its kind, and keeps the others but
// those of the same realm, which the server has just refused. With a call, add_www_auth and
// add_proxy_auth also keep a copy in it (`auth`, `proxy_auth`). 0, or -1 without a challenge.
using add_auth_operation = int(sip_message& request, alias& account, call* c, contact& number,
                               const sip_www_authenticate* challenge);
add_auth_operation add_www_auth;
add_auth_operation add_www_auth2;
add_auth_operation add_proxy_auth;
add_auth_operation add_proxy_auth2;

// A 401 or 407 whose challenges are all of other algorithms fails the request: it cannot be
// answered. One without any challenge can, without credentials.
bool can_answer_challenge(const sip_message& response);

// Answers the 401 or 407 to one of the call's requests, which `can_answer_challenge`: the first
// usable challenge of a proxy with `proxy`, else that of the server with `www`.
void answer_call_challenge(sip_message& request, call& c, const sip_message& response,
                           add_auth_operation& proxy, add_auth_operation& www);

inline bool is_challenge(int status) {
  return status == 401 || status == 407;
}

}  // namespace fxsipd
