// The handlers that the tables name, by the file that has them. A handler runs while the line still
// shows the old state, and returns ACCEPT to go on to its row's next state or REFUSE to stay. Where
// several names mean one behaviour there is one body, and a row names it. A second name stays only
// for a handler that is a step of the telephone in its own right; where the body alone does not
// show what sets that step apart, the comment beside the name does.
#pragma once

#include "line/line.h"

namespace fxsipd {

using line_handler = int(line&);

// on_idle.cpp: no call.

line_handler only_log;
line_handler on_idle_lue_hook_on;
line_handler on_idle_lne_disconnect;
line_handler on_idle_lne_refresh;
line_handler on_idle_lue_logout;
line_handler on_logout_lue_login;
line_handler on_idle_error_lue_hook_on;
line_handler on_idle_error_lne_connect;
line_handler on_idle_error_lne_auth;
line_handler on_idle_error_lne_reauth;
line_handler on_idle_error_lne_errid;
line_handler on_dial_lue_hook_off;
line_handler on_dial_lue_input;
line_handler on_dial_lne_disconnect;
line_handler on_dial_error_lne_connect;
inline constexpr auto& on_registry_fail = only_log;
// Both ways: for `lue_hw_fail` into LS_HW_FAIL, and for `lue_hw_ok`, the hardware back, out of it.
inline constexpr auto& on_hw_fail = only_log;
inline constexpr auto& on_dial_lne_refresh = on_idle_lne_refresh;

// on_outgoing.cpp: from the INVITE to the answer, and the busy tone.

line_handler on_dialing_lne_remote_ringing;
line_handler on_remote_in_prog_lne_remote_ringing;  // In no table: the early media goes on.
line_handler on_dialing_lne_remote_in_prog;
line_handler on_dialing_lne_remote_answer;
line_handler on_remote_ringing_lne_remote_answer;
line_handler on_remote_in_prog_lne_remote_answer;
line_handler on_dialing_lne_held;
line_handler on_dialing_lne_remote_busy;
line_handler on_remote_ringing_lne_remote_busy;
line_handler on_remote_in_prog_lne_remote_busy;
line_handler on_dialing_lne_timeout;
line_handler on_remote_in_prog_lne_timeout;
line_handler on_dialing_lue_hook_off;
line_handler on_remote_ringing_lue_hook_off;
line_handler on_dialing_lue_hook_flash;
line_handler on_call_end_lne_local_timeout;
line_handler on_call_end_lue_hook_flash;
inline constexpr auto& on_remote_ringing_lue_held = on_dialing_lne_held;
// The early media ends with the call, which the time-out cancels.
inline constexpr auto& on_remote_ringing_lne_timeout = on_dialing_lne_timeout;
inline constexpr auto& on_remote_in_prog_lue_hook_off = on_remote_ringing_lue_hook_off;
inline constexpr auto& on_remote_busy_lue_hook_flash = on_dialing_lue_hook_flash;
inline constexpr auto& on_remote_ringing_lue_hook_flash = on_dialing_lue_hook_flash;
inline constexpr auto& on_remote_in_prog_lue_hook_flash = on_dialing_lue_hook_flash;
// Leaving the state cancels the timers that a hang-up here must stop (line_cancel_stale_timers).
inline constexpr auto& on_call_end_lue_hook_off = on_call_end_lne_local_timeout;
inline constexpr auto& on_remote_busy_lue_hook_off = on_call_end_lne_local_timeout;
inline constexpr auto& on_remote_busy_lne_local_timeout = on_call_end_lne_local_timeout;
inline constexpr auto& on_remote_busy_lne_disconnect = only_log;
inline constexpr auto& on_call_end_lne_disconnect = only_log;

// on_ringing.cpp: a new call, a held one or a failed transfer rings.

line_handler on_idle_lne_call_in;
line_handler on_dial_lne_call_in;
line_handler on_ringing_lue_hook_on;
line_handler on_ringing_lne_call_end;
line_handler on_ringing_lue_hook_off;
line_handler on_ringing_lue_dnd;
line_handler on_ringing_noresponse_timeout;
line_handler on_ringing_noanswer_forward;
line_handler on_idle_lne_retrieve;
line_handler on_retrieving_lue_hook_on;
line_handler on_retrieving_noresponse_timeout;
line_handler on_idle_lne_local_ring;
line_handler on_local_ringing_lue_hook_on;
line_handler on_local_ringing_lue_hook_off;
line_handler on_local_ringing_lne_call_end;

// on_connected.cpp: the conversation, and the far end's hold.

line_handler on_connected_lue_hook_off;
line_handler on_connected_lue_input;
line_handler on_connected_lne_call_end;
line_handler on_connected_retrieve_fail;
line_handler on_connected_lne_held;
line_handler on_connected_lne_refresh;
line_handler on_connected_lne_gen_indication_tone;
line_handler on_connected_lue_t38;
line_handler on_held_lue_hook_off;
line_handler on_held_lne_retrieve;
line_handler on_held_lne_call_end;
inline constexpr auto& on_held_lue_hook_flash = on_dialing_lue_hook_flash;

// on_dispatch.cpp: what an attendant does with a waiting call.

line_handler on_connected_dispatching_keep_hold;
line_handler on_connected_dispatching_keep_reject;
line_handler on_connected_dispatching_drop_answer;
line_handler on_connected_dispatching_hold_answer;

// on_hold.cpp: holding a call and taking a queued one.

line_handler on_dial_lue_hold;
line_handler on_idle_lue_retrieve;
line_handler on_dial_lne_retrieve;
line_handler on_call_end_lne_retrieve;
line_handler on_connected_lue_hold;
line_handler on_connected_lne_not_acceptable;
line_handler on_connected_lue_hook_flash;
line_handler on_holding_lue_hold;
line_handler on_holding_lue_hook_flash;
line_handler on_holding_lue_input;
line_handler on_holding_lne_refresh;
line_handler on_holding_lne_retrieve;
line_handler mode5_on_holding_lne_refresh;
line_handler mode5_on_holding_lne_retrieve;
line_handler lne_invite_fail;  // In the states that holding has led to.

// on_transfer.cpp

line_handler on_connected_lue_transfer;
line_handler on_dial_lue_transfer;
line_handler on_ct_dial_lue_input;
line_handler on_ct_dial_lue_transfer;
line_handler on_ct_waiting_lue_hook_off;
line_handler on_ct_waiting_lne_ct_wt_timeout;
line_handler on_dialing_lue_transfer;
// Going idle forgets the transfer (line_change_state).
inline constexpr auto& on_ct_dial_lue_hook_off = on_dial_lue_hook_off;
// The failed consultation has already gone, so there is nothing to cancel.
inline constexpr auto& on_remote_busy_lue_transfer = on_dialing_lue_transfer;

// on_conference.cpp

line_handler on_connected_lue_local_conf;
line_handler on_local_conf_lue_hook_off;
line_handler on_local_conf_lne_call_end;
line_handler on_local_conf_lne_refresh;
line_handler on_local_conf_lne_not_acceptable;

// on_modes.cpp: only in the service modes.

line_handler on_mode1_ct_dial_lue_input;

line_handler on_mode2_dial_lue_input;
line_handler on_mode2_dialing_lue_hook_off;
line_handler on_mode2_connected_lue_transfer;
line_handler on_mode2_connected_lue_conf;
inline constexpr auto& on_mode2_conf_waiting_lne_success = only_log;
inline constexpr auto& on_mode2_conf_waiting_lne_fail = only_log;

line_handler on_mode3_connected_lue_transfer;

line_handler on_mode4_connected_lue_hook_flash;
line_handler mode4_on_connected_lne_retrieve;
line_handler mode4_on_connected_lne_held;  // In no table.
line_handler mode4_on_idle_in_held_lne_call_in;
line_handler on_mode4_refer_lue_input;

line_handler mode5_on_dial_lue_input;
line_handler mode5_on_ct_dial_lue_input;
line_handler mode5_on_ct_waiting_lue_hook_off;
line_handler mode5_on_connected_lue_hook_flash;
line_handler mode5_on_connected_lue_hold;

}  // namespace fxsipd
