#include "sip/uri.h"

#include <charconv>

#include "core/text.h"
#include "sip/text.h"

namespace fxsipd {
namespace {

// What each part may hold unescaped besides letters and digits (RFC 3261 section 25.1).
constexpr std::string_view userinfo_def = "-_.!~*'()&=+$,;?/";
constexpr std::string_view password_def = "-_.!~*'()&=+$,";
constexpr std::string_view uri_param_def = "-_.!~*'()[]/:&+$";
constexpr std::string_view header_param_def = "-_.!~*'()[]/?:+$";

constexpr size_t max_port_length = 7;

bool sip_pound_as_alphanum = false;

bool parse_userinfo(sip_uri& uri, std::string_view text) {
  const bool has_password = contains(text, ":");
  uri.username = sip_uri_unescape(take_until(text, ':'));
  if (has_password) uri.password = sip_uri_unescape(text);
  return !uri.username.empty() && !(has_password && text.empty());
}

bool parse_hostport(sip_uri& uri, std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] != ':' && text[end - 1] != ']') --end;
  if (end > 0 && text[end - 1] == ':') {
    const std::string_view port = text.substr(end);
    if (port.empty() || port.size() > max_port_length) return false;
    uri.port = trim(port);
    text = text.substr(0, end - 1);
  }
  if (const size_t close = text.find(']'); close != npos) {
    const size_t open = text.find('[');
    if (open > close) return false;
    text = text.substr(open + 1, close - open - 1);
  }
  uri.host = trim(text);
  return !uri.host.empty();
}

bool add_unescaped(sip_params& params, std::string_view name, std::string_view value) {
  const std::string plain_name = sip_uri_unescape(name);
  if (trim(plain_name).empty()) return false;
  sip_uri_param_add(params, plain_name, sip_uri_unescape(value));
  return true;
}

// In both lists a bad pair ends the list, and the URI is still good.
void parse_params(sip_params& params, std::string_view text) {
  while (!text.empty()) {
    std::string_view value = take_until(text, ';');
    const bool has_value = contains(value, "=");
    const std::string_view name = take_until(value, '=');
    if ((has_value && value.empty()) || !add_unescaped(params, name, value)) return;
  }
}

void parse_headers(sip_params& headers, std::string_view text) {
  while (!text.empty()) {
    const bool last = !contains(text, "&");
    std::string_view value = take_until(text, '&');
    if (!contains(value, "=")) return;
    const std::string_view name = take_until(value, '=');
    if ((value.empty() && !last) || !add_unescaped(headers, name, value)) return;
  }
}

// A header stored escaped is written as it is. One that the parser decoded may hold anything, a
// line end or the '>' around the URI included, and is escaped again.
std::string escape_stored_header(std::string_view text) {
  return sip_uri_escape_nonascii_and_nondef(text, concat({header_param_def, "%"}));
}

}  // namespace

std::optional<sip_uri> sip_uri_parse(std::string_view text) {
  const std::string_view scheme = take_until(text, ':');
  if (scheme.size() < 2) return std::nullopt;
  sip_uri uri{.scheme = std::string(scheme)};

  if (!istarts_with(scheme, "sip")) {
    if (text.size() < 2) return std::nullopt;
    uri.string = text;
    return uri;
  }

  if (const size_t at = text.find('@'); at != npos) {
    if (!parse_userinfo(uri, text.substr(0, at))) return std::nullopt;
    text.remove_prefix(at + 1);
  }
  const size_t first_param = text.find(';');
  std::string_view address = take_until(text, '?');
  if (first_param != npos && first_param > address.size()) return std::nullopt;
  if (!parse_hostport(uri, take_until(address, ';'))) return std::nullopt;
  parse_params(uri.params, address);
  parse_headers(uri.headers, text);
  return uri;
}

std::string sip_uri_to_str(const sip_uri& uri) {
  if (!uri.string.empty()) return uri.scheme.empty() ? "" : concat({uri.scheme, ":", uri.string});
  if (uri.host.empty()) return {};

  std::string text = uri.scheme.empty() ? "sip" : uri.scheme;
  text += ':';
  if (!uri.username.empty()) {
    text += sip_uri_escape_userinfo(uri.username);
    if (!uri.password.empty()) text.append(":").append(sip_uri_escape_password(uri.password));
    text += '@';
  }
  text += sip_hostport_to_str(uri.host, uri.port);
  for (const sip_uri_param& param : uri.params) {
    text.append(";").append(sip_uri_escape_uri_param(param.name));
    if (!param.value.empty()) text.append("=").append(sip_uri_escape_uri_param(param.value));
  }
  for (const sip_uri_param& header : uri.headers) {
    text += concat({&header == &uri.headers.front() ? "?" : "&", escape_stored_header(header.name),
                    "=", escape_stored_header(header.value)});
  }
  return text;
}

std::string sip_uri_to_str_canonical(const sip_uri& uri) {
  return sip_uri_unescape(sip_uri_to_str(uri));
}

std::string sip_hostport_to_str(std::string_view host, std::string_view port) {
  const bool ipv6 = contains(host, ":");
  return concat({ipv6 ? "[" : "", host, ipv6 ? "]" : "", port.empty() ? "" : ":", port});
}

int set_sip_pound_as_alphanum(int flag) {
  if (flag != 0) sip_pound_as_alphanum = true;
  return flag;
}

bool sip_is_alphanum(char c) {
  return is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'z') ||
         (c == '#' && sip_pound_as_alphanum);
}

std::string sip_uri_escape_nonascii_and_nondef(std::string_view text, std::string_view allowed) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    if (sip_is_alphanum(c) || allowed.find(c) != npos) {
      escaped += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      escaped += {'%', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return escaped;
}

std::string sip_uri_escape_userinfo(std::string_view text) {
  return sip_uri_escape_nonascii_and_nondef(text, userinfo_def);
}

std::string sip_uri_escape_password(std::string_view text) {
  return sip_uri_escape_nonascii_and_nondef(text, password_def);
}

std::string sip_uri_escape_uri_param(std::string_view text) {
  return sip_uri_escape_nonascii_and_nondef(text, uri_param_def);
}

std::string sip_uri_escape_header_param(std::string_view text) {
  return sip_uri_escape_nonascii_and_nondef(text, header_param_def);
}

std::string sip_uri_unescape(std::string_view text) {
  std::string plain;
  for (size_t percent; (percent = text.find('%')) != npos;) {
    plain += text.substr(0, percent);
    text.remove_prefix(percent + 1);
    const std::string_view digits = text.substr(0, 2);
    unsigned char byte = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16).ec == std::errc()) {
      plain += static_cast<char>(byte);
      text.remove_prefix(digits.size());
    } else {
      plain += '%';
    }
  }
  plain += text;
  return plain;
}

}  // namespace fxsipd
