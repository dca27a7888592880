// The small header records. A parser takes the trimmed text behind the header's colon. A writer
// gives that text back, or an empty one when the record lacks something it needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sip/param.h"

namespace fxsipd {

struct sip_call_id {
  std::string number;
  std::optional<std::string> host;  // "abc@" and "abc" are different calls

  bool operator==(const sip_call_id&) const = default;
};

std::optional<sip_call_id> sip_call_id_parse(std::string_view text);
std::string sip_call_id_to_str(const sip_call_id& call_id);
bool sip_call_id_match(const sip_call_id& a, const sip_call_id& b);

struct sip_cseq {
  std::string method;
  std::string number;  // as written; sip_atoi reads it

  bool operator==(const sip_cseq&) const = default;
};

std::optional<sip_cseq> sip_cseq_parse(std::string_view text);
std::string sip_cseq_to_str(const sip_cseq& cseq);

// An ACK matches the INVITE of the same number.
bool sip_cseq_match(const sip_cseq& a, const sip_cseq& b);

// Content-Type, and one value of Accept.
struct sip_content_type {
  std::string type;
  std::string subtype;
  sip_params params;

  bool operator==(const sip_content_type&) const = default;
};

std::optional<sip_content_type> sip_content_type_parse(std::string_view text);
std::string sip_content_type_to_str(const sip_content_type& content_type);

// Compares without regard to letter case.
bool sip_content_type_is(const sip_content_type& content_type, std::string_view type,
                         std::string_view subtype);

// Content-Length, Mime-Version, and one value of Allow or Content-Encoding: just the text.
using sip_content_length = std::string;

// One value of Call-Info, Alert-Info or Error-Info.
struct sip_call_info {
  std::string uri;  // with its angle brackets
  sip_params params;

  bool operator==(const sip_call_info&) const = default;
};

std::optional<sip_call_info> sip_call_info_parse(std::string_view text);
std::string sip_call_info_to_str(const sip_call_info& info);

// One value of Accept-Encoding or Accept-Language.
struct sip_accept_encoding {
  std::string element;
  sip_params params;

  bool operator==(const sip_accept_encoding&) const = default;
};

std::optional<sip_accept_encoding> sip_accept_encoding_parse(std::string_view text);
std::string sip_accept_encoding_to_str(const sip_accept_encoding& encoding);

// Any header that has no record of its own.
struct sip_header {
  std::string name;
  std::string value;

  bool operator==(const sip_header&) const = default;
};

// The whole line, "name: value", without its line end.
std::string sip_header_to_str(const sip_header& header);

}  // namespace fxsipd
