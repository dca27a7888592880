#include "sip/sdp/sip_rfc3264.h"

#include <algorithm>
#include <span>
#include <utility>

#include "core/log.h"
#include "core/text.h"

namespace fxsipd {
namespace {

using table = sip_rfc3264::table;

// An RTP payload type has seven bits, so no honest m= line lists more formats. Each format costs a
// search of the attributes, and without a limit one datagram could ask for many millions of steps.
constexpr size_t max_formats = 128;

bool add_to(table& slots, int capacity, sdp_media media, int slot) {
  if (slot == SIP_RFC3264_FREE_SLOT) {
    slot = static_cast<int>(std::find(slots.begin(), slots.end(), std::nullopt) - slots.begin());
  }
  if (slot < 0 || slot >= capacity) return false;
  const auto place = static_cast<size_t>(slot);
  if (place >= slots.size()) slots.resize(place + 1);
  slots[place] = std::move(media);
  return true;
}

bool delete_from(table& slots, int capacity, int slot) {
  if (slot < 0 || slot >= capacity) return false;
  if (const auto place = static_cast<size_t>(slot); place < slots.size()) slots[place].reset();
  return true;
}

const char* first_payload(const sdp_media& media) {
  return media.m_payloads.empty() ? "" : media.m_payloads.front().c_str();
}

enum class shown_format { payload, placeholder };

void print_table(const char* heading, const table& slots, shown_format format) {
  const bool codecs = format == shown_format::payload;
  LOG_OUT("%s", heading);
  for (const auto& media : slots) {
    if (!media) continue;
    LOG_OUT("%sm=%s %s %s %s", codecs ? "\t" : "", media->m_media.c_str(),
            media->m_port.empty() ? "-" : media->m_port.c_str(), media->m_proto.c_str(),
            codecs ? first_payload(*media) : "X");
    for (const sdp_attribute& attribute : media->a_attributes) {
      LOG_OUT("\ta=%s:%s", attribute.a_att_field.c_str(), attribute.a_att_value.c_str());
    }
    LOG_OUT("\n");
  }
}

bool is_rtpmap(const sdp_attribute& attribute) {
  return iequals(attribute.a_att_field, "rtpmap") && !attribute.a_att_value.empty();
}

// " G729/8000" of "18 G729/8000". Empty when there is no blank.
std::string_view encoding_of(std::string_view rtpmap) {
  return rtpmap.substr(std::min(rtpmap.find(' '), rtpmap.size()));
}

// The channel count is optional ("PCMU/8000/1"), and peers spell G.723.1 and G.729 in many ways.
bool same_audio_encoding(std::string_view local, std::string_view remote) {
  return istarts_with(local, remote) || istarts_with(remote, local) ||
         str_n_cmp(local, remote, "723") || str_n_cmp(local, remote, "729");
}

const sdp_media* find_by_encoding(const table& slots, std::string_view rtpmap,
                                  bool (*same)(std::string_view, std::string_view)) {
  const std::string_view remote = encoding_of(rtpmap);
  if (remote.empty()) return nullptr;
  for (const auto& codec : slots) {
    if (!codec) continue;
    for (const sdp_attribute& attribute : codec->a_attributes) {
      const std::string_view local = encoding_of(attribute.a_att_value);
      if (is_rtpmap(attribute) && !local.empty() && same(local, remote)) return &*codec;
    }
  }
  return nullptr;
}

enum class tracing { off, on };

const sdp_media* find_by_payload(const table& slots, std::string_view payload, tracing trace) {
  for (const auto& codec : slots) {
    if (!codec || codec->m_payloads.empty()) continue;
    if (trace == tracing::on) {
      LOG_TRACE("compare between %s and %.*s", first_payload(*codec), LOG_VIEW(payload));
    }
    if (iequals(codec->m_payloads.front(), payload)) return &*codec;
  }
  return nullptr;
}

// The whole number counts: the line of 96 is not that of 9.
bool is_rtpmap_of(const sdp_attribute& attribute, std::string_view payload) {
  const std::string& value = attribute.a_att_value;
  return istarts_with(attribute.a_att_field, "rtpmap") && istarts_with(value, payload) &&
         (value.size() == payload.size() || !is_digit(value[payload.size()]));
}

std::vector<const sdp_media*> match_formats(const sip_rfc3264& set, const sdp_media& offered,
                                            decltype(sip_rfc3264_find_audio) find, tracing trace) {
  const std::span formats(offered.m_payloads);
  const std::span attributes(offered.a_attributes);
  size_t traced = 0;  // An attribute is shown when it is first examined, not once for each format.
  std::vector<const sdp_media*> codecs;
  for (const std::string& payload : formats.first(std::min(formats.size(), max_formats))) {
    std::string_view rtpmap;
    for (size_t i = 0; i < attributes.size() && rtpmap.empty(); ++i) {
      if (trace == tracing::on && i == traced) {
        LOG_TRACE("att_file = %s", attributes[i].a_att_field.c_str());
        ++traced;
      }
      if (is_rtpmap_of(attributes[i], payload)) rtpmap = attributes[i].a_att_value;
    }
    if (const sdp_media* codec = find(set, payload, rtpmap)) codecs.push_back(codec);
  }
  return codecs;
}

// How an offered direction is answered (RFC 3264 section 6.1).
struct direction {
  std::string_view offered;
  std::string_view port;
  std::string_view line;
};

constexpr direction directions[] = {
    {"sendrecv", "X", ""},
    {"sendonly", "X", "a=recvonly\r\n"},
    {"recvonly", "X", "a=sendonly\r\n"},
    {"inactive", "0", "a=inactive\r\n"},
};

const direction& direction_of(const sdp_message& offer, const sdp_media& offered) {
  const std::string_view offered_direction = sdp_media_direction(offer, offered);
  return *std::find_if(std::begin(directions), std::end(directions),
                       [&](const direction& d) { return d.offered == offered_direction; });
}

// A codec is one on its own transport: an answer keeps the offered one (RFC 3264 section 6), and
// RTP/SAVP has keys that the gateway does not take.
void keep_transport(std::vector<const sdp_media*>& codecs, const sdp_media& offered) {
  std::erase_if(codecs,
                [&](const sdp_media* codec) { return !iequals(codec->m_proto, offered.m_proto); });
}

}  // namespace

void sip_rfc3264_reset_media(sip_rfc3264& set) {
  set = {};
}

bool sip_rfc3264_add_audio_media(sip_rfc3264& set, sdp_media media, int slot) {
  return add_to(set.audio, SIP_RFC3264_SLOTS, std::move(media), slot);
}

bool sip_rfc3264_add_video_media(sip_rfc3264& set, sdp_media media, int slot) {
  return add_to(set.video, SIP_RFC3264_SLOTS, std::move(media), slot);
}

bool sip_rfc3264_add_t38_media(sip_rfc3264& set, sdp_media media, int slot) {
  return add_to(set.t38, SIP_RFC3264_T38_SLOTS, std::move(media), slot);
}

bool sip_rfc3264_del_audio_media(sip_rfc3264& set, int slot) {
  return delete_from(set.audio, SIP_RFC3264_SLOTS, slot);
}

bool sip_rfc3264_del_video_media(sip_rfc3264& set, int slot) {
  return delete_from(set.video, SIP_RFC3264_SLOTS, slot);
}

bool sip_rfc3264_del_t38_media(sip_rfc3264& set, int slot) {
  return delete_from(set.t38, SIP_RFC3264_T38_SLOTS, slot);
}

const sdp_media* sip_rfc3264_get(const sip_rfc3264& set, int position) {
  int counted = 0;
  for (const table* slots : {&set.audio, &set.video, &set.t38, &set.application}) {
    for (const auto& media : *slots) {
      if (!media) break;
      if (counted++ == position) return &*media;
    }
  }
  return nullptr;
}

bool sip_rfc3264_endof_media(const sip_rfc3264& set, int position) {
  return sip_rfc3264_get(set, position) == nullptr;
}

void sip_rfc3264_print_codecs(const sip_rfc3264& set) {
  print_table("Audio codecs Supported:", set.audio, shown_format::payload);
  print_table("Video codecs Supported:", set.video, shown_format::payload);
  print_table("t38 configs Supported:", set.t38, shown_format::placeholder);
  print_table("Application config Supported:", set.application, shown_format::placeholder);
}

bool str_n_cmp(std::string_view a, std::string_view b, std::string_view pattern) {
  return contains(a, pattern) && contains(b, pattern);
}

const sdp_media* sip_rfc3264_find_audio(const sip_rfc3264& set, std::string_view payload,
                                        std::string_view rtpmap) {
  return rtpmap.empty() ? find_by_payload(set.audio, payload, tracing::on)
                        : find_by_encoding(set.audio, rtpmap, same_audio_encoding);
}

const sdp_media* sip_rfc3264_find_video(const sip_rfc3264& set, std::string_view payload,
                                        std::string_view rtpmap) {
  return rtpmap.empty() ? find_by_payload(set.video, payload, tracing::off)
                        : find_by_encoding(set.video, rtpmap, iequals);
}

std::vector<const sdp_media*> sip_rfc3264_match_audio(const sip_rfc3264& set,
                                                      const sdp_media& offered) {
  LOG_TRACE("CHECKPOINT!");
  return match_formats(set, offered, sip_rfc3264_find_audio, tracing::on);
}

std::vector<const sdp_media*> sip_rfc3264_match_video(const sip_rfc3264& set,
                                                      const sdp_media& offered) {
  return match_formats(set, offered, sip_rfc3264_find_video, tracing::off);
}

std::optional<sip_rfc3264_matches> sip_rfc3264_match(const sip_rfc3264& set,
                                                     const sdp_message& offer, int position) {
  LOG_TRACE("CHECKPOINT");
  const sdp_media* offered = sdp_message_media_get(offer, position);
  if (!offered) return std::nullopt;
  LOG_TRACE("remote_med->m_media=%s", offered->m_media.c_str());

  sip_rfc3264_matches matches;
  if (sdp_media_is_off(*offered)) return matches;  // Nothing to answer it with but port 0.
  if (sdp_media_is(*offered, "audio")) matches.audio = sip_rfc3264_match_audio(set, *offered);
  if (sdp_media_is(*offered, "video")) matches.video = sip_rfc3264_match_video(set, *offered);
  keep_transport(matches.audio, *offered);
  keep_transport(matches.video, *offered);
  return matches;
}

std::optional<std::string> sip_rfc3264_prepare_answer(const sdp_message& offer, size_t size) {
  sdp_message session{.v_version = "0",
                      .s_name = "-",
                      .c_connection = sdp_connection{"IN", "IP4", "TOREPLACE"},
                      .t_descrs = offer.t_descrs};
  sdp_message_o_origin_set(session, "userX", "20000001", "20000001", "IN", "IP4", "TOREPLACE");
  if (session.t_descrs.empty()) session.t_descrs.emplace_back();
  for (sdp_time_descr& time : session.t_descrs) {
    if (time.t_start_time.empty() || time.t_stop_time.empty()) {
      time.t_start_time = time.t_stop_time = "0";
    }
  }
  std::optional<std::string> text = sdp_message_to_str(session);
  if (!text) return std::nullopt;

  // The writer cannot make these lines: only the final blank lets one without formats be parsed.
  for (const sdp_media& offered : offer.m_medias) {
    if (!sdp_is_value(offered.m_media) || !sdp_is_value(offered.m_proto)) return std::nullopt;
    const direction& answer = direction_of(offer, offered);
    *text += concat(
        {"m=", offered.m_media, " ", answer.port, " ", offered.m_proto, " \r\n", answer.line});
  }
  if (text->size() + 1 >= size) return std::nullopt;
  return text;
}

bool sip_rfc3264_complete_answer(const sdp_message& offer, sdp_message& answer,
                                 const sdp_media& codec, int position) {
  const auto rtpmap = std::find_if(codec.a_attributes.begin(), codec.a_attributes.end(), is_rtpmap);
  return sdp_message_media_get(offer, position) && rtpmap != codec.a_attributes.end() &&
         !codec.m_payloads.empty() &&
         sdp_message_m_payload_add(answer, position, codec.m_payloads.front()) &&
         sdp_message_a_attribute_add(answer, position, *rtpmap);
}

void sip_rfc3264_decline_rest(const sdp_message& offer, sdp_message& answer) {
  for (size_t i = 0; i < std::min(offer.m_medias.size(), answer.m_medias.size()); ++i) {
    sdp_media& media = answer.m_medias[i];
    if (!media.m_payloads.empty()) continue;
    const std::vector<std::string>& offered = offer.m_medias[i].m_payloads;
    media.m_port = "0";
    media.m_payloads.push_back(offered.empty() ? "0" : offered.front());
  }
}

}  // namespace fxsipd
