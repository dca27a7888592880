#include "line/line.h"

#include <algorithm>

#include "core/options.h"
#include "line/ccp.h"
#include "line/tables.h"
#include "line/timers.h"
#include "line/uitrans.h"
#include "ua/group.h"

namespace fxsipd {
namespace {

struct line_state_cmd {
  line_state state;
  std::string_view name;
};

constexpr line_state_cmd line_state_cmd_array[] = {
    {LS_START_IN_PROGRESS, "START-IN-PROGRESS"},
    {LS_REGISTRY_FAILED, "REGISTRY-FAIL"},
    {LS_IDLE, "IDLE"},
    {LS_IDLE_ERROR, "IDLE-ERROR"},
    {LS_DIAL, "DIAL"},
    {LS_DIAL_ERROR, "DIAL-ERROR"},
    {LS_DIALING, "DIALING"},
    {LS_REMOTE_BUSY, "REMOTE-BUSY"},
    {LS_REMOTE_RINGING, "REMOTE-RINGING"},
    {LS_REMOTE_IN_PROG, "REMOTE-IN-PROG"},
    {LS_CONNECTED, "CONNECTED"},
    {LS_CALL_END, "CALL-END"},
    {LS_RINGING, "RINGING"},
    {LS_RETRIEVING, "RETRIEVING"},
    {LS_HOLDING, "HOLDING"},
    {LS_HELD, "HELD"},
    {LS_CT_DIAL, "CT-DIAL"},
    {LS_CT_WAITING, "CT-WAITING"},
    {LS_CONF_WAITING, "CONF-WAITING"},
    {LS_LOCAL_RINGING, "CT-FAILED"},
    {LS_LOCAL_CONF, "LOCAL-CONF"},
    {LS_LOGOUT, "LOGOUT"},
};

std::string_view state_name(line_state state) {
  for (const line_state_cmd& row : line_state_cmd_array) {
    if (row.state == state) return row.name;
  }
  return "UNKNOWN";
}

bool is_idle(const line& l) {
  return l.i_state == LS_IDLE || l.i_state == LS_IDLE_IN_HELD;
}

}  // namespace

line::line(fxsipd::group& owner)
    : obj_header(obj_name, &owner),
      group(owner),
      i_state(gi_old_ui == UI_DIALECT_CCP && gi_omode == 2 ? LS_START_IN_PROGRESS : LS_IDLE_ERROR) {
}

int line_change_state(line& l, line_event event) {
  if (state_proc_event(line_state_handle(), event, l.i_state, l) != 0) return -1;
  line_cancel_stale_timers(l);
  // However the user left a transfer, the next call's hang-up must not complete it.
  if (is_idle(l) || l.i_state == LS_IDLE_ERROR) line_end_transfer(l);
  return 0;
}

void line_send_state(line& l) {
  if (gi_old_ui != UI_DIALECT_CCP) return;
  line_ui_cmd(l, build_state_message(state_name(l.i_state), std::exchange(l.detail, {})));
}

void line_end_transfer(line& l) {
  l.i_transfer = TRANSFER_NONE;
  l.s_transfer_target.reset();
}

call_ptr line_take_call(line& l, call& c) {
  call_ptr taken = c.shared_from_this();
  if (l.cur_call == taken) l.cur_call.reset();
  std::erase(l.calls, taken);
  return taken;
}

bool line_search_idle(const line& l) {
  return is_idle(l) || (l.i_state == LS_DIAL && gi_user_type == 2);
}

bool line_search_error_idle(const line& l) {
  return l.i_state == LS_IDLE || l.i_state == LS_IDLE_ERROR;
}

bool line_search_notin_dial(const line& l) {
  return l.i_state != LS_DIAL && l.i_state != LS_DIALING;
}

bool match_idle_line_by_id(const line& l, int id) {
  return l.i_id == id && is_idle(l);
}

line& line_search_min_pending(klist<line>& lines) {
  return *std::min_element(lines.begin(), lines.end(), [](const line& a, const line& b) {
    return a.calls.size() < b.calls.size();
  });
}

line* get_idle_line(klist<line>& lines) {
  return klist_search(lines, line_search_idle);
}

bool line_is_held(const line& l) {
  return l.i_state == LS_HELD || l.i_state == LS_HELD_ON_DIALING ||
         l.i_state == LS_HELD_ON_REMOTE_RINGING;
}

bool line_is_calling(const line& l) {
  return l.cur_call && (l.i_state == LS_DIALING || l.i_state == LS_REMOTE_RINGING ||
                        l.i_state == LS_REMOTE_IN_PROG || l.i_state == LS_CT_WAITING);
}

}  // namespace fxsipd
