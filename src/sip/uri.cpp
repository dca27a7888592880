/*
 * Turns URI text into a sip_uri record and back, and compares two records. Reading splits on the
 * delimiters first and decodes percent escapes afterwards, part by part, so an escaped delimiter
 * stays data. Writing goes the other way: each part is escaped with its own set of allowed
 * characters, then joined. A scheme other than sip or sips bypasses all of this and its text is
 * kept whole. The one shared state is the flag for '#', which changes what every escape function
 * here lets through.
 */
#include "sip/uri.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"
#include "sip/record.h"
#include "sip/text.h"

namespace fxsipd {
namespace {

// What each part may hold unescaped besides letters and digits (RFC 3261 section 25.1).
constexpr std::string_view userinfo_def = "-_.!~*'()&=+$,;?/";
constexpr std::string_view password_def = "-_.!~*'()&=+$,";
// Without ';', '=' and '?', which would end the name, the value or the whole parameter list when
// the text is read again.
constexpr std::string_view uri_param_def = "-_.!~*'()[]/:&+$";
// Without '&' and '=', which separate the headers and their values. The '%' is missing too:
// escape_stored_header adds it for text that may already be escaped.
constexpr std::string_view header_param_def = "-_.!~*'()[]/?:+$";

// Counted before trimming, so blanks around the digits use up part of it.
constexpr size_t max_port_length = 7;

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) (RFC 3261 section 25.1).
bool is_scheme(std::string_view text) {
  // The callers pass at least two characters, as front() needs one.
  const auto is_letter = [](char c) { return to_lower(c) >= 'a' && to_lower(c) <= 'z'; };
  return is_letter(text.front()) && std::all_of(text.begin(), text.end(), [&](char c) {
           return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
         });
}

bool sip_pound_as_alphanum = false;

// Appends the decoded text to what `plain` already holds. Decoded bytes are not scanned again, so
// "%2541" gives "%41" and not "A".
void append_unescaped(std::string& plain, std::string_view text) {
  for (size_t percent; (percent = text.find('%')) != npos;) {
    plain += text.substr(0, percent);
    text.remove_prefix(percent + 1);
    const std::string_view digits = text.substr(0, 2);
    unsigned char byte = 0;
    // Without a hex digit behind it, the '%' is kept as an ordinary character: "100%" and "%zz"
    // come out unchanged.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16).ec == std::errc()) {
      plain += static_cast<char>(byte);
      text.remove_prefix(digits.size());
    } else {
      plain += '%';
    }
  }
  plain += text;
}

// Splits at the first colon before decoding, so "a%3Ab:c" gives the user "a:b" and the password
// "c". A colon promises a password: "bob:" fails, as does an empty user.
bool parse_userinfo(sip_uri& uri, std::string_view text) {
  const size_t colon = text.find(':');
  append_unescaped(uri.username, text.substr(0, colon));
  if (colon != npos) append_unescaped(uri.password, text.substr(colon + 1));
  return !uri.username.empty() && (colon == npos || !uri.password.empty());
}

bool parse_hostport(sip_uri& uri, std::string_view text) {
  // The last colon starts a port only when no ']' follows it. In "[::1]:5060" it does; in "[::1]"
  // it belongs to the address.
  const size_t colon = text.rfind(':');
  if (colon != npos && text.find(']', colon) == npos) {
    const std::string_view port = text.substr(colon + 1);
    if (port.empty() || port.size() > max_port_length) return false;
    uri.port += trim(port);
    text = text.substr(0, colon);
  }
  if (const size_t close = text.find(']'); close != npos) {
    const size_t open = text.find('[');
    // Also catches a ']' without any '[', because npos is greater than every index.
    if (open > close) return false;
    // For "[::1]", open is 0 and close is 4, which leaves the three characters "::1".
    text = text.substr(open + 1, close - open - 1);
  }
  uri.host += trim(text);
  return !uri.host.empty();
}

void trim_in_place(std::string& text) {
  if (const std::string_view trimmed = trim(text); trimmed.size() < text.size()) text = trimmed;
}

// Builds the pair in its place in the list and takes it out again when the name turns out empty.
// Trimming follows decoding, so escaped blanks at either end go as well.
bool add_unescaped(sip_params& params, std::string_view name, std::string_view value) {
  sip_uri_param& param = params.emplace_back();
  append_unescaped(param.name, name);
  append_unescaped(param.value, value);
  trim_in_place(param.name);
  trim_in_place(param.value);
  if (!param.name.empty()) return true;
  params.pop_back();
  return false;
}

// In both lists a bad pair ends the list, and the URI is still good.
void parse_params(sip_params& params, std::string_view text) {
  if (!text.empty()) params.reserve(sip_usual_param_count);
  while (!text.empty()) {
    const std::string_view param = take_until(text, ';');
    std::string_view value = param;
    const std::string_view name = take_until(value, '=');
    // The name is shorter than the pair only when there was a '='. This tells "lr", which is good
    // without a value, from "lr=", which ends the list.
    const bool has_value = name.size() < param.size();
    if ((has_value && value.empty()) || !add_unescaped(params, name, value)) return;
  }
}

void parse_headers(sip_params& headers, std::string_view text) {
  while (!text.empty()) {
    // Must be asked before take_until removes the '&'. Only the last header may have an empty
    // value: "a=1&b=" keeps both, while "a=&b=1" keeps none.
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

bool sip_uri_read(sip_uri& uri, std::string_view text) {
  // Without a colon the whole text becomes the scheme and nothing is left, which fails further
  // down for want of a host or an opaque part.
  const std::string_view scheme = take_until(text, ':');
  if (scheme.size() < 2) return false;
  uri.scheme += scheme;

  if (!iequals(scheme, "sip") && !iequals(scheme, "sips")) {
    uri.string += text;
    // The length is checked before is_scheme, and the fields are filled by then even when the
    // answer is false.
    return text.size() >= 2 && is_scheme(scheme);
  }

  // User info is cut off before parameters and headers are looked for, since a user may hold ';'
  // and '?' unescaped: "a;b@host" has the user "a;b".
  if (const size_t at = text.find('@'); at != npos) {
    if (!parse_userinfo(uri, text.substr(0, at))) return false;
    text.remove_prefix(at + 1);
  }
  std::string_view params = take_until(text, '?');
  // Remembered because the next take_until shortens `params`. Equal sizes then mean that no ';'
  // came before the '?', so "h?x=1;lr" fails while "h;lr?x=1" is good.
  const size_t address_length = params.size();
  const std::string_view hostport = take_until(params, ';');
  // Parameters come before the headers.
  if (hostport.size() == address_length && text.find(';') != npos) return false;
  if (!parse_hostport(uri, hostport)) return false;
  parse_params(uri.params, params);
  parse_headers(uri.headers, text);
  return true;
}

std::optional<sip_uri> sip_uri_parse(std::string_view text) {
  return sip_record_parse(sip_uri_read, text);
}

std::string sip_uri_to_str(const sip_uri& uri) {
  // An opaque text wins over all other fields, and is written without escaping.
  if (!uri.string.empty()) return uri.scheme.empty() ? "" : concat({uri.scheme, ":", uri.string});
  if (uri.host.empty()) return {};

  std::string text = uri.scheme.empty() ? "sip" : uri.scheme;
  text += ':';
  // A password without a user is not written.
  if (!uri.username.empty()) {
    text += sip_uri_escape_userinfo(uri.username);
    if (!uri.password.empty()) text.append(":").append(sip_uri_escape_password(uri.password));
    text += '@';
  }
  text += sip_hostport_to_str(uri.host, uri.port);
  for (const sip_uri_param& param : uri.params) {
    text.append(";").append(sip_uri_escape_uri_param(param.name));
    // An empty value drops the '=' too, so "lr" is written as it was read.
    if (!param.value.empty()) text.append("=").append(sip_uri_escape_uri_param(param.value));
  }
  for (const sip_uri_param& header : uri.headers) {
    // The address tells the first header, which gets the '?', from the others. The '=' is written
    // even for an empty value, because parse_headers stops at a header without one.
    text += concat({&header == &uri.headers.front() ? "?" : "&", escape_stored_header(header.name),
                    "=", escape_stored_header(header.value)});
  }
  return text;
}

std::string sip_uri_to_str_canonical(const sip_uri& uri) {
  // Decoding comes after joining, so a decoded '@' or ';' can no longer be told from a delimiter.
  return sip_uri_unescape(sip_uri_to_str(uri));
}

std::string sip_hostport_to_str(std::string_view host, std::string_view port) {
  // A colon in the host is what marks an IPv6 address, since the record keeps it without brackets.
  const bool ipv6 = contains(host, ":");
  return concat({ipv6 ? "[" : "", host, ipv6 ? "]" : "", port.empty() ? "" : ":", port});
}

int set_sip_pound_as_alphanum(int flag) {
  // A flag of 0 leaves the setting as it is; nothing here switches it off again.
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
      // Where char is signed, a byte such as 0xE9 would be negative and index outside the digits.
      // Unsigned, it gives 14 and 9, so "%E9".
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
  append_unescaped(plain, text);
  return plain;
}

namespace {

// Parameters that change how or where a request is sent, so having one on one side only makes two
// URIs differ.
bool names_the_way(std::string_view name) {
  constexpr std::string_view ways[] = {"transport", "user", "ttl", "method", "maddr"};
  return std::any_of(std::begin(ways), std::end(ways),
                     [&](std::string_view way) { return iequals(name, way); });
}

// Every pair of `a` is in `b` with the same value, or is one that `b` may lack.
bool pairs_agree(const sip_params& a, const sip_params& b, bool all_needed) {
  // Looks only at the pairs of `a`, so the caller runs it both ways. With all_needed false, a lone
  // "lr" is ignored but a lone "transport=tcp" is not.
  return std::all_of(a.begin(), a.end(), [&](const sip_uri_param& pair) {
    const sip_uri_param* other = sip_uri_param_get_byname(b, pair.name);
    if (other == nullptr) return !all_needed && !names_the_way(pair.name);
    return iequals(pair.value, other->value);
  });
}

// Matches the writer's default, so an empty scheme equals "sip" but not "sips".
std::string_view scheme_of(const sip_uri& uri) {
  return uri.scheme.empty() ? std::string_view("sip") : uri.scheme;
}

}  // namespace

bool sip_uri_compare(const sip_uri& a, const sip_uri& b) {
  // Ports are compared as text: "5060" differs from "05060" and from no port.
  return iequals(scheme_of(a), scheme_of(b)) && a.string == b.string && a.username == b.username &&
         a.password == b.password && iequals(a.host, b.host) && a.port == b.port &&
         pairs_agree(a.params, b.params, false) && pairs_agree(b.params, a.params, false) &&
         pairs_agree(a.headers, b.headers, true) && pairs_agree(b.headers, a.headers, true);
}

}  // namespace fxsipd
