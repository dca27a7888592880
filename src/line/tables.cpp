// A service mode is written as its differences from the default table, which follows them: the
// first row for an event wins, and a state that a mode says nothing of has its default rows.
#include "line/tables.h"

#include <algorithm>
#include <array>

#include "core/options.h"
#include "line/default_table.h"
#include "line/steps.h"

namespace fxsipd {
namespace {

// Hides a row of the default table: the mode ignores the event.
int not_listed(line& /*l*/) {
  return REFUSE;
}

template <size_t N>
constexpr auto before_default(const line_entry (&differences)[N]) {
  std::array<line_entry, N + std::size(default_line_state_entry)> all{};
  const auto rest = std::copy_n(differences, N, all.begin());
  std::copy(std::begin(default_line_state_entry), std::end(default_line_state_entry), rest);
  return all;
}

// clang-format off

// Mode 1. A transfer is blind, and is made as soon as its target is dialled.

constexpr line_op mode1_ct_dial_state_op_array[] = {
    {lue_input, on_mode1_ct_dial_lue_input, LS_IDLE},
};

constexpr auto mode1_line_state_entry = before_default({
    {LS_CT_DIAL, mode1_ct_dial_state_op_array},
});

// Mode 2. States for start-up and a failed registration; a blind transfer by hanging up after
// dialling; an attended transfer and a conference at the server on command.

constexpr line_op start_in_progress_state_op_array[] = {
    {lue_hook_on,       on_idle_error_lue_hook_on, LS_START_IN_PROGRESS},
    {lne_connect,       on_idle_error_lne_connect, LS_IDLE},
    {lne_call_in,       on_idle_lne_call_in,       LS_RINGING},
    {lne_disconnect,    on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {lne_auth,          on_idle_error_lne_auth,    LS_REGISTRY_FAILED},
    {lne_reauth,        on_idle_error_lne_reauth,  LS_REGISTRY_FAILED},
    {lne_errid,         on_idle_error_lne_errid,   LS_REGISTRY_FAILED},
    {lne_registry_fail, on_registry_fail,          LS_REGISTRY_FAILED},
    {lue_hw_fail,       on_hw_fail,                LS_HW_FAIL},
};

constexpr line_op mode2_idle_state_op_array[] = {
    {lne_connect,  not_listed, LS_IDLE},
    {lue_retrieve, not_listed, LS_IDLE},
    {lue_hw_fail,  not_listed, LS_IDLE},
};

constexpr line_op mode2_dial_state_op_array[] = {
    {lue_input,   on_mode2_dial_lue_input, LS_DIALING},
    {lne_call_in, not_listed,              LS_DIAL},
};

constexpr line_op mode2_dialing_state_op_array[] = {
    {lue_hook_off,      on_mode2_dialing_lue_hook_off,   LS_IDLE},
    {lne_ct_wt_timeout, on_ct_waiting_lne_ct_wt_timeout, LS_DIALING},
    {lne_held,          not_listed,                      LS_DIALING},
};

constexpr line_op mode2_connected_state_op_array[] = {
    {lue_transfer,            on_mode2_connected_lue_transfer, LS_IDLE},
    {lue_local_conf,          on_mode2_connected_lue_conf,     LS_CONNECTED},
    {lne_retrieve_fail,       not_listed,                      LS_CONNECTED},
    {lne_local_timeout,       not_listed,                      LS_CONNECTED},
    {lue_t38,                 not_listed,                      LS_CONNECTED},
    {lne_reinvite_fail,       not_listed,                      LS_CONNECTED},
    {dispatching_keep_hold,   not_listed,                      LS_CONNECTED},
    {dispatching_keep_reject, not_listed,                      LS_CONNECTED},
    {dispatching_keep_wait,   not_listed,                      LS_CONNECTED},
    {dispatching_drop_answer, not_listed,                      LS_CONNECTED},
    {dispatching_hold_answer, not_listed,                      LS_CONNECTED},
};

constexpr line_op mode2_conf_waiting_state_op_array[] = {
    {lne_success, on_mode2_conf_waiting_lne_success, LS_CONNECTED},
    {lne_fail,    on_mode2_conf_waiting_lne_fail,    LS_CONNECTED},
};

constexpr auto mode2_line_state_entry = before_default({
    {LS_START_IN_PROGRESS, start_in_progress_state_op_array},
    {LS_IDLE,              mode2_idle_state_op_array},
    {LS_DIAL,              mode2_dial_state_op_array},
    {LS_DIALING,           mode2_dialing_state_op_array},
    {LS_CONNECTED,         mode2_connected_state_op_array},
    {LS_CONF_WAITING,      mode2_conf_waiting_state_op_array},
});

// Mode 3. ":transfer" both starts and completes a transfer.

constexpr line_op mode3_connected_state_op_array[] = {
    {lue_transfer,            on_mode3_connected_lue_transfer, LS_IDLE},
    {lue_transfer_ex,         on_connected_lue_transfer,       LS_CT_DIAL},
    {lne_retrieve_fail,       not_listed,                      LS_CONNECTED},
    {lne_local_timeout,       not_listed,                      LS_CONNECTED},
    {lue_t38,                 not_listed,                      LS_CONNECTED},
    {lne_reinvite_fail,       not_listed,                      LS_CONNECTED},
    {dispatching_keep_hold,   not_listed,                      LS_CONNECTED},
    {dispatching_keep_reject, not_listed,                      LS_CONNECTED},
    {dispatching_keep_wait,   not_listed,                      LS_CONNECTED},
    {dispatching_drop_answer, not_listed,                      LS_CONNECTED},
    {dispatching_hold_answer, not_listed,                      LS_CONNECTED},
};

constexpr auto mode3_line_state_entry = before_default({
    {LS_CONNECTED, mode3_connected_state_op_array},
});

// Mode 4. The switch runs the services: it is sent the flash, and its next call is answered at once.

constexpr line_op mode4_idle_in_held_state_op_array[] = {
    {lue_hook_on,    on_idle_lue_hook_on,               LS_DIAL},
    {lne_disconnect, on_idle_lne_disconnect,            LS_IDLE_ERROR},
    {lne_call_in,    mode4_on_idle_in_held_lne_call_in, LS_CONNECTED},
    {lne_local_ring, on_idle_lne_local_ring,            LS_LOCAL_RINGING},
    {lne_connect,    on_idle_error_lne_connect,         LS_IDLE},
    {lue_logout,     on_idle_lue_logout,                LS_LOGOUT},
    {lne_retrieve,   on_idle_lne_retrieve,              LS_RETRIEVING},
};

constexpr line_op mode4_refer_state_op_array[] = {
    {lue_hook_off,    on_dial_lue_hook_off,       LS_IDLE},
    {lue_input,       on_mode4_refer_lue_input,   LS_REFER},
    {lne_disconnect,  on_dial_lne_disconnect,     LS_DIAL_ERROR},
    {lne_remote_busy, on_dialing_lne_remote_busy, LS_REMOTE_BUSY},
    {lne_call_end,    on_connected_lne_call_end,  LS_CALL_END},
};

constexpr line_op mode4_connected_state_op_array[] = {
    {lue_hook_flash,          on_mode4_connected_lue_hook_flash, LS_CONNECTED},
    {lne_retrieve,            mode4_on_connected_lne_retrieve,   LS_IDLE_IN_HELD},
    {lne_retrieve_fail,       not_listed,                        LS_CONNECTED},
    {lue_retrieve,            not_listed,                        LS_CONNECTED},
    {lue_transfer,            not_listed,                        LS_CONNECTED},
    {lue_local_conf,          not_listed,                        LS_CONNECTED},
    {lne_local_timeout,       not_listed,                        LS_CONNECTED},
    {lue_t38,                 not_listed,                        LS_CONNECTED},
    {lne_reinvite_fail,       not_listed,                        LS_CONNECTED},
    {dispatching_keep_hold,   not_listed,                        LS_CONNECTED},
    {dispatching_keep_reject, not_listed,                        LS_CONNECTED},
    {dispatching_keep_wait,   not_listed,                        LS_CONNECTED},
    {dispatching_drop_answer, not_listed,                        LS_CONNECTED},
    {dispatching_hold_answer, not_listed,                        LS_CONNECTED},
};

constexpr auto mode4_line_state_entry = before_default({
    {LS_IDLE_IN_HELD, mode4_idle_in_held_state_op_array},
    {LS_REFER,        mode4_refer_state_op_array},
    {LS_CONNECTED,    mode4_connected_state_op_array},
});

// Mode 5. The consultation is placed at once; a hold that the far end refuses is undone.

constexpr line_op mode5_dial_state_op_array[] = {
    {lue_input,          mode5_on_dial_lue_input, LS_DIALING},
    {lne_not_acceptable, lne_invite_fail,         LS_CONNECTED},
    {lue_retrieve,       not_listed,              LS_DIAL},
    {lne_call_in,        not_listed,              LS_DIAL},
};

constexpr line_op mode5_dialing_state_op_array[] = {
    {lue_blind_transfer, mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
    {lne_held,           not_listed,                       LS_DIALING},
};

constexpr line_op mode5_remote_ringing_state_op_array[] = {
    {lue_blind_transfer,   mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
    {lne_caller_drop_call, not_listed,                       LS_REMOTE_RINGING},
    {lne_remote_in_prog,   not_listed,                       LS_REMOTE_RINGING},
    {lne_held,             not_listed,                       LS_REMOTE_RINGING},
};

constexpr line_op mode5_remote_in_prog_state_op_array[] = {
    {lue_blind_transfer,   mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
    {lne_caller_drop_call, not_listed,                       LS_REMOTE_IN_PROG},
    {lue_input,            not_listed,                       LS_REMOTE_IN_PROG},
};

constexpr line_op mode5_connected_state_op_array[] = {
    {lue_hold,                mode5_on_connected_lue_hold,       LS_HOLDING},
    {lue_hook_flash,          mode5_on_connected_lue_hook_flash, LS_DIAL},
    {lne_remote_busy,         on_dialing_lne_remote_busy,        LS_REMOTE_BUSY},
    {lne_retrieve_fail,       not_listed,                        LS_CONNECTED},
    {lue_retrieve,            not_listed,                        LS_CONNECTED},
    {lue_t38,                 not_listed,                        LS_CONNECTED},
    {lne_reinvite_fail,       not_listed,                        LS_CONNECTED},
    {dispatching_keep_hold,   not_listed,                        LS_CONNECTED},
    {dispatching_keep_reject, not_listed,                        LS_CONNECTED},
    {dispatching_keep_wait,   not_listed,                        LS_CONNECTED},
    {dispatching_drop_answer, not_listed,                        LS_CONNECTED},
    {dispatching_hold_answer, not_listed,                        LS_CONNECTED},
};

constexpr line_op mode5_holding_state_op_array[] = {
    {lne_retrieve,       mode5_on_holding_lne_retrieve, LS_CONNECTED},
    {lne_refresh,        mode5_on_holding_lne_refresh,  LS_CALL_END},
    {lne_not_acceptable, lne_invite_fail,               LS_CONNECTED},
    {lne_remote_busy,    on_dialing_lne_remote_busy,    LS_REMOTE_BUSY},
    {lue_input,          not_listed,                    LS_HOLDING},
};

constexpr line_op mode5_ct_dial_state_op_array[] = {
    {lue_input, mode5_on_ct_dial_lue_input, LS_CT_WAITING},
};

constexpr line_op mode5_ct_waiting_state_op_array[] = {
    {lue_hook_off,       mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {lue_blind_transfer, mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {lue_hold,           mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {lne_remote_ringing, on_dialing_lne_remote_ringing,       LS_CT_WAITING},
    {lne_remote_answer,  on_remote_ringing_lne_remote_answer, LS_CONNECTED},
    {lne_remote_busy,    on_remote_ringing_lne_remote_busy,   LS_REMOTE_BUSY},
    {lne_ct_wt_timeout,  not_listed,                          LS_CT_WAITING},
};

constexpr auto mode5_line_state_entry = before_default({
    {LS_DIAL,           mode5_dial_state_op_array},
    {LS_DIALING,        mode5_dialing_state_op_array},
    {LS_REMOTE_RINGING, mode5_remote_ringing_state_op_array},
    {LS_REMOTE_IN_PROG, mode5_remote_in_prog_state_op_array},
    {LS_CONNECTED,      mode5_connected_state_op_array},
    {LS_HOLDING,        mode5_holding_state_op_array},
    {LS_CT_DIAL,        mode5_ct_dial_state_op_array},
    {LS_CT_WAITING,     mode5_ct_waiting_state_op_array},
});

// clang-format on

constexpr line_handle default_line_state_handle{default_line_state_entry, line_send_state};
constexpr line_handle mode1_line_state_handle{mode1_line_state_entry, line_send_state};
constexpr line_handle mode2_line_state_handle{mode2_line_state_entry, line_send_state};
constexpr line_handle mode3_line_state_handle{mode3_line_state_entry, line_send_state};
constexpr line_handle mode4_line_state_handle{mode4_line_state_entry, line_send_state};
constexpr line_handle mode5_line_state_handle{mode5_line_state_entry, line_send_state};

// By the number of the mode.
constexpr std::array handles = {&default_line_state_handle, &mode1_line_state_handle,
                                &mode2_line_state_handle,   &mode3_line_state_handle,
                                &mode4_line_state_handle,   &mode5_line_state_handle};

constexpr bool has_rows(const line_handle* handle, line_state state) {
  return std::any_of(handle->entry.begin(), handle->entry.end(),
                     [&](const line_entry& entry) { return entry.state == state; });
}

// A line in a state without rows would ignore every event until the daemon is restarted. So the
// state that a line starts in, and every state that a row leads to, has rows in every set.
constexpr bool has_no_dead_end(const line_handle* handle) {
  if (!has_rows(handle, LS_IDLE_ERROR)) return false;
  for (const line_entry& entry : handle->entry) {
    for (const line_op& op : entry.ops) {
      if (!has_rows(handle, op.next)) return false;
    }
  }
  return true;
}
static_assert(std::all_of(handles.begin(), handles.end(), has_no_dead_end));
static_assert(has_rows(&mode2_line_state_handle, LS_START_IN_PROGRESS));

}  // namespace

const line_handle& line_state_handle() {
  const bool known = gi_omode >= 0 && gi_omode < std::ssize(handles);
  return *handles[known ? static_cast<size_t>(gi_omode) : 0];
}

}  // namespace fxsipd
