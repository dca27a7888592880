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

// Whether the call's INVITE, re-INVITE, REFER or BYE is this transaction.
bool call_search_trans_cmp(const call& c, sip_transaction_ref call::*field,
                           const sip_transaction& transaction) {
  if (!sip_transaction_is(c.*field, transaction)) return false;
  LOG_FMT("match a call %p to %p", static_cast<const void*>(&c),
          static_cast<const void*>(&transaction));
  return true;
}

bool contact_transaction_cmp(const contact& number, const sip_transaction& transaction) {
  LOG_FMT("id=%d reg_trans=%p trans=%p", number.i_id,
          static_cast<const void*>(number.reg_trans.lock().get()),
          static_cast<const void*>(&transaction));
  return sip_transaction_is(number.reg_trans, transaction);
}

// The ended calls come first.
template <class Match>
call* search_all_calls(phone& p, Match match) {
  for (const call_ptr& ended : p.ended_calls) {
    if (match(*ended)) return ended.get();
  }
  return search_live_calls(p, match);
}

call* search_by_transaction(phone& p, sip_transaction_ref call::*field,
                            const sip_transaction& transaction) {
  return search_all_calls(
      p, [&](const call& c) { return call_search_trans_cmp(c, field, transaction); });
}

}  // namespace

alias* phone_search_alias_by_dial_digits(phone& p, std::string_view digits) {
  for (group& g : p.groups) {
    if (alias* account = group_search_by_alias(g, digits)) return account;
  }
  return nullptr;
}

contact* phone_search_contact_by_transaction(phone& p, const sip_transaction& transaction) {
  const auto is_its = [&](const contact& number) {
    return contact_transaction_cmp(number, transaction);
  };
  for (group& g : p.groups) {
    for (alias& account : g.aliases) {
      if (contact* number = klist_search(account.contacts, is_its)) return number;
    }
  }
  LOG_MSG("alias not found!");
  return nullptr;
}

alias* phone_search_alias_by_sub_trans(phone& p, const sip_transaction& transaction) {
  const auto alias_subtrans_cmp = [&](const alias& account) {
    return sip_transaction_is(account.sub_trans, transaction);
  };
  for (group& g : p.groups) {
    if (alias* account = klist_search(g.aliases, alias_subtrans_cmp)) return account;
  }
  LOG_MSG("alias not found!");
  return nullptr;
}

call* phone_search_call_by_inv_trans(phone& p, const sip_transaction& transaction) {
  return search_by_transaction(p, &call::inv_trans, transaction);
}

call* phone_search_call_by_reinv_trans(phone& p, const sip_transaction& transaction) {
  return search_by_transaction(p, &call::reinv_trans, transaction);
}

call* phone_search_call_by_refer_trans(phone& p, const sip_transaction& transaction) {
  return search_by_transaction(p, &call::refer_trans, transaction);
}

call* phone_search_call_by_bye_trans(phone& p, const sip_transaction& transaction) {
  return search_by_transaction(p, &call::bye_trans, transaction);
}

call* phone_search_call_by_dialog_uas(phone& p, const sip_message& request) {
  return search_live_calls(
      p, [&](const call& c) { return c.dialog && sip_dialog_match_as_uas(*c.dialog, request); });
}

call* phone_search_call_by_fork(phone& p, const sip_message& response) {
  if (!response.call_id) return nullptr;
  const std::string call_id = sip_call_id_to_str(*response.call_id);
  return search_all_calls(p, [&](const call& c) {
    const auto& dialog = c.dialog;
    return dialog && dialog->type == DIALOG_CALLER && dialog->call_id == call_id &&
           dialog->local_tag == sip_message_from_tag(response) &&
           dialog->remote_tag != sip_message_to_tag(response);
  });
}

ct_session* phone_search_ct_session_by_call(call& c, ct_role role) {
  return klist_search(line_of(c).ct_sessions, [&](const ct_session& session) {
    return session.i_role == role && session.i_state != ct_finished &&
           (session.first_call.get() == &c || session.second_call.get() == &c);
  });
}

}  // namespace fxsipd
