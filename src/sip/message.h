// One SIP request or response, as a value that owns everything in it. Read and change the fields
// directly: the text is made afresh by every write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sip/auth.h"
#include "sip/body.h"
#include "sip/from.h"
#include "sip/headers.h"
#include "sip/list.h"
#include "sip/text.h"
#include "sip/uri.h"
#include "sip/via.h"

namespace fxsipd {

inline constexpr std::string_view sip_protocol_version = "SIP/2.0";

// The parser does not insist on any header, so check an optional one before using it.
struct sip_message {
  std::string sip_version;  // written as sip_protocol_version when empty
  sip_uri req_uri;          // empty in a response
  std::string sip_method;   // empty in a response
  int status_code = 0;      // 0 in a request
  std::optional<std::string> reason_phrase;

  sip_list<sip_content_type> accepts;
  sip_list<sip_accept_encoding> accept_encodings;
  sip_list<sip_accept_encoding> accept_languages;
  sip_list<sip_call_info> alert_infos;
  sip_list<sip_content_length> allows;
  sip_list<sip_authorization> authorizations;
  std::optional<sip_call_id> call_id;
  sip_list<sip_call_info> call_infos;
  sip_list<sip_contact> contacts;
  sip_list<sip_content_length> content_encodings;
  sip_content_length content_length;  // as received; a write counts the bodies itself
  std::optional<sip_content_type> content_type;
  std::optional<sip_cseq> cseq;
  sip_list<sip_call_info> error_infos;
  std::optional<sip_from> from;
  sip_content_length mime_version;
  sip_list<sip_www_authenticate> proxy_authenticates;
  sip_list<sip_authorization> proxy_authorizations;
  sip_list<sip_record_route> record_routes;
  sip_list<sip_route> routes;
  std::optional<sip_to> to;
  sip_list<sip_via> vias;  // topmost first
  sip_list<sip_www_authenticate> www_authenticates;
  sip_list<sip_header> headers;  // all others, in order; received names are in lower case
  sip_list<sip_body> bodies;

  bool operator==(const sip_message&) const = default;
};

// Reading and writing

// Parses one datagram, in time linear in its size. A bad start line, a bad value of a known header,
// and a Content-Length that is no number or more than the datagram holds (RFC 3261 section 18.3)
// refuse it; after a bad body the message is given without that body. Each gets a line on standard
// output.
std::optional<sip_message> sip_message_parse(std::string_view text);

// The strict and silent variant: a bad body refuses the message, and only SDP may come without a
// Content-Length.
std::optional<sip_message> sip_message_parse2(std::string_view text);

// What a received datagram is, as sip_message_parse reads it. A request that breaks the grammar, or
// the rules of RFC 3261 section 8.1.1.5 for its version and CSeq, is kept only when the headers
// that its response echoes were read (section 8.2.6.2: Via, From, To, Call-ID and CSeq), and comes
// with the status to refuse it with: 505 for a version other than SIP/2.0, else 400. Nothing else
// of such a request is sure.
struct sip_reading {
  std::optional<sip_message> message;  // absent when there is nothing to answer
  int refusal = 0;
};

sip_reading sip_message_read(std::string_view text);

// The datagram for the message as it stands, binary bodies included; with `no_route` its Route
// headers are left out. Fails without From or To, for an incomplete start line or record, and for a
// value that would break out of its line.
std::optional<std::string> sip_message_to_str_route(const sip_message& message, bool no_route);
std::optional<std::string> sip_message_to_str(const sip_message& message);

// The same for a telephone-event (RFC 2833): the body is the first four bytes of the first body,
// and the length is the text of `content_length`. Fails without either.
std::optional<std::string> sip_message_to_str2_route(const sip_message& message, bool no_route);
std::optional<std::string> sip_message_to_str2(const sip_message& message);

// Looking into a message. Each text is empty when what it comes from is missing.

inline bool sip_message_is_request(const sip_message& message) {
  return !message.sip_method.empty();
}
inline bool sip_message_is_response(const sip_message& message) {
  return message.status_code != 0;
}
bool sip_message_is_response_for(const sip_message& message, std::string_view method);

std::string_view sip_message_from_tag(const sip_message& message);
std::string_view sip_message_to_tag(const sip_message& message);
std::string_view sip_message_branch(const sip_message& message);  // of the top Via
std::string_view sip_message_cseq_method(const sip_message& message);
std::string_view sip_message_body(const sip_message& message);  // the content of the first body

// The first of `headers` with that name, in any letter case; or the next one behind `after`.
const sip_header* sip_message_header_get_byname(const sip_message& message, std::string_view name,
                                                const sip_header* after = nullptr);
std::string_view sip_message_header_value(const sip_message& message, std::string_view name);

// Building a message from header texts. An empty text sets nothing and succeeds; one that does not
// parse fails and leaves the message as it was.

// A message has at most one of each of these: setting a second one fails.
bool sip_message_set_call_id(sip_message& message, std::string_view text);
bool sip_message_set_content_length(sip_message& message, std::string_view text);
bool sip_message_set_cseq(sip_message& message, std::string_view text);
bool sip_message_set_from(sip_message& message, std::string_view text);
bool sip_message_set_to(sip_message& message, std::string_view text);
bool sip_message_set_mime_version(sip_message& message, std::string_view text);

// Likewise, but a type that does not parse is passed over: it costs a message only its body.
bool sip_message_set_content_type(sip_message& message, std::string_view text);

// Each of these adds one value to the end of its list. The text is not split at commas.
bool sip_message_set_via(sip_message& message, std::string_view text);
bool sip_message_set_route(sip_message& message, std::string_view text);
bool sip_message_set_record_route(sip_message& message, std::string_view text);
bool sip_message_set_contact(sip_message& message, std::string_view text);
bool sip_message_set_accept(sip_message& message, std::string_view text);
bool sip_message_set_accept_encoding(sip_message& message, std::string_view text);
bool sip_message_set_accept_language(sip_message& message, std::string_view text);
bool sip_message_set_allow(sip_message& message, std::string_view text);
bool sip_message_set_content_encoding(sip_message& message, std::string_view text);
bool sip_message_set_call_info(sip_message& message, std::string_view text);
bool sip_message_set_alert_info(sip_message& message, std::string_view text);
bool sip_message_set_error_info(sip_message& message, std::string_view text);
bool sip_message_set_authorization(sip_message& message, std::string_view text);
bool sip_message_set_proxy_authorization(sip_message& message, std::string_view text);
bool sip_message_set_www_authenticate(sip_message& message, std::string_view text);
bool sip_message_set_proxy_authenticate(sip_message& message, std::string_view text);

// Adds the new topmost Via.
bool sip_message_append_via(sip_message& message, std::string_view text);

// Add to the end, or the front, of `headers`. Name and value are trimmed.
void sip_message_set_header(sip_message& message, std::string_view name, std::string_view value);
void sip_message_set_topheader(sip_message& message, std::string_view name, std::string_view value);

// Add a body of any bytes, or a MIME part with its headers.
void sip_message_set_body(sip_message& message, std::string_view content);
bool sip_message_set_body_mime(sip_message& message, std::string_view part);

// Notes in the top Via of a request where it came from: "received" (RFC 3261 section 18.2.1) and
// the "rport" it asked for (RFC 3581). Fails for a request without Via.
bool sip_message_fix_last_via_header(sip_message& message, std::string_view address, int port);

// The usual reason phrase of a status code; empty for a code that has none here.
std::string_view sip_message_get_reason(int status_code);

}  // namespace fxsipd
