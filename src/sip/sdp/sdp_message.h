// An SDP session description (RFC 4566) as a value. Every field is the text of its line, numbers
// included. SDP has no empty values, so an empty string is an absent field.
//
// Read and build descriptions through the fields. The functions that take a media position serve
// code that treats both levels alike: SDP_SESSION is the session level, 0 the first m= section.
// Pointers and views that they return lead into the description and last until it is changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fxsipd {

// Members have initialisers so that braces may leave the absent ones out: {"sendonly"}.

struct sdp_connection {
  std::string c_nettype{};
  std::string c_addrtype{};
  std::string c_addr{};
  std::string c_addr_multicast_ttl{};
  std::string c_addr_multicast_int{};
  bool operator==(const sdp_connection&) const = default;
};

struct sdp_bandwidth {
  std::string b_bwtype{};
  std::string b_bandwidth{};
  bool operator==(const sdp_bandwidth&) const = default;
};

struct sdp_time_descr {
  std::string t_start_time{};
  std::string t_stop_time{};
  std::vector<std::string> r_repeats{};
  bool operator==(const sdp_time_descr&) const = default;
};

struct sdp_key {
  std::string k_keytype{};
  std::string k_keydata{};
  bool operator==(const sdp_key&) const = default;
};

struct sdp_attribute {
  std::string a_att_field{};
  std::string a_att_value{};
  bool operator==(const sdp_attribute&) const = default;
};

struct sdp_media {
  std::string m_media{};
  std::string m_port{};
  std::string m_number_of_port{};
  std::string m_proto{};
  std::vector<std::string> m_payloads{};
  std::string i_info{};
  std::vector<sdp_connection> c_connections{};
  std::vector<sdp_bandwidth> b_bandwidths{};
  std::vector<sdp_attribute> a_attributes{};
  std::optional<sdp_key> k_key{};
  bool operator==(const sdp_media&) const = default;
};

struct sdp_message {
  std::string v_version{};
  std::string o_username{};
  std::string o_sess_id{};
  std::string o_sess_version{};
  std::string o_nettype{};
  std::string o_addrtype{};
  std::string o_addr{};
  std::string s_name{};
  std::string i_info{};
  std::string u_uri{};
  std::vector<std::string> e_emails{};
  std::vector<std::string> p_phones{};
  std::optional<sdp_connection> c_connection{};
  std::vector<sdp_bandwidth> b_bandwidths{};
  std::vector<sdp_time_descr> t_descrs{};
  std::string z_adjustments{};
  std::optional<sdp_key> k_key{};
  std::vector<sdp_attribute> a_attributes{};
  std::vector<sdp_media> m_medias{};
  bool operator==(const sdp_message&) const = default;
};

// Text.

// Reads `text` up to its end or its first NUL. The lines must come in the order of RFC 4566 section
// 5 and each must have its line end. From the first t= line on, a blank line or a line that is out
// of place ends the description without failing it.
std::optional<sdp_message> sdp_message_parse(std::string_view text);

// True when `text` can stand in a line: it is not empty and holds no CR, LF or NUL.
bool sdp_is_value(std::string_view text);

// Nothing when a line lacks a part that it needs, or when a value holds CR, LF or NUL.
std::optional<std::string> sdp_message_to_str(const sdp_message& sdp);

// What a reader of the written text would see: unlike a plain copy, it fails for a description
// without a t= line or with an m= line that has no format.
std::optional<sdp_message> sdp_message_clone(const sdp_message& sdp);

// Searches. Media types and attribute names are compared without regard to case.

bool sdp_media_is(const sdp_media& media, std::string_view type);

// A stream with port 0 is declined, or ended, and carries nothing (RFC 3264 sections 6 and 8.2).
bool sdp_media_is_off(const sdp_media& media);

// The first m= section of that type, or the first attribute of that name.
const sdp_media* sdp_message_find_media(const sdp_message& sdp, std::string_view type);
const sdp_attribute* sdp_media_find_attribute(const sdp_media& media, std::string_view field);

// The address at which `media` is received: that of its own first c= line, else the session's.
// Empty when there is neither.
std::string_view sdp_media_address(const sdp_message& sdp, const sdp_media& media);

// "sendrecv", "sendonly", "recvonly" and "inactive", which have no value (RFC 4566 section 6).
bool sdp_is_direction(const sdp_attribute& attribute);

// How `media` flows, in lower case: "sendrecv", "sendonly", "recvonly" or "inactive". An attribute
// of its own decides, else one at the session level, else it is both ways (RFC 4566 section 6).
std::string_view sdp_media_direction(const sdp_message& sdp, const sdp_media& media);

// Access by position. Where the position or the index does not exist, a setter stores nothing and
// returns false, and a getter returns null or an empty text.

inline constexpr int SDP_SESSION = -1;

// True when `position` is neither the session level nor an m= section.
bool sdp_message_endof_media(const sdp_message& sdp, int position);

void sdp_message_o_origin_set(sdp_message& sdp, std::string username, std::string sess_id,
                              std::string sess_version, std::string nettype, std::string addrtype,
                              std::string addr);
bool sdp_message_r_repeat_add(sdp_message& sdp, int time_index, std::string repeat);
bool sdp_message_i_info_set(sdp_message& sdp, int position, std::string info);
// The session has one connection, which this replaces; an m= section collects them.
bool sdp_message_c_connection_add(sdp_message& sdp, int position, sdp_connection connection);
bool sdp_message_b_bandwidth_add(sdp_message& sdp, int position, sdp_bandwidth bandwidth);
bool sdp_message_k_key_set(sdp_message& sdp, int position, sdp_key key);
bool sdp_message_a_attribute_add(sdp_message& sdp, int position, sdp_attribute attribute);
// Removes every attribute with exactly this name, letter case included.
bool sdp_message_a_attribute_del(sdp_message& sdp, int position, std::string_view field);
bool sdp_message_m_payload_add(sdp_message& sdp, int position, std::string payload);

const sdp_media* sdp_message_media_get(const sdp_message& sdp, int position);
std::string_view sdp_message_i_info_get(const sdp_message& sdp, int position);
// The index is ignored at the session level.
const sdp_connection* sdp_message_connection_get(const sdp_message& sdp, int position, int index);
std::string_view sdp_message_c_addr_get(const sdp_message& sdp, int position, int index);
const sdp_bandwidth* sdp_message_bandwidth_get(const sdp_message& sdp, int position, int index);
const sdp_attribute* sdp_message_attribute_get(const sdp_message& sdp, int position, int index);
// An m= section without a key does not take the session's.
std::string_view sdp_message_k_keytype_get(const sdp_message& sdp, int position);
std::string_view sdp_message_k_keydata_get(const sdp_message& sdp, int position);

}  // namespace fxsipd
