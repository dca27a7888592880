// A set of lines and the accounts they share: a call for any of its numbers may ring any of its
// lines. It owns both, and a configured group has at least one of each.
#pragma once

#include "core/ksock.h"
#include "line/line.h"
#include "ua/alias.h"

namespace fxsipd {

struct phone;

struct group : obj_header {
  static constexpr std::string_view obj_name = "group";
  explicit group(fxsipd::phone& owner);

  fxsipd::phone& phone;
  klist<alias> aliases;  // The first is the main account.
  klist<line> lines;
};

inline alias& group_first_alias(group& g) {
  return *g.aliases.begin();
}
inline line& group_first_line(group& g) {
  return *g.lines.begin();
}

// Each gives the first match, or null.
alias* group_search_by_alias(group& g, std::string_view digits);
alias* group_get_alias_by_id(group& g, int id);
alias* get_alias_by_id(group& g, int index);  // Index 0 is what the user dials as "#1".
alias* get_registered_alias(group& g);        // Without a server, the main account.
int alias_registered_count(const group& g);

// The call whose Call-ID and tags a Replaces header names (RFC 3891 section 3).
call* group_search_call_by_replaces(group& g, std::string_view replaces);

// For every line of the group.
void group_change_state(group& g, line_event event);
void group_ui_cmd(group& g, std::string_view text);
void group_connect_ui(group& g);
void group_connect_mg(group& g);

void group_register(group& g);
void group_subscriber(group& g);

}  // namespace fxsipd
