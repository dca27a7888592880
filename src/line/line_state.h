// The states and events of a line. docs/architecture.md has the diagram.
#pragma once

namespace fxsipd {

enum line_state {
  LS_IDLE,
  LS_IDLE_IN_HELD,  // Mode 4: the next call is answered at once.
  LS_IDLE_ERROR,    // On hook and not registered.
  LS_DIAL,          // Dial tone.
  LS_DIAL_ERROR,    // Off hook and not registered.
  LS_DIALING,       // The INVITE is out.
  LS_REMOTE_BUSY,
  LS_REMOTE_RINGING,
  LS_REMOTE_IN_PROG,  // Early media.
  LS_CONNECTED,
  LS_CALL_END,  // The call is over and the handset still up.
  LS_RINGING,
  LS_HOLDING,        // We hold the far end.
  LS_HELD,           // The far end holds us.
  LS_CT_DIAL,        // Dial tone for the target of a transfer.
  LS_CT_WAITING,     // A hang-up now makes the transfer blind.
  LS_CONF_WAITING,   // Mode 2.
  LS_LOCAL_RINGING,  // A failed transfer rings back.
  LS_LOCAL_CONF,
  LS_LOGOUT,
  LS_REFER,       // Mode 4.
  LS_RETRIEVING,  // A call that was left on hold rings back.
  LS_START_IN_PROGRESS,
  LS_REGISTRY_FAILED,
  LS_HELD_ON_DIALING,  // Answered with a hold.
  LS_HELD_ON_REMOTE_RINGING,
  LS_HW_FAIL,
};

enum line_event {
  // From the line process. Mind the hook: it is "on" when the handset is in use.
  lue_hook_on = 0,   // The handset is lifted.
  lue_hook_off = 1,  // The handset is put down.
  lue_hook_flash,
  lue_hold,
  lue_transfer,
  lue_transfer_ex,
  lue_blind_transfer,
  lue_input,
  lue_local_conf,
  lue_login = 10,
  lue_logout,
  lue_t38,
  dispatching_keep_hold,
  dispatching_keep_reject,
  dispatching_keep_wait,
  dispatching_drop_answer,
  dispatching_hold_answer,
  lue_retrieve,
  lue_dnd,
  lue_hw_fail,
  lue_hw_ok,

  // From the network and from timers.
  lne_timeout = 22,
  lne_refresh,     // The queue or the current call has changed.
  lne_connect,     // Registered.
  lne_disconnect,  // No longer registered.
  lne_call_in,
  lne_call_end,
  lne_remote_busy,
  lne_remote_ringing = 31,
  lne_remote_in_prog,
  lne_remote_answer,
  lne_held = 36,
  mode4_lne_held,
  lne_retrieve,
  lne_retrieve_fail,  // We refused the far end's re-INVITE.
  lne_reinvite_fail,  // Ours found that the dialog is gone.
  lne_ct_wt_timeout,
  lne_local_ring,
  lne_local_timeout,
  lne_success,  // Of a REFER that belongs to no transfer.
  lne_fail,
  lne_auth,
  lne_reauth,
  lne_errid,
  lne_not_acceptable,  // The far end refused ours, and the call goes on as it was.
  lne_caller_drop_call,
  lne_registry_fail,
  lne_noanswer_forward,
};

}  // namespace fxsipd
