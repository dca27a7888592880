// The timers of a line. Most raise an event, and most mean something only in certain states.
#pragma once

#include "line/line.h"

namespace fxsipd {

inline constexpr milliseconds CALL_END_TIMEOUT = 30s;  // Of the busy tone.
inline constexpr milliseconds BLIND_TRANSFER_WINDOW = 2s;
inline constexpr milliseconds INDICATION_TONE_DELAY = 500ms;

using line_timer = ktimer_result(line&);

// Armed for 0 ms, these raise their event once the running handler has changed the state.
line_timer line_hook_on_timer;
line_timer line_hook_off_timer;
line_timer line_hook_flash_timer;
line_timer line_transfer_ex_timer;
line_timer mode4_lne_retrieve_timer;
line_timer mode4_lne_held_timer;

line_timer line_ct_waiting_timeout;
line_timer line_call_end_timeout_timer;
line_timer line_incoming_call_noresponse_timeout;
line_timer line_incoming_call_noanswer_forward;
line_timer lne_indication_tone_timer;
line_timer lne_caller_drop_call_timer;
line_timer lne_bye;

// A flash that means "give up and start again": a hang-up, then a lift of the handset.
void line_hang_up_and_lift(line& l);

// Arms the timer, in place of the same one if that is armed.
void line_set_timer(line& l, milliseconds delay, ktimer_fn<line> timer);

// Cancels the timers of the states that the line has left. Three of them raise the same event, so
// one that outlived its state would be taken for another and could drop the next call.
void line_cancel_stale_timers(line& l);

}  // namespace fxsipd
