#include "ua/incoming_ack.h"

#include "core/log.h"
#include "ua/actions.h"
#include "ua/callback.h"
#include "ua/media.h"
#include "ua/message_readers.h"
#include "ua/search.h"

namespace fxsipd {

bool transport_process_ack(phone& p, const sip_message& ack) {
  call* c = phone_search_call_by_dialog_uas(p, ack);
  // In any other state the line has its own use for the switch: hold, conference or ringing back.
  const bool talking = c != nullptr && call_is_current(*c) && line_of(*c).i_state == LS_CONNECTED;
  const channel_switch then = talking ? channel_switch::enable : channel_switch::leave;

  if (c != nullptr && c->i_sdp_flag && !p.s_stun_server.empty()) {
    // Only the first ACK starts the media; a re-INVITE sees to it by itself.
    c->i_sdp_flag = false;
    if (talking) {
      phone_start_answered_media(*c);
    } else {
      phone_init_media(*c, codec_source::local_sdp, then);
    }
    return true;
  }
  if (ack.bodies.empty()) return false;
  sdp_body answer = get_sdp(ack);
  if (!answer.present) {
    LOG_MSG("no sdp in message for ack!");
    return true;
  }
  if (c == nullptr) LOG_MSG("can't find call!");
  if (c == nullptr || !answer.sdp) return false;
  if (c->remote_sdp) return true;  // The INVITE had the offer, so this answers nothing.

  if (!call_is_current(*c)) LOG_MSG("call is not current call");
  c->remote_sdp = std::move(answer.sdp);
  phone_init_media(*c, codec_source::remote_sdp, then);
  return false;
}

void call_ended_without_ack(call& c) {
  if (c.ended) return;
  LOG_MSG("no ack for the answer, the call ends");
  call_ended_with_bye(c);
}

}  // namespace fxsipd
