#include "ua/group.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "line/mgtrans.h"
#include "line/uitrans.h"
#include "ua/mwi.h"
#include "ua/phone.h"
#include "ua/registration.h"

namespace fxsipd {
namespace {

constexpr milliseconds FIRST_OPTIONS_DELAY = 1s;

// Accounts 0 and 1 have no dialling prefix of their own: "#1" is account 2.
constexpr int FIRST_PREFIXED_ALIAS = 2;

bool is_registered(const alias& account) {
  return account.i_state == ALIAS_REGISTERED;
}

// The to-tag is ours, as in a request that we receive. All three parts have to be right: they are
// the only proof that the sender was told of the call.
bool line_search_replaces(const call& c, std::string_view replaces) {
  const size_t semicolon = replaces.find(';');
  sip_params params;
  return c.dialog && semicolon != std::string_view::npos &&
         trim(replaces.substr(0, semicolon)) == c.dialog->call_id &&
         sip_generic_param_parseall(params, replaces.substr(semicolon)) &&
         sip_uri_param_value(params, "to-tag") == c.dialog->local_tag &&
         sip_uri_param_value(params, "from-tag") == c.dialog->remote_tag;
}

bool alias_id_cmp(const alias& account, int id) {
  LOG_FMT("lpst_alias->i_id=%d li_id=%d", account.i_id, id);
  return account.i_id == id;
}

}  // namespace

group::group(fxsipd::phone& owner) : obj_header(obj_name, &owner), phone(owner) {}

alias* group_search_by_alias(group& g, std::string_view digits) {
  return klist_search(g.aliases, [&](alias& account) {
    return alias_search_by_dial_digits(account, digits) != nullptr;
  });
}

alias* group_get_alias_by_id(group& g, int id) {
  return klist_search(g.aliases, [&](const alias& account) { return alias_id_cmp(account, id); });
}

alias* get_alias_by_id(group& g, int index) {
  return group_get_alias_by_id(g, index + FIRST_PREFIXED_ALIAS);
}

alias* get_registered_alias(group& g) {
  alias* account = klist_search(g.aliases, is_registered);
  return account == nullptr && gi_p2p == P2P_ACTIVE ? &group_first_alias(g) : account;
}

int alias_registered_count(const group& g) {
  return static_cast<int>(std::count_if(g.aliases.begin(), g.aliases.end(), is_registered));
}

call* group_search_call_by_replaces(group& g, std::string_view replaces) {
  for (line& l : g.lines) {
    if (l.cur_call && line_search_replaces(*l.cur_call, replaces)) return l.cur_call.get();
    for (const call_ptr& queued : l.calls) {
      if (line_search_replaces(*queued, replaces)) return queued.get();
    }
  }
  return nullptr;
}

void group_change_state(group& g, line_event event) {
  for (line& l : g.lines) line_change_state(l, event);
}

void group_ui_cmd(group& g, std::string_view text) {
  for (line& l : g.lines) line_ui_cmd(l, text);
}

void group_connect_ui(group& g) {
  LOG_CHECKPOINT();
  for (line& l : g.lines) line_connect_ui(l);
}

void group_connect_mg(group& g) {
  LOG_CHECKPOINT();
  for (line& l : g.lines) line_connect_mg(l);
}

void group_register(group& g) {
  LOG_CHECKPOINT();
  if (gi_p2p == P2P_ACTIVE) return;
  if (gi_mul_svr != 0) {
    for (alias& account : g.aliases) alias_register(account);
    return;
  }
  alias& account = group_first_alias(g);
  alias_register_now(account);
  if (gi_reg_mode != 0) ktimer_set(timers_of(g), FIRST_OPTIONS_DELAY, alias_options_timer, account);
}

void group_subscriber(group& g) {
  LOG_CHECKPOINT();
  for (alias& account : g.aliases) alias_subscriber(account);
}

}  // namespace fxsipd
