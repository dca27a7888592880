// A set of lines and the accounts they share: a call for any of its numbers may ring any of its
// lines. It owns both, and a configured group has at least one of each.
#pragma once

#include <optional>
#include <string>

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

// A dialog as a Replaces header names it (RFC 3891 section 6.1): the to-tag is ours and the
// from-tag theirs, as in a request that we receive.
struct replaces_target {
  std::string call_id;
  std::string to_tag;
  std::string from_tag;
  bool early_only = false;  // Only a call that nobody has answered yet may be replaced.
};

// The INVITE's Replaces header; none when it is malformed: more than one header, no Call-ID, or
// not exactly one of each tag.
std::optional<replaces_target> replaces_parse(const sip_message& invite);

// The call of one of the group's lines whose dialog the header names (RFC 3891 section 3).
call* group_search_call_by_replaces(group& g, const replaces_target& replaces);

// The latest dialogs to end, so that a Replaces that names one is declined rather than not found
// (RFC 3891 section 3). Oldest first, and only a few.
struct ended_dialog {
  std::string call_id;
  std::string local_tag;
  std::string remote_tag;
};
void phone_remember_ended_dialog(phone& p, const sip_dialog& dialog);
bool phone_dialog_has_ended(const phone& p, const replaces_target& replaces);

// For every line of the group.
void group_change_state(group& g, line_event event);
void group_ui_cmd(group& g, std::string_view text);
void group_connect_ui(group& g);
void group_connect_mg(group& g);

void group_register(group& g);
void group_subscriber(group& g);

}  // namespace fxsipd
