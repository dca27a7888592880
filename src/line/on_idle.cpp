// The line without a call: idle, at dial tone, unregistered or logged out.
#include "core/log.h"
#include "core/options.h"
#include "line/handlers.h"
#include "line/steps.h"
#include "line/uitrans.h"
#include "ua/group.h"
#include "ua/registration.h"

namespace fxsipd {

// Accepts the event without touching the line, its calls or the display.
int only_log(line& /*l*/) {
  LOG_CHECKPOINT();
  return ACCEPT;
}

// In these handlers hook_on is the lifted handset, hence the dial tone, and hook_off the one that
// is put down.
int on_idle_lue_hook_on(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"dial", "dl"}, .old = {"dl"}});
  return ACCEPT;
}

int on_idle_lne_disconnect(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"RSIP"}, .old = {"FAIL"}});
  return ACCEPT;
}

int on_idle_lne_refresh(line& l) {
  LOG_CHECKPOINT();
  line_show_pending_call(l);
  return ACCEPT;
}

int on_idle_lue_logout(line& l) {
  LOG_CHECKPOINT();
  // Logging out concerns the whole group: the loop goes over all its accounts, not just the line's
  // current one. on_logout_lue_login registers the same set again.
  for (alias& account : group_of(l).aliases) alias_unregister(account);
  return ACCEPT;
}

int on_logout_lue_login(line& l) {
  LOG_CHECKPOINT();
  for (alias& account : group_of(l).aliases) alias_register(account);
  line_ui_cmd(l, "login");
  return ACCEPT;
}

// With gi_p2p set, a line that has no registration still gets dial tone. Otherwise lifting the
// handset gives busy tone and the reason.
int on_idle_error_lue_hook_on(line& l) {
  if (gi_p2p != 0) return on_idle_lue_hook_on(l);
  LOG_CHECKPOINT();
  show(l, {.standard = {"idle", "bz"}, .old = {"hu"}, .detail = "reason: NOT LOGIN\n"});
  return ACCEPT;
}

int on_idle_error_lne_connect(line& l) {
  LOG_CHECKPOINT();
  // The first registered account of the group supplies the number: an i_id of 3 gives "SVRD3".
  // When none is registered, the text is a plain "SVRD".
  const alias* account = klist_search(group_of(l).aliases,
                                      [](const alias& a) { return a.i_state == ALIAS_REGISTERED; });
  const std::string id = account != nullptr ? std::to_string(account->i_id) : "";
  show(l, {.standard = {"SVRD" + id}, .old = {"LOGIN"}});
  return ACCEPT;
}

int on_idle_error_lne_auth(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"AUTH"}});
  return ACCEPT;
}

int on_idle_error_lne_reauth(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"REAUTH"}});
  return ACCEPT;
}

int on_idle_error_lne_errid(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"ERRID"}});
  return ACCEPT;
}

int on_dial_lue_hook_off(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"ss"}});
  show_idle(l);
  // Reset here so that the value does not outlast this stay at dial tone.
  l.s_rpid.reset();
  return ACCEPT;
}

int on_dial_lue_input(line& l) {
  LOG_CHECKPOINT();
  take_dial_digits(l);
  // Has to follow take_dial_digits, since it calls what that left in s_dial_digits. On failure it
  // has already shown the error and busy tone, so nothing more is shown here.
  if (!place_dialled_call(l)) return REFUSE;
  show_connecting(l);
  // Starts "wt" at once instead of waiting for the far end to ring. on_dialing_lne_remote_in_prog
  // tests the same option and then leaves early media alone.
  if (gi_virtual_rb_tone != 0) show(l, {.standard = {"wt"}});
  return ACCEPT;
}

int on_dial_lne_disconnect(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"RSIP", "idle", "bz"}, .old = {"FAIL"}, .detail = "reason: NOT LOGIN\n"});
  return ACCEPT;
}

int on_dial_error_lne_connect(line& l) {
  LOG_CHECKPOINT();
  show(l, {.standard = {"SVRD", "dial", "dl"}, .old = {"LOGIN"}});
  return ACCEPT;
}

}  // namespace fxsipd
