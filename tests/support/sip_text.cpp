/*
 * Reads and builds SIP messages directly on their characters. `sip_text` keeps no parsed form:
 * each accessor scans `text` anew, so a test can edit it and the next call sees the change. The
 * start line and CSeq feed `summary`, which `matches` compares with a pattern, and the header
 * lookups feed the parameter and digest checks. In the other direction `make_sdp` writes a body,
 * and `make_sip_text` merges it and a test's own headers into the usual ones.
 */
#include "support/sip_text.h"

#include <algorithm>
#include <utility>

#include "core/md5.h"
#include "core/text.h"

namespace fxsipd {
namespace {

constexpr std::string_view BLANK_LINE = "\r\n\r\n";
constexpr auto npos = std::string_view::npos;

// Accepts a bare line feed as well as CR LF. An empty line in the middle stays as an empty entry.
texts lines_of(std::string_view rest) {
  texts lines;
  while (!rest.empty()) {
    std::string_view line = take_until(rest, '\n');
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

// Counts from 0: word 1 of "200 INVITE" is "INVITE". Past the last word the result is empty.
std::string word_of(std::string_view text, int index) {
  while (index-- > 0) take_until(text, ' ');
  return std::string(take_until(text, ' '));
}

std::string_view name_of(std::string_view header) {
  return trim(take_until(header, ':'));
}

std::string_view value_of(std::string_view header) {
  take_until(header, ':');
  return trim(header);
}

std::string first_of(const texts& all) {
  return all.empty() ? "" : all.front();
}

std::string_view rtpmap_of(std::string_view format) {
  constexpr std::pair<std::string_view, std::string_view> known[] = {
      {"0", "PCMU/8000"},
      {"3", "GSM/8000"},
      {"4", "G723/8000"},
      {"8", "PCMA/8000"},
      {"9", "G722/8000"},
      {"18", "G729/8000"},
      {"101", "telephone-event/8000"}};
  for (const auto& [type, name] : known) {
    if (type == format) return name;
  }
  return {};
}

// A parameter of a header value, without its quotes.
std::string param_of(std::string_view value, std::string_view name) {
  const std::string key = concat({name, "="});
  // Starts at 1 so that there is a character before each hit, which has to be a separator. Without
  // that test a search for "nonce" would stop inside "cnonce=".
  for (size_t at = value.find(key, 1); at != npos; at = value.find(key, at + 1)) {
    if (!contains(";, ", value.substr(at - 1, 1))) continue;
    std::string_view rest = value.substr(at + key.size());
    if (!rest.starts_with('"')) return std::string(rest.substr(0, rest.find_first_of(";,> ")));
    rest.remove_prefix(1);
    return std::string(take_until(rest, '"'));
  }
  return "";
}

// The digest uri that the daemon has to name: not what it sent, but what it was to send. For a
// request of a call the user and host of its To, for a REGISTER the account's server.
std::string expected_digest_uri(const sip_text& request, std::string_view server) {
  if (request.method() == "REGISTER") return server.empty() ? "" : concat({"sip:", server});
  const std::string to_uri = request.header_uri("To");
  std::string_view to = to_uri;
  if (!to.starts_with("sip:") || !contains(to, "@")) return "";
  to.remove_prefix(4);
  const std::string_view user = take_until(to, '@');
  return concat({"sip:", user, "@", to.substr(0, to.find_first_of(":;"))});
}

}  // namespace

bool sip_text::is_sip() const {
  const std::string line = start_line();
  return line.starts_with("SIP/2.0 ") || line.ends_with(" SIP/2.0");
}

std::string sip_text::start_line() const {
  return text.substr(0, text.find("\r\n"));
}

std::string sip_text::method() const {
  // A response has a status and therefore no method, which in turn leaves `uri` empty for it.
  return is_sip() && status() == 0 ? word_of(start_line(), 0) : "";
}

std::string sip_text::uri() const {
  return method().empty() ? "" : word_of(start_line(), 1);
}

int sip_text::status() const {
  return text.starts_with("SIP/2.0 ") ? to_int(word_of(start_line(), 1)) : 0;
}

std::string sip_text::summary() const {
  if (!is_sip()) return concat({"(", std::to_string(text.size()), " bytes)"});
  return status() != 0 ? concat({std::to_string(status()), " ", cseq_method()})
                       : concat({method(), " ", uri()});
}

bool sip_text::matches(std::string_view pattern) const {
  const std::string whole = summary();
  return pattern == whole || pattern == word_of(whole, 0);
}

// A line that starts with a blank continues the header before it (RFC 3261 section 7.3.1).
texts sip_text::headers(std::string_view name) const {
  texts values;
  bool wanted = false;
  // Ends at the blank line, so a body line that looks like a header is not taken for one.
  for (const auto& line : lines_of(std::string_view(text).substr(0, text.find(BLANK_LINE)))) {
    // `wanted` tells whether the latest header was a match. While it is true `values` has an
    // entry, so `back` is valid.
    if ((line.starts_with(' ') || line.starts_with('\t')) && wanted) {
      values.back() += concat({" ", trim(line)});
    } else if ((wanted = iequals(name_of(line), name))) {
      values.emplace_back(value_of(line));
    }
  }
  return values;
}

std::string sip_text::header(std::string_view name) const {
  return first_of(headers(name));
}

std::string sip_text::header_uri(std::string_view name) const {
  const std::string value = header(name);
  const size_t open = value.rfind('<');
  std::string_view rest = std::string_view(value).substr(open == npos ? 0 : open + 1);
  return std::string(take_until(rest, open == npos ? ';' : '>'));
}

std::string sip_text::param(std::string_view header_name, std::string_view name) const {
  return param_of(header(header_name), name);
}

int sip_text::cseq() const {
  return to_int(header("CSeq"));
}

std::string sip_text::cseq_method() const {
  return word_of(header("CSeq"), 1);
}

std::string sip_text::body() const {
  // Everything behind the blank line counts as body; Content-Length is not consulted.
  const size_t end = text.find(BLANK_LINE);
  return end == npos ? "" : text.substr(end + BLANK_LINE.size());
}

texts sip_text::body_lines(std::string_view prefix) const {
  texts lines = lines_of(body());
  std::erase_if(lines, [&](const std::string& line) { return !line.starts_with(prefix); });
  return lines;
}

std::string sip_text::body_line(std::string_view prefix) const {
  return first_of(body_lines(prefix));
}

int sip_text::ms_after(const sip_text& earlier) const {
  // Negative when `earlier` is in fact the later one.
  return static_cast<int>(std::chrono::round<milliseconds>(at - earlier.at).count());
}

texts sip_text::credentials() const {
  texts all = headers("Authorization");
  const texts proxy = headers("Proxy-Authorization");
  all.insert(all.end(), proxy.begin(), proxy.end());
  return all;
}

std::string sip_text::credentials(std::string_view realm) const {
  for (const std::string& value : credentials()) {
    if (realm.empty() || param_of(value, "realm") == realm) return value;
  }
  return "";
}

bool sip_text::is_authorized(std::string_view password, std::string_view realm,
                             std::string_view server) const {
  const std::string value = credentials(realm);
  const auto field = [&](std::string_view key) { return param_of(value, key); };
  const std::string uri = expected_digest_uri(*this, server);
  const std::string ha1 = md5_hex({field("username"), ":", field("realm"), ":", password});
  // Hashes the uri that was expected, not the one in the credentials; the two are compared
  // separately below.
  const std::string ha2 = md5_hex({method(), ":", uri});
  // With qop the response covers nonce, nc, cnonce and qop between the two hashes, without it the
  // nonce alone. The trailing colon lets both forms share the expression below.
  const std::string qop = field("qop").empty()
                              ? ""
                              : concat({field("nc"), ":", field("cnonce"), ":", field("qop"), ":"});
  // The two checks for empty come first because a missing uri on both sides would otherwise
  // compare as equal.
  return !value.empty() && !uri.empty() && field("uri") == uri &&
         field("response") == md5_hex({ha1, ":", field("nonce"), ":", qop, ha2});
}

sip_text make_sip_text(std::string_view start_line, texts usual, const sip_parts& parts) {
  // The content headers join the usual ones before the replacing starts, so a test can also
  // replace or remove these, for example to send a wrong length.
  if (parts.body.starts_with("v=")) usual.emplace_back("Content-Type: application/sdp");
  usual.push_back("Content-Length: " + std::to_string(parts.body.size()));
  std::erase_if(usual, [&](const std::string& header) {
    return std::any_of(parts.headers.begin(), parts.headers.end(), [&](const std::string& given) {
      // One given header displaces all usual ones of its name, in any letter case. Several given
      // ones of the same name are all sent.
      return iequals(name_of(given), name_of(header));
    });
  });
  usual.insert(usual.end(), parts.headers.begin(), parts.headers.end());

  std::string text = concat({start_line, "\r\n"});
  for (const std::string& header : usual) {
    // This is how "Contact:" removes a header: it has displaced the usual one above and, having no
    // value, is not written itself.
    if (!value_of(header).empty()) text += concat({header, "\r\n"});
  }
  // Stamped with the time of making, so that `ms_after` can measure a reply against it.
  return {.text = concat({text, "\r\n", parts.body}), .at = clock_now()};
}

// Writes address and port as they stand, so the caller has to fill in the defaults first. Between
// versions the o= line keeps its user and session id.
std::string make_sdp(const sdp_parts& parts, int version) {
  const bool fax = parts.media == "image";
  std::string text = concat({"v=0\r\no=far 1 ", std::to_string(version), " IN IP4 ", parts.address,
                             "\r\ns=-\r\nc=IN IP4 ", parts.address, "\r\nt=0 0\r\nm=", parts.media,
                             " ", std::to_string(parts.port),
                             fax ? " udptl t38" : " RTP/AVP " + parts.formats, "\r\n"});
  // Formats "0 101" give one rtpmap line for PCMU/8000 and one for telephone-event/8000. A format
  // that `rtpmap_of` does not know stays in the m= line without one, and fax gets none.
  for (std::string_view rest = parts.formats; !fax && !rest.empty();) {
    const std::string_view format = take_until(rest, ' ');
    const std::string_view name = rtpmap_of(format);
    if (!name.empty()) text += concat({"a=rtpmap:", format, " ", name, "\r\n"});
  }
  for (const std::string& attribute : parts.attributes) text += concat({"a=", attribute, "\r\n"});
  return text;
}

}  // namespace fxsipd
