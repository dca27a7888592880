// The headers of digest authentication (RFC 2617 section 3.2). Values are held and written exactly
// as they stand in the header: a quoted one keeps its quotes, and whoever builds credentials
// supplies them. A parameter that is missing, or that was received as "", is empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fxsipd {

// The credentials of Authorization and Proxy-Authorization.
struct sip_authorization {
  std::string auth_type;  // "Digest"
  std::string username;
  std::string realm;
  std::string nonce;
  std::string uri;
  std::string response;
  std::string digest;
  std::string algorithm;  // not quoted
  std::string cnonce;
  std::string opaque;
  std::string message_qop;  // not quoted
  std::string nonce_count;  // not quoted

  bool operator==(const sip_authorization&) const = default;
};

// The challenge of WWW-Authenticate and Proxy-Authenticate.
struct sip_www_authenticate {
  std::string auth_type;
  std::string realm;
  std::string domain;
  std::string nonce;
  std::string opaque;
  std::string stale;        // not quoted
  std::string algorithm;    // not quoted
  std::string qop_options;  // quoted or not, as the server sent it

  bool operator==(const sip_www_authenticate&) const = default;
};

std::optional<sip_authorization> sip_authorization_parse(std::string_view text);
std::optional<sip_www_authenticate> sip_www_authenticate_parse(std::string_view text);

// Empty unless scheme, realm and nonce are set.
std::string sip_authorization_to_str(const sip_authorization& credentials);
std::string sip_www_authenticate_to_str(const sip_www_authenticate& challenge);

}  // namespace fxsipd
