// A received INVITE that starts a call: whose it is, which line takes it, and how.
#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "line/display.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/call_sdp.h"
#include "ua/callback.h"
#include "ua/host_port.h"
#include "ua/media.h"
#include "ua/message_readers.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/search.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

// Results of `invite_process` besides a status to refuse with.
constexpr int INVITE_HANDLED = 0;
constexpr int INVITE_RING_THEN_BUSY = 180 | 1 << 15;

// Choosing.

struct line_choice {
  line* idle = nullptr;
  bool named_line_is_busy = false;
};

line_choice choose_idle_line(group& g, const sip_uri& uri) {
  const auto by_id = [&](auto& is_idle_with_id, int id) {
    return klist_search(g.lines, [&](const line& l) { return is_idle_with_id(l, id); });
  };
  if (const sip_uri_param* port = sip_uri_param_get_byname(uri.params, "port")) {
    if (port->value.empty()) return {};
    line* named = by_id(match_idle_line_by_id, to_int_prefixed(port->value));
    return {named, named == nullptr};
  }
  line* preferred =
      gi_default_line != 0 ? by_id(line_search_default_and_idle, gi_default_line) : nullptr;
  return {preferred != nullptr ? preferred : klist_search(g.lines, line_search_idle)};
}

alias* forwarding_account(group& g, std::string_view user, bool busy) {
  alias* account = klist_search(g.aliases, [&](alias& a) { return alias_forward_cmp(a, user); });
  const int type = account != nullptr ? account->i_forward_type : FWD_NONE;
  if (type == FWD_ALWAYS) {
    LOG_MSG("unconditional forward!");
    return account;
  }
  if (busy && (type == FWD_BUSY || type == FWD_BUSY_NO_ANSWER)) {
    LOG_MSG(" busy forward!");
    return account;
  }
  return nullptr;
}

// 0 when the INVITE takes over the call that its Replaces header names, which is then `replaced`;
// else the status to refuse it with, and the named call goes on as it was (RFC 3891 section 3). A
// call that rings or waits here is not to be answered by anyone but the user: its early dialog is
// one that we did not start, and so none that a Replaces may find. A held one has no place on the
// line to hand over, and with `early-only` the sender wants no call that has been answered.
int replacement_refusal(group& g, const sip_message& invite, call*& replaced) {
  const auto named = replaces_parse(invite);
  if (!named) {
    LOG_MSG("bad replaces header!");
    return 400;
  }
  call* c = group_search_call_by_replaces(g, *named);
  if (c == nullptr || (!c->answered && c->direction == CALL_IN)) {
    LOG_MSG("no dialog to replace!");
    return c == nullptr && phone_dialog_has_ended(phone_of(g), *named) ? 603 : 481;
  }
  if (!call_is_current(*c) || (c->answered && named->early_only)) return 486;
  replaced = c;
  return 0;
}

// Preparing.

// 0, or the status to refuse with. An offer that we cannot take gets 488, which leaves the caller
// free to try again, and any other branch of a forked call to go on (RFC 3261 sections 13.3.1.3
// and 16.7), and the `warning` says why. A gateway that fails us is no fault of the offer: 500.
int negotiate_media(call& c, const sip_message& invite, std::string& warning) {
  sdp_body offer = get_sdp(invite);
  const bool from_own_address =
      offer.sdp && offer.sdp->c_connection &&
      offer.sdp->c_connection->c_addr == get_client_ip(phone_of(c).s_public_addr);
  if (from_own_address) LOG_MSG("Is is local address");
  if (call_open_media(c, from_own_address) != 0) {
    LOG_MSG("open media error!");
    return 500;
  }
  if (offer.present && !offer.sdp) return 400;

  c.i_sdp_flag = offer.present;
  c.remote_sdp = std::move(offer.sdp);
  auto local =
      c.remote_sdp ? call_create_local_sdp(c, *c.remote_sdp) : line_create_sdp_with_call(c);
  if (!local) {
    LOG_MSG("create local sdp error!");
    auto why = c.remote_sdp ? sdp_refusal_warning(c, *c.remote_sdp) : std::nullopt;
    if (!why) return 500;
    warning = std::move(*why);
    return 488;
  }
  call_set_local_sdp(c, std::move(*local));
  return 0;
}

// What the INVITE of a call that rings here is for. A call lets go of its INVITE when it answers or
// refuses it, so one that ends while the call holds it could not even be told of the ringing.
struct received_invite final : call_purpose {
  explicit received_invite(call& c) : call_purpose(c, &call::inv_trans) {}

  void ended(sip_transaction& transaction) override {
    if (call* c = call_purpose_find(*this, transaction)) call_ended_by_peer(*c);
  }
};

// Sends the 100, whose To tag makes the dialog, and the 180 or 183.
bool start_ringing(call& c, sip_transaction& transaction, const sip_message& invite,
                   channel_switch early_media) {
  phone& p = phone_of(c);
  sip_message trying = build_response_msg(invite, p, 100);
  ensure_to_tag(trying);
  set_contact_by_user(trying, p, c.contact.s_dial_digits);
  c.dialog = sip_dialog_init_as_uas(invite, trying);
  if (!c.dialog) {
    LOG_MSG("dialog init error!");
    return false;
  }
  sip_message ringing = build_response_msg(invite, p, gi_early_media != 0 ? 183 : 180);
  ringing.to = trying.to;
  ringing.contacts = trying.contacts;
  if (gi_early_media != 0 && set_call_sdp_body(ringing, c, c.local_sdp)) {
    phone_init_media(c, codec_source::local_sdp, early_media);
  }
  c.inv_trans = transaction.weak_from_this();
  transaction.purpose = std::make_unique<received_invite>(c);
  phone_send_response(transaction, std::move(trying));
  phone_send_response(transaction, std::move(ringing));
  return true;
}

// Placing.

void make_current(line& l, call& c) {
  l.cur_call = c.shared_from_this();
  l.cur_alias = &c.alias;
  c.alias.cur_contact = &c.contact;
}

void replace_call(call& replaced, call& c) {
  line& l = line_of(c);
  c.i_status = replaced.i_status;
  phone_bye(replaced);
  make_current(l, c);
  phone_connect(c);
  c.start_time = clock_wall();
  // The user was waiting for the old call to be answered, or to be taken off hold.
  if (line_is_calling(l)) line_change_state(l, lne_remote_answer);
  if (line_is_held(l)) line_change_state(l, lne_retrieve);
  if (c.i_status == CALL_CONF) phone_enable_media_conf(c);
  line_change_state(l, lne_refresh);
}

// A caller that has vanished would otherwise keep its place in the queue for ever.
ktimer_result call_waiting_timeout(call& c) {
  if (!c.answered) {
    phone_respond(c, 408);
    call_ended_by_peer(c);
  }
  return KTIMER_DONE;
}

bool queue_is_full(const line& l, const call& c) {
  if (gi_pending_lbc == 0) return l.calls.size() >= gi_max_pending_call - 1;
  return std::any_of(l.calls.begin(), l.calls.end(),
                     [&](const call_ptr& queued) { return &queued->contact == &c.contact; });
}

void queue_call(call& c) {
  line& l = line_of(c);
  LOG_FMT("number=%s i_call=%d", c.contact.s_dial_digits.c_str(), c.contact.i_call);
  if (queue_is_full(l, c)) {
    phone_unanswer(c, 486);
    return;
  }
  c.i_status = CALL_WAITING;
  l.calls.push_back(c.shared_from_this());
  ktimer_set(timers_of(c), milliseconds(unanswer_exp), call_waiting_timeout, c);
  if (gi_dispatch != 0) {
    line_ui_cmd(l, concat({"PEND", std::to_string(c.alias.i_id - 1), call_get_user_name(c)}));
  } else {
    line_change_state(l, lne_refresh);
  }
}

void ring_line(call& c, const sip_message& invite) {
  line& l = line_of(c);
  l.i_ring_type = get_ring_type(invite);
  make_current(l, c);
  // Some service modes do not take a call at dial tone.
  if (line_change_state(l, lne_call_in) != 0) phone_unanswer(c, 486);
}

// With `idle` the call rings, with `replaced` it takes over, and with neither it waits.
int accept_call(sip_transaction& transaction, const sip_message& invite, contact& number,
                line* idle, call* replaced) {
  line& l = replaced != nullptr ? line_of(*replaced)
            : idle != nullptr   ? *idle
                                : line_search_min_pending(group_of(number).lines);
  const call_ptr c = call_create(l, number, CALL_IN);
  get_vos_key(invite, *c);
  get_remote_party_id(invite, *c);
  get_p_asserted_identity(invite, *c);
  get_remote_party_outband_dtmf_type(invite, *c);

  // On a busy line the handset is in use, and an unanswered caller must neither hear nor be heard.
  const bool rings = idle != nullptr && replaced == nullptr;
  const channel_switch early_media = rings ? channel_switch::enable : channel_switch::leave;
  std::string warning;
  int refusal = negotiate_media(*c, invite, warning);
  if (refusal == 0 && !start_ringing(*c, transaction, invite, early_media)) refusal = 400;
  if (refusal != 0) {
    call_destroy(*c);
    if (!warning.empty()) {
      phone_reply(phone_of(number), transaction, refusal, warning);
      refusal = INVITE_HANDLED;
    }
  } else if (replaced != nullptr) {
    replace_call(*replaced, *c);
  } else if (rings) {
    ring_line(*c, invite);
  } else {
    queue_call(*c);
  }
  return refusal;
}

int invite_process(phone& p, sip_transaction& transaction, const sip_message& invite) {
  const std::string& user = invite.req_uri.username;
  if (user.empty()) {
    LOG_MSG("user name not found!");
    return 400;
  }
  alias* called = phone_search_alias_by_dial_digits(p, user);
  if (called == nullptr && (gi_p2p == 0 || p.groups.empty())) {
    LOG_MSG("no group match the user name!");
    return 404;
  }
  alias& account = called != nullptr ? *called : group_first_alias(*klist_first(p.groups));
  group& g = group_of(account);

  const line_choice choice = choose_idle_line(g, invite.req_uri);
  if (choice.named_line_is_busy) return 403;
  line* idle = choice.idle;
  // Without a server no line is ever registered.
  if (idle == nullptr && gi_p2p != 0) idle = klist_search(g.lines, line_search_error_idle);

  call* replaced = nullptr;
  if (sip_message_header_get_byname(invite, "replaces") != nullptr) {
    if (const int refusal = replacement_refusal(g, invite, replaced)) return refusal;
  }
  if (alias* forwarding = forwarding_account(g, user, idle == nullptr && replaced == nullptr)) {
    forward_process(transaction, *forwarding, invite);
    return INVITE_HANDLED;
  }

  if (replaced == nullptr && idle == nullptr) {
    LOG_MSG("all lines are busy!");
    if (gi_omode == 5) {
      LOG_MSG("operation mode 5 do not support call wait!");
      return INVITE_RING_THEN_BUSY;
    }
    if (called != nullptr ? !called->i_call_wait : gi_is_waiting == 0) {
      LOG_MSG("no call waiting send busy!");
      return 486;
    }
  }
  return accept_call(transaction, invite, get_contact_by_dial_digits(account, user), idle,
                     replaced);
}

// A re-INVITE, or the INVITE of a new call unless we have it already. The result of
// `invite_process`.
int invite_or_reinvite_process(phone& p, sip_transaction& transaction, const sip_message& invite) {
  if (!sip_message_to_tag(invite).empty()) {
    const auto [known, refusal] = phone_search_call_in_dialog(p, invite);
    return known != nullptr ? reinvite_process(*known, transaction, invite) : refusal;
  }
  if (sip_transaction_is_merged(p.sip_stack, transaction)) {
    LOG_MSG("merged request!");
    return 482;
  }
  return invite_process(p, transaction, invite);
}

}  // namespace

void ist_invite_received(phone& p, sip_transaction& transaction, const sip_message& invite) {
  int status = invite_or_reinvite_process(p, transaction, invite);
  if (status == INVITE_RING_THEN_BUSY) {
    phone_reply(p, transaction, 180);
    status = 486;
  }
  if (status != INVITE_HANDLED) phone_reply(p, transaction, status);
}

void forward_process(sip_transaction& transaction, alias& account, const sip_message& invite) {
  sip_message response = build_3xx_msg(invite, account, 302);
  ensure_to_tag(response);
  phone_send_response(transaction, std::move(response));
}

}  // namespace fxsipd
