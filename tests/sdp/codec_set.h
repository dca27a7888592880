// The codec set of a typical line.
#pragma once

#include <string>

#include "sip/sdp/sip_rfc3264.h"

namespace fxsipd {

inline sdp_media make_codec(const std::string& payload, const std::string& encoding,
                            const std::string& type = "audio") {
  return {.m_media = type,
          .m_proto = "RTP/AVP",
          .m_payloads = {payload},
          .a_attributes = {{"rtpmap", payload + " " + encoding}}};
}

inline sip_rfc3264 typical_codec_set() {
  sip_rfc3264 set;
  sip_rfc3264_add_audio_media(set, make_codec("0", "PCMU/8000"));
  sip_rfc3264_add_audio_media(set, make_codec("8", "PCMA/8000"));
  sip_rfc3264_add_audio_media(set, make_codec("4", "G723.1/8000"));
  sip_rfc3264_add_audio_media(set, make_codec("18", "G729/8000"));
  sip_rfc3264_add_audio_media(set, make_codec("101", "telephone-event/8000"));
  return set;
}

}  // namespace fxsipd
