// One telephone port: the state of its telephone, its calls, and its connections to the line
// process and to the media gateway. Owned by its group for the life of the process.
//
// A call of the line is its current call or in its queue, never both.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/address.h"
#include "core/state_machine.h"
#include "line/line_state.h"
#include "ua/call.h"
#include "ua/session.h"

namespace fxsipd {

struct group;
struct line;
using line_op = state_op<line, line_state, line_event>;
using line_entry = state_entry<line, line_state, line_event>;
using line_handle = state_handle<line, line_state, line_event>;

// A waiting call is queued only while the queue is more than one short of this, and a flash that
// fills the queue to it goes straight on to the other call.
inline constexpr size_t gi_max_pending_call = 2;

enum transfer_step { TRANSFER_NONE, TRANSFER_PENDING, TRANSFER_CONF_SENT };

struct line : obj_header, ktimer_arg {
  static constexpr std::string_view obj_name = "line";
  explicit line(fxsipd::group& owner);

  fxsipd::group& group;
  int i_id = 0;  // From 1; the console line is 0.
  line_state i_state;
  bool i_t38 = false;  // Fax is allowed.

  call_ptr cur_call;
  std::deque<call_ptr> calls;  // Held and waiting; the front is taken first.
  klist<ct_session> ct_sessions;
  alias* cur_alias = nullptr;  // The account of the latest call.

  transfer_step i_transfer = TRANSFER_NONE;
  bool i_flash = false;   // A flash has held the call, or in mode 4 gone to the far end.
  int i_slot = 0;         // The account or number that the last flash named, from 1; 0 for none.
  int i_ring_type = 0;    // The cadence.
  int i_last_status = 0;  // Why the last call was refused.

  std::string s_input;  // The text that came with `lue_input`.
  std::string s_dial_digits;
  std::optional<std::string> s_transfer_target;  // As it was typed.
  std::optional<std::string> s_rpid;             // The caller's name for the next call.
  std::string detail;                            // CCP: goes out with the next state report.

  // The line process. Without an address the line is on the console.
  std::optional<std::string> s_ui_path;
  std::string s_ui_cli_path;
  unique_fd ui_fd;
  socket_address ui_peer;              // Empty when the socket is connected.
  std::deque<std::string> ui_backlog;  // Texts that wait for a slow reader.
  std::string console_input;           // The start of a command whose end has not been read.

  // The media gateway.
  std::string s_mg_path;
  unique_fd mg_fd;  // The event connection.
  std::unique_ptr<fxsipd::mgcli> mgcli;
  sip_rfc3264 rfc3264;  // The gateway's codecs.
};

inline group& group_of(line& l) {
  return l.group;
}

// Runs the event through the table in force: 0 when it was accepted, else -1.
int line_change_state(line& l, line_event event);

// CCP: reports the state with the collected detail.
void line_send_state(line& l);

// Forgets a transfer that the user had begun.
void line_end_transfer(line& l);

// Takes the call out of the line, be it current or queued, and hands it to the caller.
call_ptr line_take_call(line& l, call& c);

// The tests by which a line is chosen for an incoming call.
bool line_search_idle(const line& l);
bool line_search_error_idle(const line& l);
bool line_search_notin_dial(const line& l);
bool match_idle_line_by_id(const line& l, int id);
inline constexpr auto& line_search_default_and_idle = match_idle_line_by_id;
line& line_search_min_pending(klist<line>& lines);
line* get_idle_line(klist<line>& lines);

// The far end holds the current call.
bool line_is_held(const line& l);

// The current call is being placed and the user still waits for its answer.
bool line_is_calling(const line& l);

}  // namespace fxsipd
