// One call of a line, in either direction. It is held by the line (as its current call or in its
// queue), by a transfer, or by both, until `call_destroy` ends it.
//
// Handlers end calls while their callers are still using them. That is safe by construction: an
// ended call moves to the phone's `ended_calls` and is freed only between two passes of the loop,
// so a `call&` is good for as long as any handler runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "media/mgcli.h"
#include "sip/sdp/sdp_message.h"
#include "transaction/sip_dialog.h"
#include "transaction/sip_purpose.h"
#include "ua/alias.h"

namespace fxsipd {

struct line;

// What the line is doing with the call.
enum call_status { CALL_ACTIVE = 0, CALL_WAITING = 1, CALL_HELD = 2, CALL_CONF = 4 };
enum call_direction { CALL_IN, CALL_OUT };
enum dtmf_mode { DTMF_INBAND, DTMF_RFC2833, DTMF_SIP_INFO, DTMF_SIP_INFO_EVENT };

// What a re-INVITE of ours is for.
enum reinvite_mode { REINVITE_HOLD, REINVITE_RETRIEVE, REINVITE_CONF, REINVITE_T38 };

// How an outgoing call presents itself. A redirection carries it over to the next call.
struct caller_identity {
  std::string user;  // The user part of From and Contact.
  bool anonymous = false;
};

struct call : obj_header, ktimer_arg, std::enable_shared_from_this<call> {
  static constexpr std::string_view obj_name = "call";
  static constexpr uint32_t mg_channel = 1;  // A session has one channel.
  call(fxsipd::line& owner, fxsipd::contact& number, call_direction way);

  fxsipd::line& line;
  fxsipd::contact& contact;
  fxsipd::alias& alias;
  const call_direction direction;
  call_status i_status = CALL_ACTIVE;
  bool answered = false;  // Its first INVITE has had a 2xx.
  bool ended = false;
  bool bye_received = false;
  wall_time start_time = 0;
  wall_time end_time = 0;

  // Signalling.
  std::optional<sip_dialog> dialog;
  sip_transaction_ref inv_trans;  // Until the first INVITE has its final response.
  sip_transaction_ref reinv_trans;
  sip_transaction_ref refer_trans;
  sip_transaction_ref bye_trans;
  sip_transaction_ref cancel_trans;
  sip_transaction_ref notify_trans;
  bool refer_challenged = false;  // Each of the two gets one second try, with credentials.
  bool bye_challenged = false;
  std::string i_inv_cseq;     // The CSeq number of a 2xx that still needs its ACK.
  bool i_hold = false;        // Our latest offer holds the far end.
  bool reinvite_due = false;  // That offer waits for an earlier re-INVITE to finish.
  reinvite_mode reinvite_offer = REINVITE_RETRIEVE;  // What that offer is for.

  // The subscription that a REFER from the far end has made (RFC 3515 section 2.4.4). It lasts
  // until the final NOTIFY, and the final NOTIFY waits here while an earlier one is unanswered.
  bool refer_subscribed = false;
  std::string notify_due;  // Its sipfrag.

  // Only in an outgoing call.
  std::optional<sip_message> invite;  // What a CANCEL is made from.
  sip_uri target;
  caller_identity identity;
  int redirections = 0;

  // Challenges to its INVITEs.
  int i_auth_tries = 0;  // Of the one that is running.
  std::optional<sip_authorization> auth;
  std::optional<sip_authorization> proxy_auth;  // Repeated in the ACK (RFC 3261 section 13.2.2.4).

  // Media.
  mgcli_session_handle mg_session;
  std::optional<sdp_message> remote_sdp;
  std::optional<sdp_message> local_sdp;
  std::optional<sdp_message> voice_sdp;  // What to go back to if our T.38 offer is refused.
  // The latest SDP that we have sent, whose origin all later ones keep (RFC 3264 section 8). It
  // only moves on: a call put back as it was before an offer keeps it, for its version may never
  // go down (RFC 4566 section 5.2).
  std::optional<sdp_message> sdp_sent;
  bool i_sdp_flag = false;  // The received INVITE carried an offer.
  bool i_early_media = false;
  bool i_t38 = false;  // T.38 is negotiated and the channel is not yet set up for it.
  int gi_set_ptime;    // The packet time for our SDP, when above 0: the far end's, else the option.
  int i_dtmf_pt;
  int i_dtmf_mode = DTMF_INBAND;  // Any other value overrides `gi_outband_dtmf_type`.
  int i_vos_ref = 0;

  // The far party as the network names it.
  std::optional<std::string> s_rpid_name;
  std::optional<std::string> s_pai_user;
  std::optional<std::string> s_pai_name;
};

using call_ptr = std::shared_ptr<call>;

inline line& line_of(call& c) {
  return c.line;
}
bool call_is_current(call& c);
bool call_is_queued(call& c);

call_ptr call_create(line& l, contact& number, call_direction direction);

// Ends the call on this side; a second time it does nothing. It closes the gateway session, gives
// back the number's count, leaves no INVITE open, and takes the call out of its line and of any
// transfer. Telling the far end (`phone_bye`) and the telephone is up to the caller.
void call_destroy(call& c);

// A response to the call's received INVITE, with its To tag; nothing once that has been answered.
std::optional<sip_message> call_build_response(call& c, int status);

// A request of the call is still waiting for its final response.
bool call_awaits_response(const call& c);

// What a request of a call is for: the call, and the field of the call that holds the request's
// transaction. The call is held weakly, so that no transaction keeps an ended call beyond the pass
// in which its own requests are answered.
struct call_purpose : sip_purpose {
  call_purpose(call& c, sip_transaction_ref call::*field);

  std::weak_ptr<call> owner;
  sip_transaction_ref call::*field;
};

// The call, while the field still holds the transaction; else null, as for a call that is gone. A
// request sent again with credentials, or let go of, no longer speaks for the call.
call* call_purpose_find(const call_purpose& purpose, const sip_transaction& transaction);

}  // namespace fxsipd
