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

// Enough for the races of a transfer, in which a dialog ends just before an INVITE names it.
constexpr size_t MAX_ENDED_DIALOGS = 16;
constexpr size_t ENDED_DIALOG_TEXT_ROOM = 64;

// A tag of zero also names a missing one, as an RFC 2543 peer leaves it (RFC 3891 section 6.1).
bool tag_names(std::string_view named, std::string_view tag) {
  return named == tag || (named == "0" && tag.empty());
}

// All three parts have to be right: they are the only proof that the sender was told of the call.
bool replaces_names(const replaces_target& replaces, std::string_view call_id,
                    std::string_view local_tag, std::string_view remote_tag) {
  return replaces.call_id == call_id && tag_names(replaces.to_tag, local_tag) &&
         tag_names(replaces.from_tag, remote_tag);
}

bool line_search_replaces(const call& c, const replaces_target& replaces) {
  return c.dialog &&
         replaces_names(replaces, c.dialog->call_id, c.dialog->local_tag, c.dialog->remote_tag);
}

// The value of the one parameter of that name; none when there is none, or more than one.
std::optional<std::string> only_value(const sip_params& params, std::string_view name) {
  const auto named = [name](const sip_uri_param& param) { return iequals(param.name, name); };
  const auto found = std::find_if(params.begin(), params.end(), named);
  if (found == params.end() || found->value.empty() ||
      std::find_if(found + 1, params.end(), named) != params.end()) {
    return std::nullopt;
  }
  return found->value;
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

std::optional<replaces_target> replaces_parse(const sip_message& invite) {
  const sip_header* header = sip_message_header_get_byname(invite, "replaces");
  if (header == nullptr || sip_message_header_get_byname(invite, "replaces", header) != nullptr) {
    return std::nullopt;
  }
  const std::string_view value = header->value;
  const size_t params_start = sip_params_start(value);
  sip_params params;
  if (!sip_generic_param_parseall(params, value.substr(params_start))) return std::nullopt;
  auto to_tag = only_value(params, "to-tag");
  auto from_tag = only_value(params, "from-tag");
  replaces_target named{.call_id = std::string(trim(value.substr(0, params_start))),
                        .early_only = sip_uri_param_get_byname(params, "early-only") != nullptr};
  if (named.call_id.empty() || !to_tag || !from_tag) return std::nullopt;
  named.to_tag = std::move(*to_tag);
  named.from_tag = std::move(*from_tag);
  return named;
}

call* group_search_call_by_replaces(group& g, const replaces_target& replaces) {
  for (line& l : g.lines) {
    if (l.cur_call && line_search_replaces(*l.cur_call, replaces)) return l.cur_call.get();
    for (const call_ptr& queued : l.calls) {
      if (line_search_replaces(*queued, replaces)) return queued.get();
    }
  }
  return nullptr;
}

// The slots are made all at once, with room for the longest text we expect, and then written over
// in turn: blocks made as calls end would lie among those of later calls and keep pages of the heap
// from going back to the system. A slot not yet written names no dialog.
void phone_remember_ended_dialog(phone& p, const sip_dialog& dialog) {
  if (p.ended_dialogs.empty()) {
    p.ended_dialogs.resize(MAX_ENDED_DIALOGS);
    for (ended_dialog& slot : p.ended_dialogs) {
      for (std::string* text : {&slot.call_id, &slot.local_tag, &slot.remote_tag}) {
        text->reserve(ENDED_DIALOG_TEXT_ROOM);
      }
    }
  }
  ended_dialog& slot = p.ended_dialogs[p.next_ended_dialog];
  slot.call_id.assign(dialog.call_id);
  slot.local_tag.assign(dialog.local_tag);
  slot.remote_tag.assign(dialog.remote_tag);
  p.next_ended_dialog = (p.next_ended_dialog + 1) % MAX_ENDED_DIALOGS;
}

bool phone_dialog_has_ended(const phone& p, const replaces_target& replaces) {
  return std::any_of(p.ended_dialogs.begin(), p.ended_dialogs.end(), [&](const ended_dialog& d) {
    return !d.call_id.empty() && replaces_names(replaces, d.call_id, d.local_tag, d.remote_tag);
  });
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
