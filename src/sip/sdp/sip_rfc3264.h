// A codec capability set, and the steps by which it answers an SDP offer (RFC 3264). The set owns
// one sdp_media per codec, each with one payload number and its rtpmap; pointers to them last until
// the set is changed.
//
// To answer: parse the text of sip_rfc3264_prepare_answer; call sip_rfc3264_match for positions 0,
// 1, ... until it finds audio codecs; add each with sip_rfc3264_complete_answer; call
// sip_rfc3264_decline_rest; then replace the placeholders.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sip/sdp/sdp_message.h"

namespace fxsipd {

inline constexpr int SIP_RFC3264_SLOTS = 100;
inline constexpr int SIP_RFC3264_T38_SLOTS = 2;
inline constexpr int SIP_RFC3264_FREE_SLOT = -1;

struct sip_rfc3264 {
  // Grows to the highest slot in use. Deleting a codec leaves a hole.
  using table = std::vector<std::optional<sdp_media>>;
  table audio;
  table video;
  table t38;
  table application;
};

// Filling a set. False for a slot out of range, or when no slot is free.
void sip_rfc3264_reset_media(sip_rfc3264& set);
bool sip_rfc3264_add_audio_media(sip_rfc3264& set, sdp_media media,
                                 int slot = SIP_RFC3264_FREE_SLOT);
bool sip_rfc3264_add_video_media(sip_rfc3264& set, sdp_media media,
                                 int slot = SIP_RFC3264_FREE_SLOT);
bool sip_rfc3264_add_t38_media(sip_rfc3264& set, sdp_media media, int slot = SIP_RFC3264_FREE_SLOT);
bool sip_rfc3264_del_audio_media(sip_rfc3264& set, int slot);
bool sip_rfc3264_del_video_media(sip_rfc3264& set, int slot);
bool sip_rfc3264_del_t38_media(sip_rfc3264& set, int slot);

// Walking a set: positions run over the four tables in turn, each up to its first hole.
const sdp_media* sip_rfc3264_get(const sip_rfc3264& set, int position);
bool sip_rfc3264_endof_media(const sip_rfc3264& set, int position);

// Lists the set on standard output.
void sip_rfc3264_print_codecs(const sip_rfc3264& set);

// True when both texts contain `pattern`.
bool str_n_cmp(std::string_view a, std::string_view b, std::string_view pattern);

// The first local codec for one offered format: by encoding name when the offer has an rtpmap for
// it ("18 G729/8000"), and by payload number when `rtpmap` is empty.
const sdp_media* sip_rfc3264_find_audio(const sip_rfc3264& set, std::string_view payload,
                                        std::string_view rtpmap);
const sdp_media* sip_rfc3264_find_video(const sip_rfc3264& set, std::string_view payload,
                                        std::string_view rtpmap);

// One local codec for each format of `offered` that has one, in the order of the offer. Only the
// first 128 formats count.
std::vector<const sdp_media*> sip_rfc3264_match_audio(const sip_rfc3264& set,
                                                      const sdp_media& offered);
std::vector<const sdp_media*> sip_rfc3264_match_video(const sip_rfc3264& set,
                                                      const sdp_media& offered);

// Media of any other type, T.38 included, never match.
struct sip_rfc3264_matches {
  std::vector<const sdp_media*> audio;
  std::vector<const sdp_media*> video;
};

// Nothing when the offer has no m= line at `position`; no match for one with port 0, nor for a
// codec on another transport.
std::optional<sip_rfc3264_matches> sip_rfc3264_match(const sip_rfc3264& set,
                                                     const sdp_message& offer, int position);

// The skeleton of the answer: the offer's times, and for each offered m= line one without formats
// and with the opposite direction. "userX", "TOREPLACE" and the port "X" are placeholders. Nothing
// when an m= line lacks its type or protocol, or when the text does not stay below `size` - 1.
std::optional<std::string> sip_rfc3264_prepare_answer(const sdp_message& offer,
                                                      size_t size = 65535);

// Adds the payload number and rtpmap of the local `codec` to the answer's m= line at `position`.
bool sip_rfc3264_complete_answer(const sdp_message& offer, sdp_message& answer,
                                 const sdp_media& codec, int position);

// Declines every m= line of the answer that still has no format: it gets port 0 and the first
// offered format, since SDP demands one (RFC 3264 section 6). Call it while the answer still has
// one m= line for each offered one.
void sip_rfc3264_decline_rest(const sdp_message& offer, sdp_message& answer);

}  // namespace fxsipd
