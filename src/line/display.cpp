#include "line/display.h"

#include <algorithm>

#include "core/options.h"
#include "line/ccp.h"
#include "line/uitrans.h"
#include "ua/digest.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_NAME = 255;

std::string line_report(int id, std::string_view word, std::string_view text) {
  return concat({"LINE", std::to_string(id), " ", word, " ", text});
}

bool has_line_ids() {
  return gi_mul_svr != 0 || gi_mul_num != 0;
}

// The detail outlives an event that is refused, so it needs a bound.
void append_detail(line& l, std::string_view text) {
  if (gi_old_ui != UI_DIALECT_CCP) return;
  l.detail += text;
  l.detail.resize(std::min(l.detail.size(), CCP_MAX_MESSAGE));
}

void show_pending_call(const call& c, line& l) {
  if (!has_line_ids()) return;
  const std::string_view word = c.i_status == CALL_WAITING ? "INCOMING" : "PENDING";
  line_ui_cmd(l, line_report(call_get_line_id(c), word, call_get_user_name(c)));
}

}  // namespace

void show(line& l, const ui_texts& texts) {
  const auto& chosen = gi_old_ui == UI_DIALECT_CCP   ? texts.ccp
                       : gi_old_ui == UI_DIALECT_OLD ? texts.old
                                                     : texts.standard;
  for (const std::string_view text : chosen) line_ui_cmd(l, text);
  if (!texts.detail.empty()) {
    l.detail.clear();
    append_detail(l, texts.detail);
  }
}

std::string printable(std::string_view text) {
  std::string result(text);
  const auto is_control = [](unsigned char c) { return c < ' ' || c == 0x7f; };
  std::replace_if(result.begin(), result.end(), is_control, ' ');
  return result;
}

std::string call_get_user_name(const call& c) {
  return c.dialog ? printable(c.dialog->remote_uri.url.username) : "";
}

std::string call_get_display_name(const call& c) {
  return c.dialog ? printable(unq(c.dialog->remote_uri.displayname).substr(0, MAX_NAME)) : "";
}

party line_get_party(const line& l, const call* c) {
  if (c == nullptr || !c->dialog) return {printable(l.s_dial_digits), ""};
  const auto& asserted_user = c->s_pai_user ? c->s_pai_user : c->s_rpid_name;
  return {
      asserted_user ? printable(*asserted_user) : call_get_user_name(*c),
      c->s_pai_name ? printable(c->s_pai_name->substr(0, MAX_NAME)) : call_get_display_name(*c)};
}

std::string line_get_user_name(const line& l) {
  return line_get_party(l, l.cur_call.get()).user;
}

std::string line_get_display_name(const line& l) {
  return line_get_party(l, l.cur_call.get()).name;
}

int call_get_line_id(const call& c) {
  if (gi_mul_svr != 0) return c.alias.i_id - 1;
  return gi_mul_num != 0 ? c.contact.i_id + 1 : -1;
}

int get_line_id(const line& l) {
  if (l.cur_call) return call_get_line_id(*l.cur_call);
  return gi_mul_svr != 0 && l.cur_alias != nullptr ? l.cur_alias->i_id - 1 : -1;
}

void report_used_alias_state(line& l, std::string_view word, std::string_view text) {
  if (has_line_ids() && l.cur_call) line_ui_cmd(l, line_report(get_line_id(l), word, text));
}

void report_used(line& l) {
  report_used_alias_state(l, "USED", line_get_user_name(l));
}

std::string build_cdr_1(const call_record& record) {
  const std::string prefix = record.line_id == -1 ? "" : "#" + std::to_string(record.line_id);
  return concat({"CDR ", record.direction == CALL_IN ? "I " : "O ", prefix, record.who.user, " \"",
                 record.who.name, "\" ", std::to_string(record.start), " ",
                 std::to_string(record.duration)});
}

void show_call_record(line& l, const std::optional<call_record>& record) {
  if (!record) return;
  show(l, {.standard = {build_cdr_1(*record)},
           .ccp = {build_cdr(record->direction == CALL_IN ? "IN" : "OUT", record->who.user,
                             record->who.name, record->start, record->duration)}});
}

call_record unanswered_record(const line& l, call_direction direction) {
  return {direction, get_line_id(l), line_get_party(l, l.cur_call.get())};
}

std::optional<call_record> finished_record(const call_ptr& c) {
  if (!c) return std::nullopt;
  c->end_time = clock_wall();
  return call_record{c->direction, call_get_line_id(*c), line_get_party(line_of(*c), c.get()),
                     c->start_time, call_duration(c.get())};
}

int64_t call_duration(const call* c) {
  // A registrar's Date may have put the clock back since.
  return c != nullptr && c->start_time != 0 ? std::max<int64_t>(clock_wall() - c->start_time, 0)
                                            : 0;
}

std::string callstate_text(const line& l) {
  const party who = line_get_party(l, l.cur_call.get());
  return concat({"callstate ", who.user, ",", who.name, ",",
                 std::to_string(call_duration(l.cur_call.get()))});
}

std::string callstate_detail(const line& l) {
  const party who = line_get_party(l, l.cur_call.get());
  return concat({"number: ", who.user, "\nname: ", who.name,
                 "\nduration: ", std::to_string(call_duration(l.cur_call.get()))});
}

void line_show_pending_call(line& l) {
  if (l.calls.empty()) {
    show(l, {.standard = {"SCRI", "LED:OFF"}});
    append_detail(l, "pending: \n");
    if (has_line_ids()) line_ui_cmd(l, "LINEX NOPEND");
  } else if (gi_pending_lbc != 0) {
    line_ui_cmd(l, "LINEX NOPEND");
    for (const call_ptr& queued : l.calls) show_pending_call(*queued, l);
  } else {
    const std::string user = call_get_user_name(*l.calls.front());
    show(l, {.standard = {concat({"SCRI ", user, " pending"}), "LED:ON"}});
    append_detail(l, concat({"pending: ", user, "\n"}));
  }
}

void show_pending(line& l) {
  if (gi_old_ui != UI_DIALECT_OLD) line_show_pending_call(l);
}

void show_idle(line& l) {
  show(l, {.standard = {"idle"}});
  show_pending(l);
}

void show_idle(line& l, const std::optional<call_record>& record) {
  if (gi_old_ui == UI_DIALECT_CCP) show_call_record(l, record);
  show_idle(l);
  if (gi_old_ui != UI_DIALECT_CCP) show_call_record(l, record);
}

}  // namespace fxsipd
