// What the telephone is told: texts by dialect, the far party's names, call records and the queue.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "line/line.h"

namespace fxsipd {

// One step of a handler in each dialect. CCP mostly says things in the detail of the state report
// that follows every accepted event.
struct ui_texts {
  std::initializer_list<std::string_view> standard = {};
  std::initializer_list<std::string_view> old = {};
  std::initializer_list<std::string_view> ccp = {};
  std::string_view detail = {};  // Replaces the CCP detail, when given.
};
void show(line& l, const ui_texts& texts);

// A text from the network with blanks for its control characters, so that it cannot end a line of a
// UI text and begin another. Every name below has been through this.
std::string printable(std::string_view text);

// As the dialog has them.
std::string call_get_user_name(const call& c);
std::string call_get_display_name(const call& c);

// As the network asserts them, where it does. Without a dialog the user is the number dialled.
struct party {
  std::string user;
  std::string name;
};
party line_get_party(const line& l, const call* c);
std::string line_get_user_name(const line& l);
std::string line_get_display_name(const line& l);

// The number by which the line process knows the account ("mul-svr") or the number ("mul-num") of
// a call; -1 without those options.
int call_get_line_id(const call& c);
int get_line_id(const line& l);

// Tells which account or number the current call uses.
void report_used_alias_state(line& l, std::string_view word, std::string_view text);
void report_used(line& l);  // With "USED" and the far party.

// Call records.
struct call_record {
  call_direction direction;
  int line_id;
  party who;
  wall_time start = 0;  // Both 0 for a call that was never answered.
  int64_t duration = 0;
};
std::string build_cdr_1(const call_record& record);
void show_call_record(line& l, const std::optional<call_record>& record);

// The record of the current call, which was not answered.
call_record unanswered_record(const line& l, call_direction direction);

// The record of a conversation that ends now; nothing without a call.
std::optional<call_record> finished_record(const call_ptr& c);

// Seconds since the call was answered; 0 without one.
int64_t call_duration(const call* c);

// "callstate user,name,seconds", and the same as the lines of a CCP detail, the last without its
// end.
std::string callstate_text(const line& l);
std::string callstate_detail(const line& l);

// The queue. In CCP this adds to the detail, so it comes after whatever sets that.
void line_show_pending_call(line& l);

// The same in the two dialects that a handler usually shows it in.
void show_pending(line& l);

// "idle", and the queue.
void show_idle(line& l);

// The same with the record of the call that has just ended, if there was one.
void show_idle(line& l, const std::optional<call_record>& record);

}  // namespace fxsipd
