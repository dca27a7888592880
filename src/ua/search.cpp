#include "ua/search.h"

#include "core/log.h"

namespace fxsipd {
namespace {

template <class Match>
call* search_line(line& l, Match match) {
  const auto is = [&](const call_ptr& c) { return c && match(*c); };
  if (is(l.cur_call)) return l.cur_call.get();
  for (const call_ptr& queued : l.calls) {
    if (is(queued)) return queued.get();
  }
  for (const ct_session& session : l.ct_sessions) {
    if (is(session.first_call)) return session.first_call.get();
    if (is(session.second_call)) return session.second_call.get();
  }
  return nullptr;
}

template <class Match>
call* search_live_calls(phone& p, Match match) {
  for (group& g : p.groups) {
    for (line& l : g.lines) {
      if (call* found = search_line(l, match)) return found;
    }
  }
  return nullptr;
}

}  // namespace

alias* phone_search_alias_by_dial_digits(phone& p, std::string_view digits) {
  for (group& g : p.groups) {
    if (alias* account = group_search_by_alias(g, digits)) return account;
  }
  return nullptr;
}

call* phone_search_call_by_dialog_uas(phone& p, const sip_message& request) {
  return search_live_calls(
      p, [&](const call& c) { return c.dialog && sip_dialog_match_as_uas(*c.dialog, request); });
}

call* phone_search_call_by_cancel(phone& p, const sip_message& cancel) {
  return search_live_calls(p, [&](const call& c) {
    return c.dialog && sip_dialog_match_cancel_as_uas(*c.dialog, cancel);
  });
}

dialog_request phone_search_call_in_dialog(phone& p, const sip_message& request) {
  call* c = phone_search_call_by_dialog_uas(p, request);
  if (c == nullptr) return {.refusal = 481};
  if (!sip_dialog_update_cseq_as_uas(*c->dialog, request)) {
    LOG_MSG("request out of order!");
    return {.refusal = 500};
  }
  return {.c = c};
}

ct_session* phone_search_ct_session_by_call(call& c, ct_role role) {
  return klist_search(line_of(c).ct_sessions, [&](const ct_session& session) {
    return session.i_role == role && session.i_state != ct_finished &&
           (session.first_call.get() == &c || session.second_call.get() == &c);
  });
}

}  // namespace fxsipd
