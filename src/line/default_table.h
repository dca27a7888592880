// The default table set: for each state, the events it takes, their handlers and the next state.
// Only tables.cpp includes this.
#pragma once

#include "line/handlers.h"

namespace fxsipd {

// clang-format off
inline constexpr line_op idle_state_op_array[] = {
    {lue_hook_on,       on_idle_lue_hook_on,       LS_DIAL},
    {lne_disconnect,    on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {lne_call_in,       on_idle_lne_call_in,       LS_RINGING},
    {lne_refresh,       on_idle_lne_refresh,       LS_IDLE},
    {lne_local_ring,    on_idle_lne_local_ring,    LS_LOCAL_RINGING},
    {lne_connect,       on_idle_error_lne_connect, LS_IDLE},
    {lue_logout,        on_idle_lue_logout,        LS_LOGOUT},
    {lne_retrieve,      on_idle_lne_retrieve,      LS_RETRIEVING},
    {lue_retrieve,      on_idle_lue_retrieve,      LS_CONNECTED},
    {lne_registry_fail, on_registry_fail,          LS_REGISTRY_FAILED},
    {lue_hw_fail,       on_hw_fail,                LS_HW_FAIL},
};

inline constexpr line_op idle_error_state_op_array[] = {
    {lue_hook_on,       on_idle_error_lue_hook_on, LS_DIAL_ERROR},
    {lne_connect,       on_idle_error_lne_connect, LS_IDLE},
    {lne_call_in,       on_idle_lne_call_in,       LS_RINGING},
    {lne_auth,          on_idle_error_lne_auth,    LS_IDLE_ERROR},
    {lne_reauth,        on_idle_error_lne_reauth,  LS_IDLE_ERROR},
    {lne_errid,         on_idle_error_lne_errid,   LS_IDLE_ERROR},
    {lne_registry_fail, on_registry_fail,          LS_REGISTRY_FAILED},
    {lue_hw_fail,       on_hw_fail,                LS_HW_FAIL},
};

inline constexpr line_op dial_state_op_array[] = {
    {lue_hook_off,       on_dial_lue_hook_off,   LS_IDLE},
    {lue_input,          on_dial_lue_input,      LS_DIALING},
    {lne_disconnect,     on_dial_lne_disconnect, LS_DIAL_ERROR},
    {lue_hold,           on_dial_lue_hold,       LS_CONNECTED},
    {lue_hook_flash,     on_dial_lue_hold,       LS_CONNECTED},
    {lue_retrieve,       on_dial_lue_hold,       LS_CONNECTED},
    {lue_transfer,       on_dial_lue_transfer,   LS_CT_DIAL},
    {lne_refresh,        on_dial_lne_refresh,    LS_DIAL},
    {lne_retrieve,       on_dial_lne_retrieve,   LS_CONNECTED},
    {lne_call_in,        on_dial_lne_call_in,    LS_RINGING},
    {lne_not_acceptable, lne_invite_fail,        LS_CONNECTED},
};

inline constexpr line_op dial_error_state_op_array[] = {
    {lue_input,    on_dial_lue_input,         LS_DIALING},
    {lue_hook_off, on_dial_lue_hook_off,      LS_IDLE_ERROR},
    {lne_connect,  on_dial_error_lne_connect, LS_DIAL},
};

inline constexpr line_op dialing_state_op_array[] = {
    {lue_hook_off,       on_dialing_lue_hook_off,       LS_IDLE},
    {lne_timeout,        on_dialing_lne_timeout,        LS_CALL_END},
    {lne_remote_busy,    on_dialing_lne_remote_busy,    LS_REMOTE_BUSY},
    {lne_remote_ringing, on_dialing_lne_remote_ringing, LS_REMOTE_RINGING},
    {lne_remote_in_prog, on_dialing_lne_remote_in_prog, LS_REMOTE_IN_PROG},
    {lne_remote_answer,  on_dialing_lne_remote_answer,  LS_CONNECTED},
    {lne_held,           on_dialing_lne_held,           LS_HELD_ON_DIALING},
    {lue_hook_flash,     on_dialing_lue_hook_flash,     LS_DIALING},
    {lue_transfer,       on_dialing_lue_transfer,       LS_CONNECTED},
};

inline constexpr line_op remote_busy_state_op_array[] = {
    {lue_hook_off,      on_remote_busy_lue_hook_off,      LS_IDLE},
    {lne_disconnect,    on_remote_busy_lne_disconnect,    LS_DIAL_ERROR},
    {lne_local_timeout, on_remote_busy_lne_local_timeout, LS_IDLE},
    {lue_hook_flash,    on_remote_busy_lue_hook_flash,    LS_REMOTE_BUSY},
    {lue_transfer,      on_remote_busy_lue_transfer,      LS_CONNECTED},
    {lue_retrieve,      on_dial_lue_hold,                 LS_CONNECTED},
};

inline constexpr line_op remote_ringing_state_op_array[] = {
    {lue_hook_off,         on_remote_ringing_lue_hook_off,      LS_IDLE},
    {lne_remote_answer,    on_remote_ringing_lne_remote_answer, LS_CONNECTED},
    {lne_timeout,          on_remote_ringing_lne_timeout,       LS_CALL_END},
    {lne_caller_drop_call, on_remote_ringing_lne_timeout,       LS_CALL_END},
    {lne_remote_busy,      on_remote_ringing_lne_remote_busy,   LS_REMOTE_BUSY},
    {lue_hook_flash,       on_remote_ringing_lue_hook_flash,    LS_REMOTE_RINGING},
    {lue_transfer,         on_dialing_lue_transfer,             LS_CONNECTED},
    {lne_remote_in_prog,   on_dialing_lne_remote_in_prog,       LS_REMOTE_IN_PROG},
    {lne_held,             on_remote_ringing_lue_held,          LS_HELD_ON_REMOTE_RINGING},
};

inline constexpr line_op remote_in_prog_state_op_array[] = {
    {lue_hook_off,         on_remote_in_prog_lue_hook_off,      LS_IDLE},
    {lne_remote_answer,    on_remote_in_prog_lne_remote_answer, LS_CONNECTED},
    {lne_timeout,          on_remote_in_prog_lne_timeout,       LS_CALL_END},
    {lne_caller_drop_call, on_remote_in_prog_lne_timeout,       LS_CALL_END},
    {lne_remote_busy,      on_remote_in_prog_lne_remote_busy,   LS_REMOTE_BUSY},
    {lue_hook_flash,       on_remote_in_prog_lue_hook_flash,    LS_REMOTE_IN_PROG},
    {lue_input,            on_connected_lue_input,              LS_REMOTE_IN_PROG},
    {lue_transfer,         on_dialing_lue_transfer,             LS_CONNECTED},
    {lne_held,             on_remote_ringing_lue_held,          LS_HELD_ON_REMOTE_RINGING},
};

inline constexpr line_op connected_state_op_array[] = {
    {lue_hook_off,            on_connected_lue_hook_off,            LS_IDLE},
    {lue_input,               on_connected_lue_input,               LS_CONNECTED},
    {lne_call_end,            on_connected_lne_call_end,            LS_CALL_END},
    {lne_retrieve_fail,       on_connected_retrieve_fail,           LS_CALL_END},
    {lue_hold,                on_connected_lue_hold,                LS_HOLDING},
    {lue_hook_flash,          on_connected_lue_hook_flash,          LS_DIAL},
    {lue_retrieve,            on_connected_lue_hook_flash,          LS_DIAL},
    {lue_transfer,            on_connected_lue_transfer,            LS_CT_DIAL},
    {lne_held,                on_connected_lne_held,                LS_HELD},
    {lne_refresh,             on_connected_lne_refresh,             LS_CONNECTED},
    {lue_local_conf,          on_connected_lue_local_conf,          LS_LOCAL_CONF},
    {lne_local_timeout,       on_connected_lne_gen_indication_tone, LS_CONNECTED},
    {lue_t38,                 on_connected_lue_t38,                 LS_CONNECTED},
    {lne_reinvite_fail,       on_connected_retrieve_fail,           LS_CALL_END},
    {lne_not_acceptable,      on_connected_lne_not_acceptable,      LS_HOLDING},
    {dispatching_keep_hold,   on_connected_dispatching_keep_hold,   LS_CONNECTED},
    {dispatching_keep_reject, on_connected_dispatching_keep_reject, LS_CONNECTED},
    {dispatching_keep_wait,   on_connected_lne_refresh,             LS_CONNECTED},
    {dispatching_drop_answer, on_connected_dispatching_drop_answer, LS_CONNECTED},
    {dispatching_hold_answer, on_connected_dispatching_hold_answer, LS_CONNECTED},
};

inline constexpr line_op call_end_state_op_array[] = {
    {lue_hook_off,      on_call_end_lue_hook_off,      LS_IDLE},
    {lne_disconnect,    on_call_end_lne_disconnect,    LS_DIAL_ERROR},
    {lne_local_timeout, on_call_end_lne_local_timeout, LS_IDLE},
    {lue_hook_flash,    on_call_end_lue_hook_flash,    LS_CONNECTED},
    {lue_retrieve,      on_dial_lue_hold,              LS_CONNECTED},
    {lne_retrieve,      on_call_end_lne_retrieve,      LS_CONNECTED},
};

inline constexpr line_op ringing_state_op_array[] = {
    {lue_hook_on,          on_ringing_lue_hook_on,        LS_CONNECTED},
    {lne_call_end,         on_ringing_lne_call_end,       LS_IDLE},
    {lue_hook_off,         on_ringing_lue_hook_off,       LS_IDLE},
    {lue_dnd,              on_ringing_lue_dnd,            LS_IDLE},
    {lne_local_timeout,    on_ringing_noresponse_timeout, LS_IDLE},
    {lne_noanswer_forward, on_ringing_noanswer_forward,   LS_IDLE},
};

inline constexpr line_op retrieving_state_op_array[] = {
    {lue_hook_on,       on_retrieving_lue_hook_on,        LS_CONNECTED},
    {lne_call_end,      on_ringing_lne_call_end,          LS_IDLE},
    {lue_hook_off,      on_ringing_lue_hook_off,          LS_IDLE},
    {lne_local_timeout, on_retrieving_noresponse_timeout, LS_IDLE},
};

inline constexpr line_op holding_state_op_array[] = {
    {lue_hold,           on_holding_lue_hold,       LS_CONNECTED},
    {lne_held,           on_connected_lne_held,     LS_HELD},
    {lue_hook_off,       on_dial_lue_hook_off,      LS_IDLE},
    {lue_hook_flash,     on_holding_lue_hook_flash, LS_DIAL},
    {lne_call_end,       on_connected_lne_call_end, LS_CALL_END},
    {lne_refresh,        on_holding_lne_refresh,    LS_CALL_END},
    {lne_retrieve,       on_holding_lne_retrieve,   LS_CONNECTED},
    {lue_input,          on_holding_lue_input,      LS_DIALING},
    {lne_not_acceptable, lne_invite_fail,           LS_CONNECTED},
};

inline constexpr line_op held_state_op_array[] = {
    {lue_hook_off,   on_held_lue_hook_off,   LS_IDLE},
    {lne_retrieve,   on_held_lne_retrieve,   LS_CONNECTED},
    {lne_call_end,   on_held_lne_call_end,   LS_CALL_END},
    {lue_hook_flash, on_held_lue_hook_flash, LS_HELD},
};

// Answered with a hold, before a 180 or after it: the far end's retrieve is the answer.
inline constexpr line_op held_on_dialing_state_op_array[] = {
    {lue_hook_off, on_held_lue_hook_off,         LS_IDLE},
    {lne_retrieve, on_dialing_lne_remote_answer, LS_CONNECTED},
    {lne_call_end, on_held_lne_call_end,         LS_CALL_END},
};
inline constexpr auto& held_on_remote_ringing_state_op_array = held_on_dialing_state_op_array;

inline constexpr line_op ct_dial_state_op_array[] = {
    {lue_hook_off,       on_ct_dial_lue_hook_off, LS_IDLE},
    {lue_input,          on_ct_dial_lue_input,    LS_CT_WAITING},
    {lue_transfer,       on_ct_dial_lue_transfer, LS_CONNECTED},
    {lne_not_acceptable, lne_invite_fail,         LS_CONNECTED},
};

inline constexpr line_op ct_waiting_state_op_array[] = {
    {lue_hook_off,      on_ct_waiting_lue_hook_off,      LS_IDLE},
    {lne_ct_wt_timeout, on_ct_waiting_lne_ct_wt_timeout, LS_DIALING},
};

inline constexpr line_op local_ringing_state_op_array[] = {
    {lue_hook_on,  on_local_ringing_lue_hook_on,  LS_CONNECTED},
    {lue_hook_off, on_local_ringing_lue_hook_off, LS_IDLE},
    {lne_call_end, on_local_ringing_lne_call_end, LS_IDLE},
};

inline constexpr line_op local_conf_state_op_array[] = {
    {lue_hook_off,       on_local_conf_lue_hook_off,       LS_IDLE},
    {lne_call_end,       on_local_conf_lne_call_end,       LS_CONNECTED},
    {lne_refresh,        on_local_conf_lne_refresh,        LS_CONNECTED},
    {lne_not_acceptable, on_local_conf_lne_not_acceptable, LS_CONNECTED},
};

inline constexpr line_op logout_state_op_array[] = {
    {lue_login, on_logout_lue_login, LS_IDLE_ERROR},
};

inline constexpr line_op hw_fail_state_op_array[] = {
    {lue_hook_on, on_idle_error_lue_hook_on, LS_DIAL_ERROR},
    {lue_hw_ok,   on_hw_fail,                LS_IDLE},
};

inline constexpr line_op registry_failed_state_op_array[] = {
    {lne_auth,       on_idle_error_lne_auth,    LS_REGISTRY_FAILED},
    {lne_reauth,     on_idle_error_lne_reauth,  LS_REGISTRY_FAILED},
    {lne_errid,      on_idle_error_lne_errid,   LS_REGISTRY_FAILED},
    {lne_connect,    on_idle_error_lne_connect, LS_IDLE},
    {lue_hook_on,    on_idle_error_lue_hook_on, LS_REGISTRY_FAILED},
    {lne_disconnect, on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {lue_hw_fail,    on_hw_fail,                LS_HW_FAIL},
};

inline constexpr line_entry default_line_state_entry[] = {
    {LS_IDLE,                   idle_state_op_array},
    {LS_IDLE_ERROR,             idle_error_state_op_array},
    {LS_DIAL,                   dial_state_op_array},
    {LS_DIAL_ERROR,             dial_error_state_op_array},
    {LS_DIALING,                dialing_state_op_array},
    {LS_REMOTE_BUSY,            remote_busy_state_op_array},
    {LS_REMOTE_RINGING,         remote_ringing_state_op_array},
    {LS_REMOTE_IN_PROG,         remote_in_prog_state_op_array},
    {LS_CONNECTED,              connected_state_op_array},
    {LS_CALL_END,               call_end_state_op_array},
    {LS_RINGING,                ringing_state_op_array},
    {LS_RETRIEVING,             retrieving_state_op_array},
    {LS_HOLDING,                holding_state_op_array},
    {LS_HELD,                   held_state_op_array},
    {LS_HELD_ON_DIALING,        held_on_dialing_state_op_array},
    {LS_HELD_ON_REMOTE_RINGING, held_on_remote_ringing_state_op_array},
    {LS_CT_DIAL,                ct_dial_state_op_array},
    {LS_CT_WAITING,             ct_waiting_state_op_array},
    {LS_LOCAL_RINGING,          local_ringing_state_op_array},
    {LS_LOCAL_CONF,             local_conf_state_op_array},
    {LS_LOGOUT,                 logout_state_op_array},
    {LS_HW_FAIL,                hw_fail_state_op_array},
    {LS_REGISTRY_FAILED,        registry_failed_state_op_array},
};
// clang-format on

}  // namespace fxsipd
