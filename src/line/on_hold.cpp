// Putting a call on hold, the time that it is held, and taking a queued call.
#include "core/log.h"
#include "core/options.h"
#include "line/ccp.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/timers.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/group.h"
#include "ua/media.h"

namespace fxsipd {
namespace {

bool uses_slot(const line& l) {
  return gi_pending_lbc != 0 && l.i_slot != 0;
}

// The number that the line process knows as "LINE<slot>".
contact* get_contact_by_id(line& l) {
  if (gi_mul_svr != 0) {
    alias* account = group_get_alias_by_id(group_of(l), l.i_slot + 1);
    return account != nullptr ? &alias_first_contact(*account) : nullptr;
  }
  return l.cur_alias != nullptr ? alias_get_contact_by_id(*l.cur_alias, l.i_slot - 1) : nullptr;
}

template <class Match>
call_ptr find_queued(const line& l, Match match) {
  for (const call_ptr& queued : l.calls) {
    if (match(*queued)) return queued;
  }
  return nullptr;
}

call_ptr choose_queued(line& l) {
  const contact* number = uses_slot(l) ? get_contact_by_id(l) : nullptr;
  if (number == nullptr) return first_queued(l);
  l.i_slot = 0;
  const auto pending_call_contact_cmp = [&](const call& c) { return &c.contact == number; };
  return find_queued(l, pending_call_contact_cmp);
}

// Whether the number has a call besides the one that has just been held.
bool has_other_call(const contact& number, const call& held) {
  return number.i_call > (&held.contact == &number ? 1 : 0);
}

using call_end_display = void (*)(line&, const std::optional<call_record>&);

// The queue has changed. Only a held call that the far end has left ends the holding.
int end_held_call(line& l, call_end_display show_end) {
  const call_ptr gone = find_queued(l, [](const call& c) { return c.answered && c.bye_received; });
  if (!gone) {
    show_pending(l);
    line_send_state(l);
    return REFUSE;
  }
  show_end(l, finished_record(gone));
  start_busy_tone_timeout(l);
  l.i_flash = false;
  return ACCEPT;
}

void show_holding(line& l) {
  show(l,
       {.standard = {"LED:ON", "display HOLDING", "ss"}, .detail = "number: " + l.s_dial_digits});
}

void mode5_show_call_end(line& l, const std::optional<call_record>& record) {
  if (gi_old_ui != UI_DIALECT_CCP) return show_call_end(l, record);
  line_ui_cmd(l, "CALLEND\n");
  line_ui_cmd(
      l, "CDR\n" + build_cdr_fields(record->direction == CALL_IN ? "IN" : "OUT", record->who.user,
                                    record->who.name, record->start, record->duration));
}

}  // namespace

int on_dial_lue_hold(line& l) {
  LOG_CHECKPOINT();
  return gi_old_ui == UI_DIALECT_OLD ? REFUSE : resume(l, choose_queued(l).get());
}

int on_idle_lue_retrieve(line& l) {
  line_ui_cmd(l, "dial");
  return on_dial_lue_hold(l);
}

int on_dial_lne_retrieve(line& l) {
  LOG_CHECKPOINT();
  line_ui_cmd(l, "ss");
  show_talking(l, "");
  line_set_timer(l, INDICATION_TONE_DELAY, lne_indication_tone_timer);
  return ACCEPT;
}

int on_call_end_lne_retrieve(line& l) {
  if (l.cur_call) phone_enable_media(*l.cur_call);
  return on_dial_lne_retrieve(l);
}

int on_connected_lue_hold(line& l) {
  LOG_CHECKPOINT();
  if (!hold_current_call(l, queue_end::back)) return REFUSE;
  show_holding(l);
  return ACCEPT;
}

// The far end refused to be taken off hold, so the call that the line took back is held again
// (RFC 3261 section 14.1), first in the queue as a retrieve that cannot be sent leaves it.
int on_connected_lne_not_acceptable(line& l) {
  LOG_CHECKPOINT();
  if (!l.cur_call || !l.cur_call->i_hold) return REFUSE;
  phone_disable_media(*l.cur_call);
  queue_current_call(l, queue_end::front);
  show_holding(l);
  return ACCEPT;
}

// The far end refused to be held, and the user agent has made the call the current one again: the
// conversation goes on as before (RFC 3261 section 14.1).
int lne_invite_fail(line& l) {
  LOG_CHECKPOINT();
  if (!l.cur_call) {
    LOG_MSG("Cann't find pending call");
    return REFUSE;
  }
  l.cur_call->i_status = CALL_ACTIVE;
  l.i_flash = false;
  line_end_transfer(l);
  phone_enable_media(*l.cur_call);
  show(l, {.standard = {"ss"}});
  show_talking(l);
  return ACCEPT;
}

int on_connected_lue_hook_flash(line& l) {
  LOG_CHECKPOINT();
  if (!hold_current_call(l, queue_end::back)) return REFUSE;
  call& held = *l.calls.back();

  const contact* number = uses_slot(l) ? get_contact_by_id(l) : nullptr;
  if (uses_slot(l) && number == nullptr) {
    take_back(l, held);
    return REFUSE;
  }
  // To swap two calls the flash is repeated at dial tone, where it takes the other one.
  if (number != nullptr ? has_other_call(*number, held) : l.calls.size() == gi_max_pending_call) {
    line_set_timer(l, 0ms, line_hook_flash_timer);
    return ACCEPT;
  }
  show(l, {.standard = {"LED:ON", "dial", "dl"}, .detail = "reason: hold\n"});
  l.i_flash = true;
  if (gi_mul_svr != 0 || gi_mul_num != 0) line_show_pending_call(l);
  return ACCEPT;
}

int on_holding_lue_hold(line& l) {
  LOG_CHECKPOINT();
  if (gi_old_ui == UI_DIALECT_OLD || l.calls.empty()) return REFUSE;
  return resume(l, l.calls.back().get());
}

int on_holding_lue_hook_flash(line& l) {
  LOG_CHECKPOINT();
  if (gi_old_ui == UI_DIALECT_OLD) return REFUSE;
  show(l, {.standard = {"dial", "dl"}, .detail = "reason: hold\n"});
  return ACCEPT;
}

int on_holding_lue_input(line& l) {
  return gi_dial_on_hold != 0 ? on_dial_lue_input(l) : REFUSE;
}

int on_holding_lne_refresh(line& l) {
  LOG_CHECKPOINT();
  return end_held_call(l, show_call_end);
}

int mode5_on_holding_lne_refresh(line& l) {
  LOG_CHECKPOINT();
  return end_held_call(l, mode5_show_call_end);
}

int on_holding_lne_retrieve(line& l) {
  mode5_on_holding_lne_retrieve(l);
  if (l.cur_call) phone_enable_media(*l.cur_call);
  return ACCEPT;
}

int mode5_on_holding_lne_retrieve(line& l) {
  LOG_MSG("line handle retrieve");
  line_ui_cmd(l, "ss");
  show(l, {.standard = {callstate_text(l)},
           .ccp = {concat({"CONNECTED\nreason: retrieve\n", callstate_detail(l), "\n"})}});
  report_used(l);
  return ACCEPT;
}

}  // namespace fxsipd
