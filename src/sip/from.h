// The name-addr record of From, To, Contact, Route and Record-Route (RFC 3261 section 20.10).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sip/uri.h"

namespace fxsipd {

struct sip_from {
  std::string displayname;  // a quoted name keeps its quotes; empty when there is none
  sip_uri url;              // empty in the Contact "*"
  sip_params params;        // those of the header, after the address

  bool operator==(const sip_from&) const = default;
};

using sip_to = sip_from;
using sip_contact = sip_from;
using sip_route = sip_from;
using sip_record_route = sip_from;

std::optional<sip_from> sip_from_parse(std::string_view text);
bool sip_from_read(sip_from& from, std::string_view text);  // in place, as sip_uri_read

// Always with angle brackets. Empty when the record cannot be written.
std::string sip_from_to_str(const sip_from& from);

// A Contact may also be "*", which is held as the display name.
std::optional<sip_contact> sip_contact_parse(std::string_view text);
bool sip_contact_read(sip_contact& contact, std::string_view text);
std::string sip_contact_to_str(const sip_contact& contact);

// The tag of a From or To; empty when it has none. Setting it replaces a tag that is there.
std::string_view sip_from_tag(const sip_from& from);
void sip_from_set_tag(sip_from& from, std::string_view tag);

// True for the same party: the same host, and the same user and tag where both sides have one.
bool sip_from_compare(const sip_from& a, const sip_from& b);

// True when the tags are equal, or neither side has one.
bool sip_from_tag_match(const sip_from& a, const sip_from& b);

inline constexpr auto& sip_to_parse = sip_from_parse;
inline constexpr auto& sip_to_to_str = sip_from_to_str;
inline constexpr auto& sip_to_tag_match = sip_from_tag_match;
inline constexpr auto& sip_route_parse = sip_from_parse;
inline constexpr auto& sip_route_to_str = sip_from_to_str;
inline constexpr auto& sip_record_route_parse = sip_from_parse;
inline constexpr auto& sip_record_route_to_str = sip_from_to_str;

}  // namespace fxsipd
