// The actions on a call that exists.
#include "ua/actions.h"

#include "core/log.h"
#include "core/options.h"
#include "core/random.h"
#include "media/rfc2833.h"
#include "ua/call_requests.h"
#include "ua/call_sdp.h"
#include "ua/dial_target.h"
#include "ua/digest.h"
#include "ua/forks.h"
#include "ua/invite_responses.h"
#include "ua/media.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

std::optional<sip_message> response_with_contact(call& c, int status) {
  auto response = call_build_response(c, status);
  if (response) set_contact_by_user(*response, phone_of(c), c.contact.s_dial_digits);
  return response;
}

void send_cancel(call& c) {
  if (auto cancel = build_cancel_msg(c)) {
    c.cancel_trans = phone_send_request(phone_of(c), std::move(*cancel));
  } else {
    LOG_MSG("build cancel message error!");
  }
}

int send_reinvite(call& c) {
  // Only one INVITE at a time may be open in a dialog (RFC 3261 section 14.1), and a user can
  // flash twice within one round trip.
  if (const auto running = c.reinv_trans.lock()) {
    sip_transaction_give_up(*running);
    c.reinvite_due = true;
    return 0;
  }
  auto invite = c.local_sdp ? build_reinvite_msg(c) : std::nullopt;
  if (!invite ||
      !set_call_sdp_body(*invite, c, c.i_hold ? line_create_hold_sdp(*c.local_sdp) : c.local_sdp)) {
    LOG_MSG("build reinvite message error!");
    return -1;
  }
  c.reinv_trans = phone_send_request(phone_of(c), std::move(*invite), reinvite_purpose(c));
  return c.reinv_trans.expired() ? -1 : 0;
}

// RFC 3261 section 14.1, in steps of 10 ms: the side that made the Call-ID waits longer, so that
// the other side's request goes first.
milliseconds glare_wait(const call& c) {
  constexpr milliseconds STEP = 10ms;
  return c.direction == CALL_OUT ? 2100ms + STEP * random_below(191) : STEP * random_below(201);
}

ktimer_result reinvite_again(call& c) {
  send_reinvite(c);
  return KTIMER_DONE;
}

// The far end still works on our re-INVITE, and we wait no longer (RFC 3261 sections 9.1 and
// 14.1). Its 487 is then a refusal like any other; should it not end the re-INVITE even so, that
// ends as one that timed out.
ktimer_result reinvite_overdue(call& c) {
  const auto running = c.reinv_trans.lock();
  if (!running || running->state != ICT_PROCEEDING) return KTIMER_DONE;
  phone& p = phone_of(c);
  phone_send_request(p, build_cancel_of(p, *running->orig_request));
  sip_transaction_give_up(*running);
  return KTIMER_DONE;
}

bool prepare_t38_offer(call& c) {
  auto offer = line_create_t38_sdp(c);
  if (!offer) return false;
  if (!c.voice_sdp) c.voice_sdp = c.local_sdp;
  c.local_sdp = std::move(offer);
  return true;
}

bool switch_media(call& c, reinvite_mode mode) {
  switch (mode) {
    case REINVITE_HOLD:
      LOG_MSG("hold!!");
      return phone_disable_media(c) == 0;
    case REINVITE_RETRIEVE:
      LOG_MSG("retrieve!!");
      return phone_enable_media(c) == 0;
    case REINVITE_CONF:
      LOG_MSG("conference!!");
      return phone_enable_media_conf(c) == 0;
    case REINVITE_T38:
      LOG_MSG("T38!!");
      return phone_disable_media(c) == 0 && prepare_t38_offer(c);
  }
  return false;
}

int send_info(call& c, std::string_view content_type, std::string_view body) {
  auto info = build_info_msg(c, content_type, body);
  if (!info) {
    LOG_MSG("build info msg error!");
    return -1;
  }
  LOG_FMT("INFO:\n %s", sip_message_to_str(*info).value_or("").c_str());
  return phone_send_request(phone_of(c), std::move(*info)).expired() ? -1 : 0;
}

bool dtmf_check_digits(std::string_view keys) {
  return !keys.empty() && keys.find_first_not_of("1234567890*# ") == std::string_view::npos;
}

int dtmf_with_sip_info(call& c, char key, bool as_event) {
  if (!as_event) {
    return send_info(c, "application/dtmf-relay",
                     concat({"Signal=", {&key, 1}, "\r\nDuration=160\r\n"}));
  }
  auto event = rfc2833_create_event(key);
  if (!event) return -1;
  rfc2833_payload payload{};
  rfc2833_fill_buffer(*event, payload);
  LOG_FMT("%x %x %x %x", payload[0], payload[1], payload[2], payload[3]);
  return send_info(c, "audio/telephone-event", text_of(payload));
}

std::unique_ptr<sip_purpose> bye_purpose(call& c);

// One challenge is answered, with credentials, in a new transaction. Until its BYE is answered an
// ended call stays among the ended ones, so that this can be done.
void bye_answered(call& c, const sip_transaction& transaction, const sip_message& response) {
  c.bye_trans.reset();
  if (is_challenge(response.status_code) && can_answer_challenge(response) &&
      !std::exchange(c.bye_challenged, true)) {
    c.bye_trans = phone_send_request(
        phone_of(c), build_bye_msg_with_auth(c, *transaction.orig_request, response),
        bye_purpose(c));
  }
}

struct bye_request final : call_purpose {
  explicit bye_request(call& c) : call_purpose(c, &call::bye_trans) {}

  void response_received(sip_cb_kind /*kind*/, sip_transaction& transaction,
                         const sip_message& response) override {
    if (call* c = call_purpose_find(*this, transaction)) bye_answered(*c, transaction, response);
  }
};

std::unique_ptr<sip_purpose> bye_purpose(call& c) {
  return std::make_unique<bye_request>(c);
}

int dtmf_with_gateway(call& c, char key) {
  mgcli_send_event(c.mg_session,
                   {.type = MG_EVENT_DTMF,
                    .channel = call::mg_channel,
                    .data = {static_cast<uint8_t>(c.i_dtmf_pt), static_cast<uint8_t>(key)}});
  LOG_FMT("send '%c' to mg,payload type=%d", key, c.i_dtmf_pt);
  return 0;
}

}  // namespace

int phone_connect(call& c) {
  phone& p = phone_of(c);
  LOG_OUT("i_sdp_flag: %d phone_connect()\n", c.i_sdp_flag ? 1 : 0);
  auto response = response_with_contact(c, 200);
  if (!response) return c.answered ? 0 : -1;

  // Without an offer, or behind a NAT, the media starts with the ACK.
  if (c.i_sdp_flag && p.s_stun_server.empty()) phone_start_answered_media(c);
  if (c.local_sdp && c.remote_sdp) sdp_set_acrypt_key(*c.local_sdp, *c.remote_sdp);
  set_call_sdp_body(*response, c, c.local_sdp);

  const auto transaction = std::exchange(c.inv_trans, {}).lock();
  phone_send_response(*transaction, std::move(*response));
  transport_keep_invite(p, *transaction->orig_request);
  c.answered = true;
  return 0;
}

void phone_respond(call& c, int status) {
  if (auto response = response_with_contact(c, status)) {
    phone_send_response(*c.inv_trans.lock(), std::move(*response));
  }
}

void phone_unanswer(call& c, int status) {
  phone_respond(c, status);
  phone_bye(c);
}

int phone_ack(call& c) {
  if (c.i_inv_cseq.empty()) return 0;
  const auto ack = build_ack_msg(c);
  c.i_inv_cseq.clear();
  auto datagram = ack ? make_datagram(*ack) : std::nullopt;
  if (!datagram) {
    LOG_MSG("build ack message error!");
    return -1;
  }
  transport_send_ack(phone_of(c), *ack, std::move(*datagram));
  return 0;
}

void phone_bye(call& c) {
  if (c.ended) return;
  if (c.answered) {
    if (!c.bye_received) phone_send_bye(c);
  } else if (c.direction == CALL_OUT) {
    send_cancel(c);
  } else {
    phone_respond(c, 486);
  }
  call_destroy(c);
}

void phone_cancel_again(call& c) {
  if (const auto first = c.cancel_trans.lock()) {
    if (!first->last_response || first->last_response->status_code != 481) return;
    // Both have the INVITE's branch, so the first would take the second's response.
    sip_remove_transaction(phone_of(c).sip_stack, *first);
  }
  send_cancel(c);
}

void phone_send_bye(call& c) {
  phone_ack(c);
  if (auto bye = build_bye_msg(c)) {
    c.bye_trans = phone_send_request(phone_of(c), std::move(*bye), bye_purpose(c));
  } else {
    LOG_MSG("build bye msg error!");
  }
}

int phone_reinvite(call& c, reinvite_mode mode) {
  if (!c.answered || c.ended) return -1;
  if (!switch_media(c, mode)) {
    const bool disabling = mode == REINVITE_HOLD || mode == REINVITE_T38;
    LOG_FMT("%s", disabling ? "disable media error!" : "enable media error!");
    return -1;
  }
  c.i_hold = mode == REINVITE_HOLD;
  c.reinvite_offer = mode;
  phone_reinvite_forget(c);  // This offer takes the place of one that was refused.
  return send_reinvite(c);
}

void phone_reinvite_done(call& c) {
  c.reinv_trans.reset();
  c.i_auth_tries = 0;
  ktimer_reset(timers_of(c), reinvite_overdue, c);
  if (std::exchange(c.reinvite_due, false) && !c.ended) send_reinvite(c);
}

bool phone_reinvite_pending(const call& c) {
  return !c.reinv_trans.expired();
}

void phone_reinvite_forget(call& c) {
  ktimer_reset(timers_of(c), reinvite_again, c);
}

void phone_reinvite_proceeding(call& c) {
  ktimer_restart(timers_of(c), invite_ts_exp, reinvite_overdue, c);
}

void phone_reinvite_later(call& c) {
  c.reinv_trans.reset();
  c.i_auth_tries = 0;
  ktimer_reset(timers_of(c), reinvite_overdue, c);
  c.reinvite_due = false;  // The offer goes out as it stands when the wait is over.
  ktimer_restart(timers_of(c), glare_wait(c), reinvite_again, c);
}

void phone_end_forked_dialog(answered_invite& answered, const sip_message& ok) {
  auto dialog = ok.cseq ? sip_dialog_init_as_uac(ok) : std::nullopt;
  if (!dialog) {
    LOG_MSG("dialog init failed");
    return;
  }
  // The dialog is a call of its own, over from the start, so that its ACK and BYE are made as the
  // call's own would be: the INVITE's credentials in the ACK, one challenge to the BYE answered.
  // No line has it, and the number does not count it; it stays until its BYE is answered.
  const auto other = std::make_shared<call>(answered.line, answered.number, CALL_OUT);
  other->answered = other->ended = true;
  other->dialog = std::move(dialog);
  other->invite = answered.invite;
  other->i_inv_cseq = ok.cseq->number;
  phone_of(*other).ended_calls.push_back(other);
  // A repetition that comes once the kept ACK has gone gets another, and no second BYE.
  if (answered_invite_add_fork(answered, sip_message_to_tag(ok))) {
    phone_send_bye(*other);
  } else {
    phone_ack(*other);
  }
}

int phone_refer(call& c, std::string_view target, std::string_view replaces,
                std::string_view host) {
  target = trim(target);
  if ((gi_mul_svr != 0 || gi_mul_num != 0) && target.size() >= 2 && target.front() == '#') {
    target.remove_prefix(2);
  }
  auto refer_to = parse_dial_target(target, c.alias.s_proxy);
  if (!refer_to) {
    LOG_MSG("contact error!");
    return -1;
  }
  refer_to->url.headers.clear();
  if (!replaces.empty()) sip_uri_param_add(refer_to->url.headers, "Replaces", replaces);

  auto refer = c.answered ? build_refer_msg(c, *refer_to, host) : std::nullopt;
  if (!refer) {
    LOG_MSG("build refer message error!");
    return -1;
  }
  c.refer_challenged = false;
  c.refer_trans = phone_send_request(phone_of(c), std::move(*refer), refer_purpose(c));
  return c.refer_trans.expired() ? -1 : 0;
}

int phone_dtmf(call& c, std::string_view keys) {
  if (!dtmf_check_digits(keys) || keys.front() == ' ') return -1;
  switch (c.i_dtmf_mode != DTMF_INBAND ? c.i_dtmf_mode : gi_outband_dtmf_type) {
    case DTMF_RFC2833:
      return dtmf_with_gateway(c, keys.front());
    case DTMF_SIP_INFO:
      return dtmf_with_sip_info(c, keys.front(), false);
    case DTMF_SIP_INFO_EVENT:
      return dtmf_with_sip_info(c, keys.front(), true);
    default:
      return 0;  // The tone is in the audio already.
  }
}

int phone_flashhook(call& c) {
  return send_info(c, "application/broadsoft", "event flashhook\r\n");
}

}  // namespace fxsipd
