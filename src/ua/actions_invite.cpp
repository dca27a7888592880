// The actions that start a call: dialling, following a redirection, and calling a transfer target.
#include "core/log.h"
#include "core/options.h"
#include "ua/actions.h"
#include "ua/call_requests.h"
#include "ua/call_sdp.h"
#include "ua/dial_target.h"
#include "ua/invite_responses.h"
#include "ua/media.h"
#include "ua/message_readers.h"
#include "ua/phone.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

using offer_builder = std::optional<sdp_message> (*)(call&);

bool send_first_invite(call& c, offer_builder make_offer) {
  sip_message invite = build_invite_msg(c, c.target);
  get_vos_key(invite, c);
  if (phone_open_media(c) != 0) {
    LOG_MSG("open media error!");
    return false;
  }
  c.local_sdp = make_offer(c);
  if (!set_call_sdp_body(invite, c, c.local_sdp)) {
    LOG_MSG("create local sdp error!");
    return false;
  }
  c.invite = invite;
  c.inv_trans = phone_send_request(phone_of(c), std::move(invite), invite_purpose(c));
  return !c.inv_trans.expired();
}

// The new call, which is nobody's yet; null when it could not be placed.
call_ptr place_call(line& l, contact& number, sip_uri target, caller_identity identity,
                    offer_builder make_offer) {
  call_ptr c = call_create(l, number, CALL_OUT);
  c->target = std::move(target);
  c->identity = std::move(identity);
  if (send_first_invite(*c, make_offer)) return c;
  call_destroy(*c);
  return nullptr;
}

// A number that the line process has set serves one INVITE.
std::string take_caller_user(contact& number) {
  std::string user = std::exchange(phone_of(number).gs_dial_digits, {});
  return user.empty() ? number.s_dial_digits : user;
}

// The position that a prefix "#d" names, from 0, with the prefix taken out of the text.
int take_prefix(std::string& dial_text) {
  const size_t start = dial_text.find_first_not_of(' ');
  if (start == std::string::npos || dial_text[start] != '#' || start + 1 == dial_text.size()) {
    return 0;
  }
  const int index = dial_text[start + 1] - '1';
  dial_text.erase(start, 2);
  return index;
}

}  // namespace

int phone_invite(line& l, std::string& dial_text) {
  group& g = group_of(l);
  const bool anonymous = dial_text.starts_with('_');
  if (anonymous) dial_text.front() = ' ';

  const bool by_account = gi_mul_svr != 0 && gi_p2p != P2P_ACTIVE;
  const bool by_number = gi_mul_num != 0 && gi_p2p != P2P_ACTIVE && !by_account;
  const int index = by_account || by_number ? take_prefix(dial_text) : 0;
  alias* account = by_account ? get_alias_by_id(g, index) : get_registered_alias(g);
  if (account == nullptr || (by_account && account->i_state != ALIAS_REGISTERED)) {
    LOG_MSG("Alias not found!");
    return PHONE_NOT_REGISTERED;
  }
  contact* number =
      by_number ? alias_get_contact_by_id(*account, index) : &alias_first_contact(*account);
  auto target = parse_dial_target(dial_text, account->s_proxy);
  if (number == nullptr || !target) {
    LOG_MSG("contact error!");
    return -1;
  }
  target->url.headers.clear();  // The telephone does not get to add headers to the INVITE.
  account->cur_contact = number;
  l.cur_alias = account;
  l.cur_call =
      place_call(l, *number, target->url, {take_caller_user(*number), anonymous}, line_create_sdp);
  return l.cur_call ? 0 : -1;
}

call_ptr phone_redirect(call& c, const sip_uri& target) {
  if (target.host.empty()) return nullptr;
  phone_close_media(c);
  call_ptr next = place_call(line_of(c), c.contact, target, c.identity, line_create_sdp);
  if (next) next->redirections = c.redirections + 1;
  return next;
}

int phone_transfer_invite(call& c, std::string_view refer_to) {
  line& l = line_of(c);
  const std::string& server = phone_of(c).s_server;
  auto target = sip_to_parse(refer_to);
  if (!target || target->url.host.empty()) return -1;
  put_user_at(target->url, server.empty() ? c.alias.s_server : server);

  call_ptr second = place_call(l, c.contact, target->url, {take_caller_user(c.contact)},
                               line_create_sdp_with_call);
  if (!second) return -1;
  LOG_FMT("create call addr:%p", static_cast<const void*>(second.get()));
  phone_disable_media(c);
  ct_session_create(l, CT_TRANSFEREE, c.shared_from_this(), std::move(second));
  return 0;
}

}  // namespace fxsipd
