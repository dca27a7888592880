#include "ua/digest.h"

#include "core/log.h"
#include "core/md5.h"

namespace fxsipd {
namespace {

// Every answer counts as the first use of its nonce.
constexpr std::string_view NONCE_COUNT = "00000001";

std::string quoted(std::string_view text) {
  return concat({"\"", text, "\""});
}

std::string_view choose_qop(std::string_view options) {
  if (istarts_with(options, "auth-int")) return "auth-int";
  return istarts_with(options, "auth") ? "auth" : "";
}

// Not the request-URI, but what the servers in the field check against. The user is escaped, so
// that a quote or a backslash in it cannot end the quoted string early.
std::string digest_uri(const sip_message& request, const alias& account, const call* c) {
  if (c == nullptr || !request.to) return "sip:" + account.s_server;
  return concat(
      {"sip:", sip_uri_escape_userinfo(request.to->url.username), "@", request.to->url.host});
}

std::string new_cnonce() {
  const auto now = static_cast<uint32_t>(clock_wall());
  const std::array<uint8_t, 4> bytes = {static_cast<uint8_t>(now >> 24),
                                        static_cast<uint8_t>(now >> 16),
                                        static_cast<uint8_t>(now >> 8), static_cast<uint8_t>(now)};
  return to_hex(bytes);
}

// Each proxy on the way checks the credentials of its own realm (RFC 3261 section 22.3), so those
// of the others stay.
int add_auth(sip_list<sip_authorization>& list, std::optional<sip_authorization>* copy,
             const sip_message& request, alias& account, call* c, contact& number,
             const sip_www_authenticate* challenge) {
  auto credentials = create_auth(challenge, request, account, c, number);
  if (!credentials) {
    LOG_MSG("create auth error!");
    return -1;
  }
  std::erase_if(list,
                [&](const sip_authorization& kept) { return kept.realm == credentials->realm; });
  if (copy != nullptr) *copy = credentials;
  list.insert(list.begin(), std::move(*credentials));
  return 0;
}

}  // namespace

std::string DigestCalcHA1(std::string_view algorithm, std::string_view user, std::string_view realm,
                          std::string_view password, std::string_view nonce,
                          std::string_view cnonce) {
  const md5_digest ha1 = md5({user, ":", realm, ":", password});
  if (!iequals(algorithm, "md5-sess")) return to_hex(ha1);
  // Over the binary digest, as the sample code in RFC 2617 section 5 has it.
  return md5_hex({text_of(ha1), ":", nonce, ":", cnonce});
}

std::string DigestCalcResponse(std::string_view ha1, std::string_view nonce,
                               std::string_view nonce_count, std::string_view cnonce,
                               std::string_view qop, std::string_view method, std::string_view uri,
                               std::string_view entity_hash) {
  const std::string ha2 = iequals(qop, "auth-int") ? md5_hex({method, ":", uri, ":", entity_hash})
                                                   : md5_hex({method, ":", uri});
  if (qop.empty()) return md5_hex({ha1, ":", nonce, ":", ha2});
  return md5_hex({ha1, ":", nonce, ":", nonce_count, ":", cnonce, ":", qop, ":", ha2});
}

std::string_view unq(std::string_view text) {
  if (!contains(text, "\"")) return text;
  take_until(text, '"');
  return take_until(text, '"');
}

const sip_www_authenticate* first_usable_challenge(
    const sip_list<sip_www_authenticate>& challenges) {
  for (const sip_www_authenticate& challenge : challenges) {
    const std::string_view algorithm = unq(challenge.algorithm);
    if (algorithm.empty() || iequals(algorithm, "MD5") || iequals(algorithm, "MD5-sess")) {
      return &challenge;
    }
  }
  return nullptr;
}

std::optional<sip_authorization> create_auth(const sip_www_authenticate* challenge,
                                             const sip_message& request, const alias& account,
                                             const call* c, const contact& number) {
  if (challenge == nullptr) return std::nullopt;
  const std::string_view algorithm = unq(challenge->algorithm);
  const std::string_view realm = unq(challenge->realm);
  const std::string_view nonce = unq(challenge->nonce);
  const std::string_view opaque = unq(challenge->opaque);
  const std::string_view qop = choose_qop(unq(challenge->qop_options));
  const std::string cnonce = qop.empty() ? "" : new_cnonce();
  const std::string uri = digest_uri(request, account, c);

  const std::string ha1 =
      DigestCalcHA1(algorithm, number.s_login, realm, number.s_password, nonce, cnonce);
  const std::string response =
      DigestCalcResponse(ha1, nonce, NONCE_COUNT, cnonce, qop, request.sip_method, uri,
                         md5_hex({sip_message_body(request)}));
  LOG_FMT("response = %s", response.c_str());

  sip_authorization credentials{.auth_type = "Digest",
                                .username = quoted(number.s_login),
                                .realm = quoted(realm),
                                .nonce = quoted(nonce),
                                .uri = quoted(uri),
                                .response = quoted(response),
                                .algorithm = std::string(algorithm)};
  if (!opaque.empty()) credentials.opaque = quoted(opaque);
  if (!qop.empty()) {
    credentials.message_qop = qop;
    credentials.cnonce = quoted(cnonce);
    credentials.nonce_count = NONCE_COUNT;
  }
  return credentials;
}

int add_www_auth(sip_message& request, alias& account, call* c, contact& number,
                 const sip_www_authenticate* challenge) {
  return add_auth(request.authorizations, c != nullptr ? &c->auth : nullptr, request, account, c,
                  number, challenge);
}

int add_www_auth2(sip_message& request, alias& account, call* c, contact& number,
                  const sip_www_authenticate* challenge) {
  return add_auth(request.authorizations, nullptr, request, account, c, number, challenge);
}

int add_proxy_auth(sip_message& request, alias& account, call* c, contact& number,
                   const sip_www_authenticate* challenge) {
  return add_auth(request.proxy_authorizations, c != nullptr ? &c->proxy_auth : nullptr, request,
                  account, c, number, challenge);
}

int add_proxy_auth2(sip_message& request, alias& account, call* c, contact& number,
                    const sip_www_authenticate* challenge) {
  return add_auth(request.proxy_authorizations, nullptr, request, account, c, number, challenge);
}

bool can_answer_challenge(const sip_message& response) {
  return (response.proxy_authenticates.empty() && response.www_authenticates.empty()) ||
         first_usable_challenge(response.proxy_authenticates) != nullptr ||
         first_usable_challenge(response.www_authenticates) != nullptr;
}

void answer_call_challenge(sip_message& request, call& c, const sip_message& response,
                           add_auth_operation& proxy, add_auth_operation& www) {
  LOG_FMT("sip_www_authen=%p sip_proxy_authen=%p",
          static_cast<const void*>(sip_list_get(response.www_authenticates, 0)),
          static_cast<const void*>(sip_list_get(response.proxy_authenticates, 0)));
  if (const auto* challenge = first_usable_challenge(response.proxy_authenticates)) {
    if (proxy(request, c.alias, &c, c.contact, challenge) != 0) LOG_MSG("add proxy auth error!");
  } else if ((challenge = first_usable_challenge(response.www_authenticates)) != nullptr) {
    if (www(request, c.alias, &c, c.contact, challenge) != 0) LOG_MSG("add www auth error!");
  }
}

}  // namespace fxsipd
