// SIP messages as a scripted peer sees and makes them: plain text. None of this uses the daemon's
// parser or writer, so a test judges what is on the wire and can send what the daemon never would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/clock.h"

namespace fxsipd {

using texts = std::vector<std::string>;

// One datagram. Each accessor gives an empty text, or 0, when what it reads is missing.
struct sip_text {
  std::string text;
  sockaddr_in source{};  // Where it came from, and when.
  steady_time at{};

  bool is_sip() const;
  std::string start_line() const;
  std::string method() const;
  std::string uri() const;
  int status() const;

  // "INVITE sip:555@127.0.0.2" or "200 INVITE". A pattern is all of it or its first word.
  std::string summary() const;
  bool matches(std::string_view pattern) const;

  // By full name in any letter case; one value for each header line.
  texts headers(std::string_view name) const;
  std::string header(std::string_view name) const;
  std::string header_uri(std::string_view name) const;  // What stands between the angle brackets.
  std::string param(std::string_view header_name, std::string_view name) const;  // Unquoted.

  std::string call_id() const { return header("Call-ID"); }
  std::string from_tag() const { return param("From", "tag"); }
  std::string to_tag() const { return param("To", "tag"); }
  std::string branch() const { return param("Via", "branch"); }
  int cseq() const;
  std::string cseq_method() const;

  std::string body() const;
  texts body_lines(std::string_view prefix) const;       // Those that begin with it, whole.
  std::string body_line(std::string_view prefix) const;  // The first of them.

  // The time since an earlier datagram, to the nearest millisecond.
  int ms_after(const sip_text& earlier) const;

  // Its Authorization and then its Proxy-Authorization values; or the first of them for `realm`.
  texts credentials() const;
  std::string credentials(std::string_view realm) const;

  // Those credentials (the first, when `realm` is empty) hold the right digest for that password
  // (RFC 2617), and name the digest uri that the daemon has to name. For a request of a call that
  // is "sip:" and the user and host of its To; for a REGISTER "sip:" and the account's `server`.
  bool is_authorized(std::string_view password, std::string_view realm = "",
                     std::string_view server = "") const;
};

// How a message differs from the usual one of its kind.
struct sip_parts {
  texts headers;     // "Name: value" replaces the usual headers of that name; "Name:" removes them.
  std::string body;  // One that begins with "v=" is typed as SDP.
  std::string uri;   // The request-URI.
};

// The message with `parts` applied to the `usual` headers, and its Content-Length.
sip_text make_sip_text(std::string_view start_line, texts usual, const sip_parts& parts);

// An offer or an answer with one m= line.
struct sdp_parts {
  std::string formats = "0 101";  // Known payload types get their rtpmap.
  texts attributes;               // Each without its "a=".
  std::string address;            // The peer's own when empty; "0.0.0.0" holds the call.
  uint16_t port = 0;              // The call's own when 0.
  std::string media = "audio";    // "image" is T.38 over UDPTL, whatever the formats.
};

std::string make_sdp(const sdp_parts& parts, int version);

}  // namespace fxsipd
