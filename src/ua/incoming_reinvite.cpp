// A received INVITE inside a call: hold, retrieve, new media or fax.
#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "core/random.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/call_sdp.h"
#include "ua/callback.h"
#include "ua/media.h"
#include "ua/message_readers.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

void respond(call& c, sip_transaction& transaction, int status,
             const std::optional<sdp_message>& sdp = std::nullopt) {
  phone& p = phone_of(c);
  sip_message response = build_response_msg(*transaction.orig_request, p, status);
  if (c.dialog) ensure_to_tag(response, c.dialog->local_tag);
  set_contact_by_user(response, p, c.contact.s_dial_digits);
  set_call_sdp_body(response, c, sdp);
  phone_send_response(transaction, std::move(response));
}

// The offer is refused, and the call stays as it was (RFC 3261 section 14.2): its SDP on both
// sides, its channel and what the line shows. With `warning` the refusal says why.
int refuse_offer(call& c, sip_transaction& transaction, int status, std::string_view warning = {}) {
  phone_reply(phone_of(c), transaction, status, warning);
  return 0;
}

// A conversation takes up the new offer at once: as fax, or as speech. 0, or the status to refuse
// with.
int follow_offer(call& c) {
  phone_disable_media(c);
  if (!is_t38(line_of(c), *c.remote_sdp)) {
    phone_init_media(c, codec_source::local_sdp);
    return 0;
  }
  const int refusal = phone_switch_to_t38(c, true);
  if (refusal == 0) line_ui_cmd(line_of(c), "T38");
  return refusal;
}

// The far end takes the call up again from another address, perhaps: the channel is pointed there
// and left for the line to switch on. A fax offer waits until the call is a conversation again.
void follow_address(call& c, std::optional<sdp_message> offer) {
  c.remote_sdp = std::move(offer);
  if (c.remote_sdp && !is_t38(line_of(c), *c.remote_sdp)) {
    phone_init_media(c, codec_source::local_sdp, channel_switch::leave);
  }
}

// What the line's state makes of an offer that does not hold the call, which is the line's current
// one. Only a conversation sets its channel up anew. 0, or a refusing status.
int resume(call& c, std::optional<sdp_message> offer) {
  line& l = line_of(c);
  switch (l.i_state) {
    case LS_HELD_ON_DIALING:
    case LS_HELD_ON_REMOTE_RINGING:
      // The line sets the channel up from the offer, as it would from an answer.
      c.remote_sdp = std::move(offer);
      line_change_state(l, lne_retrieve);
      return 0;
    case LS_HOLDING:
    case LS_HELD:
    case LS_IDLE:
    case LS_CALL_END:
      follow_address(c, std::move(offer));
      line_change_state(l, lne_retrieve);
      // What has been agreed in the answer is set up once the call is a conversation again.
      if (l.i_state == LS_CONNECTED && c.remote_sdp && is_t38(l, *c.remote_sdp)) {
        return follow_offer(c);
      }
      return 0;
    case LS_DIAL:
      phone_enable_media(c);
      line_change_state(l, lne_retrieve);
      break;
    default:
      // The state goes on as it is, but the far end's audio is sent where it now listens (RFC 3264
      // section 8.3.1): in a conference, say.
      if (l.i_state != LS_CONNECTED) {
        follow_address(c, std::move(offer));
        return 0;
      }
      break;
  }
  if (l.i_state != LS_CONNECTED) return 0;
  c.remote_sdp = std::move(offer);
  if (c.remote_sdp) {
    if (const int refusal = follow_offer(c)) return refusal;
  }
  line_change_state(l, lne_refresh);
  return 0;
}

// 0 when the re-INVITE has been answered, else the status to refuse it with, which ends the call:
// a fault of ours has cost it its channel.
int renegotiate(call& c, sip_transaction& transaction, const sip_message& invite) {
  sdp_body offer = get_sdp(invite);
  if (offer.present && !offer.sdp) return refuse_offer(c, transaction, 400);
  respond(c, transaction, 100);
  get_p_asserted_identity(invite, c);

  auto local = !offer.sdp                          ? line_create_sdp_with_call(c)
               : sdp_ends_every_stream(*offer.sdp) ? line_create_declined_sdp(c, *offer.sdp)
                                                   : call_create_local_sdp(c, *offer.sdp);
  if (!local) {
    const auto warning = offer.sdp ? sdp_refusal_warning(c, *offer.sdp) : std::nullopt;
    return warning ? refuse_offer(c, transaction, 488, *warning) : 500;
  }
  call_set_local_sdp(c, std::move(*local));
  c.voice_sdp.reset();
  if (c.dialog) sip_dialog_update_route_set_as_uas(*c.dialog, invite);

  if (!offer.present) {
    c.remote_sdp.reset();
    c.i_sdp_flag = false;  // The answer comes in the ACK.
  }
  if (offer.sdp && sdp_is_hold(*offer.sdp)) {
    line_change_state(line_of(c), lne_held);
  } else if (const int refusal = resume(c, std::move(offer.sdp))) {
    return refusal;
  }
  phone_reinvite_forget(c);
  const bool only_a_ping = gi_link_test != 0 && !offer.present;
  respond(c, transaction, 200, only_a_ping ? std::nullopt : c.local_sdp);
  transport_keep_invite(phone_of(c), invite);
  return 0;
}

int renegotiate_current(call& c, sip_transaction& transaction, const sip_message& invite) {
  const int refusal = renegotiate(c, transaction, invite);
  if (refusal != 0) line_change_state(line_of(c), lne_retrieve_fail);
  return refusal;
}

// A held call becomes the current one, if the line's state has a use for that.
int renegotiate_queued(call& c, sip_transaction& transaction, const sip_message& invite) {
  LOG_MSG("have pending call");
  line& l = line_of(c);
  const auto place =
      std::find(l.calls.begin(), l.calls.end(), c.shared_from_this()) - l.calls.begin();
  const line_state before = l.i_state;
  l.cur_call = line_take_call(l, c);

  const int refusal = renegotiate_current(c, transaction, invite);
  if (c.ended) return refusal;
  if (l.i_state == before) {
    l.calls.insert(l.calls.begin() + place, std::exchange(l.cur_call, nullptr));
  } else {
    c.i_status = CALL_ACTIVE;
    c.i_hold = false;
  }
  return refusal;
}

}  // namespace

int reinvite_process(call& c, sip_transaction& transaction, const sip_message& invite) {
  // The first INVITE has no final response yet (RFC 3261 section 14.2): while it is ours, the two
  // cross; while it is theirs, they are asked to try again once it has its answer. A second INVITE
  // is no way to have a ringing call answered.
  if (!c.answered) {
    if (c.direction == CALL_OUT) return 491;
    sip_message response = build_response_msg(invite, phone_of(c), 500);
    sip_message_set_header(response, "Retry-After", std::to_string(random_below(11)));
    phone_send_response(transaction, std::move(response));
    return 0;
  }
  // Ours goes on, and the far end tries again later (RFC 3261 section 14.2).
  if (phone_reinvite_pending(c)) return 491;
  get_remote_party_outband_dtmf_type(invite, c);
  if (call_is_current(c)) return renegotiate_current(c, transaction, invite);
  if (!line_of(c).cur_call && call_is_queued(c)) return renegotiate_queued(c, transaction, invite);
  LOG_MSG("can not reinvite pending call!");
  return 403;
}

}  // namespace fxsipd
