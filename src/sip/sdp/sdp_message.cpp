#include "sip/sdp/sdp_message.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace fxsipd {
namespace {

// Null when the list has no such index. The result is as constant as the list.
template <typename List>
auto* element(List& list, int index) {
  const auto place = static_cast<size_t>(index);
  return index >= 0 && place < list.size() ? &list[place] : nullptr;
}

// The field that both levels have, at the level `position`.
template <typename Sdp, typename Field>
auto* field_at(Sdp& sdp, int position, Field sdp_message::*in_session, Field sdp_media::*in_media) {
  if (position == SDP_SESSION) return &(sdp.*in_session);
  auto* media = element(sdp.m_medias, position);
  return media ? &(media->*in_media) : nullptr;
}

auto* info_at(auto& sdp, int position) {
  return field_at(sdp, position, &sdp_message::i_info, &sdp_media::i_info);
}
auto* bandwidths_at(auto& sdp, int position) {
  return field_at(sdp, position, &sdp_message::b_bandwidths, &sdp_media::b_bandwidths);
}
auto* key_at(auto& sdp, int position) {
  return field_at(sdp, position, &sdp_message::k_key, &sdp_media::k_key);
}
auto* attributes_at(auto& sdp, int position) {
  return field_at(sdp, position, &sdp_message::a_attributes, &sdp_media::a_attributes);
}

template <typename Field, typename Value>
bool assign(Field* field, Value value) {
  if (field) *field = std::move(value);
  return field != nullptr;
}

template <typename Value>
bool append(std::vector<Value>* list, Value value) {
  if (list) list->push_back(std::move(value));
  return list != nullptr;
}

}  // namespace

bool sdp_media_is(const sdp_media& media, std::string_view type) {
  return iequals(media.m_media, type);
}

bool sdp_media_is_off(const sdp_media& media) {
  return media.m_port == "0";
}

const sdp_media* sdp_message_find_media(const sdp_message& sdp, std::string_view type) {
  for (const sdp_media& media : sdp.m_medias) {
    if (sdp_media_is(media, type)) return &media;
  }
  return nullptr;
}

const sdp_attribute* sdp_media_find_attribute(const sdp_media& media, std::string_view field) {
  for (const sdp_attribute& attribute : media.a_attributes) {
    if (iequals(attribute.a_att_field, field)) return &attribute;
  }
  return nullptr;
}

std::string_view sdp_media_address(const sdp_message& sdp, const sdp_media& media) {
  if (!media.c_connections.empty()) return media.c_connections.front().c_addr;
  return sdp_message_c_addr_get(sdp, SDP_SESSION, 0);
}

namespace {
constexpr std::string_view directions[] = {"sendrecv", "sendonly", "recvonly", "inactive"};
}  // namespace

bool sdp_is_direction(const sdp_attribute& attribute) {
  return attribute.a_att_value.empty() &&
         std::any_of(std::begin(directions), std::end(directions),
                     [&](std::string_view d) { return iequals(attribute.a_att_field, d); });
}

std::string_view sdp_media_direction(const sdp_message& sdp, const sdp_media& media) {
  for (const auto* attributes : {&media.a_attributes, &sdp.a_attributes}) {
    for (const sdp_attribute& attribute : *attributes) {
      if (!sdp_is_direction(attribute)) continue;
      for (const std::string_view direction : directions) {
        if (iequals(attribute.a_att_field, direction)) return direction;
      }
    }
  }
  return directions[0];
}

bool sdp_message_endof_media(const sdp_message& sdp, int position) {
  return position != SDP_SESSION && !sdp_message_media_get(sdp, position);
}

void sdp_message_o_origin_set(sdp_message& sdp, std::string username, std::string sess_id,
                              std::string sess_version, std::string nettype, std::string addrtype,
                              std::string addr) {
  sdp.o_username = std::move(username);
  sdp.o_sess_id = std::move(sess_id);
  sdp.o_sess_version = std::move(sess_version);
  sdp.o_nettype = std::move(nettype);
  sdp.o_addrtype = std::move(addrtype);
  sdp.o_addr = std::move(addr);
}

bool sdp_message_r_repeat_add(sdp_message& sdp, int time_index, std::string repeat) {
  sdp_time_descr* time = element(sdp.t_descrs, time_index);
  return time && append(&time->r_repeats, std::move(repeat));
}

bool sdp_message_i_info_set(sdp_message& sdp, int position, std::string info) {
  return assign(info_at(sdp, position), std::move(info));
}

bool sdp_message_c_connection_add(sdp_message& sdp, int position, sdp_connection connection) {
  if (position == SDP_SESSION) return assign(&sdp.c_connection, std::move(connection));
  sdp_media* media = element(sdp.m_medias, position);
  return media && append(&media->c_connections, std::move(connection));
}

bool sdp_message_b_bandwidth_add(sdp_message& sdp, int position, sdp_bandwidth bandwidth) {
  return append(bandwidths_at(sdp, position), std::move(bandwidth));
}

bool sdp_message_k_key_set(sdp_message& sdp, int position, sdp_key key) {
  return assign(key_at(sdp, position), std::move(key));
}

bool sdp_message_a_attribute_add(sdp_message& sdp, int position, sdp_attribute attribute) {
  return append(attributes_at(sdp, position), std::move(attribute));
}

bool sdp_message_a_attribute_del(sdp_message& sdp, int position, std::string_view field) {
  auto* attributes = attributes_at(sdp, position);
  if (!attributes) return false;
  // A copy, since `field` may be the name of one of the attributes that are about to move.
  std::erase_if(*attributes, [name = std::string(field)](const sdp_attribute& attribute) {
    return attribute.a_att_field == name;
  });
  return true;
}

bool sdp_message_m_payload_add(sdp_message& sdp, int position, std::string payload) {
  sdp_media* media = element(sdp.m_medias, position);
  return media && append(&media->m_payloads, std::move(payload));
}

const sdp_media* sdp_message_media_get(const sdp_message& sdp, int position) {
  return element(sdp.m_medias, position);
}

std::string_view sdp_message_i_info_get(const sdp_message& sdp, int position) {
  const std::string* info = info_at(sdp, position);
  return info ? *info : std::string_view();
}

const sdp_connection* sdp_message_connection_get(const sdp_message& sdp, int position, int index) {
  if (position == SDP_SESSION) return sdp.c_connection ? &*sdp.c_connection : nullptr;
  const sdp_media* media = sdp_message_media_get(sdp, position);
  return media ? element(media->c_connections, index) : nullptr;
}

std::string_view sdp_message_c_addr_get(const sdp_message& sdp, int position, int index) {
  const sdp_connection* connection = sdp_message_connection_get(sdp, position, index);
  return connection ? connection->c_addr : std::string_view();
}

const sdp_bandwidth* sdp_message_bandwidth_get(const sdp_message& sdp, int position, int index) {
  const auto* bandwidths = bandwidths_at(sdp, position);
  return bandwidths ? element(*bandwidths, index) : nullptr;
}

const sdp_attribute* sdp_message_attribute_get(const sdp_message& sdp, int position, int index) {
  const auto* attributes = attributes_at(sdp, position);
  return attributes ? element(*attributes, index) : nullptr;
}

std::string_view sdp_message_k_keytype_get(const sdp_message& sdp, int position) {
  const auto* key = key_at(sdp, position);
  return key && *key ? (*key)->k_keytype : std::string_view();
}

std::string_view sdp_message_k_keydata_get(const sdp_message& sdp, int position) {
  const auto* key = key_at(sdp, position);
  return key && *key ? (*key)->k_keydata : std::string_view();
}

std::optional<sdp_message> sdp_message_clone(const sdp_message& sdp) {
  const std::optional<std::string> text = sdp_message_to_str(sdp);
  return text ? sdp_message_parse(*text) : std::nullopt;
}

}  // namespace fxsipd
