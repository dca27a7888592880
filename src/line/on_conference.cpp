// The three-way conference. The gateway mixes the current call and the first queued one.
#include "core/log.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/media.h"

namespace fxsipd {
namespace {

call_ptr conference_partner(const line& l) {
  call_ptr first = first_queued(l);
  return first && first->i_status == CALL_CONF ? first : nullptr;
}

void go_on_with(line& l, call& remaining) {
  l.cur_call = line_take_call(l, remaining);
  remaining.i_status = CALL_ACTIVE;
  line_ui_cmd(l, concat({"callstate ", call_get_user_name(remaining), ",,",
                         std::to_string(call_duration(&remaining))}));
}

}  // namespace

int on_connected_lue_local_conf(line& l) {
  LOG_CHECKPOINT();
  const call_ptr other = first_queued(l);
  if (!l.cur_call || l.cur_call->i_status == CALL_CONF || !other ||
      other->i_status == CALL_WAITING) {
    return REFUSE;
  }
  if (phone_enable_media_conf(*l.cur_call) != 0 || phone_reinvite(*other, REINVITE_CONF) != 0) {
    phone_enable_media(*l.cur_call);
    return REFUSE;
  }
  l.cur_call->i_status = CALL_CONF;
  other->i_status = CALL_CONF;
  line_ui_cmd(
      l, concat({"CONF(", call_get_user_name(*l.cur_call), ",", call_get_user_name(*other), ")"}));
  return ACCEPT;
}

int on_local_conf_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  show_call_record(l, finished_record(l.cur_call));
  hang_up(l);
  if (conference_partner(l)) l.cur_call = take_first_queued(l);
  show_idle(l, finished_record(l.cur_call));
  hang_up(l);
  return ACCEPT;
}

int on_local_conf_lne_call_end(line& l) {
  LOG_CHECKPOINT();
  const call_ptr remaining = conference_partner(l);
  if (!remaining) {
    LOG_MSG("something very wrong!");
    return REFUSE;
  }
  show_call_record(l, finished_record(l.cur_call));
  go_on_with(l, *remaining);  // The ended call leaves the line, and the user agent ends it.
  return ACCEPT;
}

// The held party would not join (RFC 3261 section 14.1): it stays held, and the conversation goes
// on without it.
int on_local_conf_lne_not_acceptable(line& l) {
  LOG_CHECKPOINT();
  const call_ptr held = conference_partner(l);
  if (!l.cur_call || !held || !held->i_hold) return REFUSE;
  held->i_status = CALL_HELD;
  phone_disable_media(*held);
  phone_enable_media(*l.cur_call);
  go_on_with(l, *l.cur_call);
  return ACCEPT;
}

int on_local_conf_lne_refresh(line& l) {
  LOG_CHECKPOINT();
  if (conference_partner(l)) return REFUSE;
  if (l.cur_call) go_on_with(l, *l.cur_call);
  return ACCEPT;
}

}  // namespace fxsipd
