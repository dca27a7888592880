// Any text as an SDP offer: what parses is written back unchanged in meaning, and its answer is
// valid SDP with one m= line for each offered one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/text.h"
#include "sdp/codec_set.h"

namespace fxsipd {
namespace {

void check_written(const sdp_message& sdp) {
  // The one thing that is read but not written back readably is an m= line without formats.
  const bool readable = std::none_of(sdp.m_medias.begin(), sdp.m_medias.end(),
                                     [](const sdp_media& m) { return m.m_payloads.empty(); });
  const auto copy = sdp_message_parse(sdp_message_to_str(sdp).value());
  if (readable ? copy != sdp : copy.has_value()) std::abort();
}

void check_answer(const sdp_message& offer) {
  static const sip_rfc3264 set = typical_codec_set();
  sdp_message answer =
      sdp_message_parse(sip_rfc3264_prepare_answer(offer, SIZE_MAX).value()).value();
  if (answer.m_medias.size() != offer.m_medias.size()) std::abort();
  for (int position = 0; const auto matches = sip_rfc3264_match(set, offer, position); ++position) {
    for (const sdp_media* codec : matches->audio) {
      if (!sip_rfc3264_complete_answer(offer, answer, *codec, position)) std::abort();
    }
  }
  sip_rfc3264_decline_rest(offer, answer);
  if (sdp_message_clone(answer) != answer) std::abort();
}

}  // namespace
}  // namespace fxsipd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto offer = fxsipd::sdp_message_parse(fxsipd::text_of({data, size}))) {
    fxsipd::check_written(*offer);
    fxsipd::check_answer(*offer);
  }
  return 0;
}
