#include "ua/call.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "line/uitrans.h"
#include "ua/media.h"
#include "ua/phone.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

void give_up(const sip_transaction_ref& ref) {
  if (const auto transaction = ref.lock()) sip_transaction_give_up(*transaction);
}

// The far end must not be left ringing, and a transaction must not wait for ever.
void close_invites(call& c) {
  if (auto terminated = call_build_response(c, 487)) {
    phone_send_response(*c.inv_trans.lock(), std::move(*terminated));
  }
  if (c.direction == CALL_IN) c.inv_trans.reset();
  give_up(c.inv_trans);
  give_up(c.reinv_trans);
}

}  // namespace

call::call(fxsipd::line& owner, fxsipd::contact& number, call_direction way)
    : obj_header(obj_name, &owner),
      line(owner),
      contact(number),
      alias(alias_of(number)),
      direction(way),
      gi_set_ptime(gi_ptime),
      i_dtmf_pt(gi_dtmf_pt) {}

bool call_is_current(call& c) {
  return line_of(c).cur_call.get() == &c;
}

bool call_is_queued(call& c) {
  const auto& queue = line_of(c).calls;
  return std::any_of(queue.begin(), queue.end(), [&](const call_ptr& q) { return q.get() == &c; });
}

call_ptr call_create(line& l, contact& number, call_direction direction) {
  ++number.i_call;
  line_ui_cmd(l, "T_OB_DTMF 0");
  return std::make_shared<call>(l, number, direction);
}

void call_destroy(call& c) {
  if (std::exchange(c.ended, true)) return;
  line& l = line_of(c);
  phone_of(c).ended_calls.push_back(line_take_call(l, c));
  if (c.dialog) phone_remember_ended_dialog(phone_of(c), *c.dialog);

  c.cancel_timers();
  phone_close_media(c);
  close_invites(c);
  --c.contact.i_call;
  l.s_rpid.reset();
  for (ct_session& session : l.ct_sessions) ct_session_call_ended(session, c);
}

std::optional<sip_message> call_build_response(call& c, int status) {
  const auto transaction = c.inv_trans.lock();
  if (!transaction || !c.dialog || !sip_transaction_awaits_final_response(*transaction)) {
    return std::nullopt;
  }
  sip_message response = build_response_msg(*transaction->orig_request, phone_of(c), status);
  ensure_to_tag(response, c.dialog->local_tag);
  return response;
}

bool call_awaits_response(const call& c) {
  return !c.inv_trans.expired() || !c.reinv_trans.expired() || !c.bye_trans.expired();
}

call_purpose::call_purpose(call& c, sip_transaction_ref call::*slot)
    : owner(c.weak_from_this()), field(slot) {}

call* call_purpose_find(const call_purpose& purpose, const sip_transaction& transaction) {
  const call_ptr c = purpose.owner.lock();
  if (!c || !sip_transaction_is((*c).*purpose.field, transaction)) return nullptr;
  LOG_FMT("match a call %p to %p", static_cast<const void*>(c.get()),
          static_cast<const void*>(&transaction));
  return c.get();
}

}  // namespace fxsipd
