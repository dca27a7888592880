// The steps that the handlers of a line are composed of. Each does without a current call when the
// line has none: the far end or a transfer can end a call in any state.
#pragma once

#include "line/display.h"
#include "line/line.h"

namespace fxsipd {

// What a handler returns.
inline constexpr int ACCEPT = 0;
inline constexpr int REFUSE = -1;

// Dialling.

// Drops the '#' that ends a number, and what follows it, unless an option makes '#' a digit.
void cut_dial_digits(line& l);
void take_dial_digits(line& l);  // From the input, cut likewise.

// Calls the digits; when it cannot, tells the user why.
bool place_dialled_call(line& l);
void show_connecting(line& l);

// The current call.

void answer(call& c);
void hang_up(line& l);
void cancel_call(line& l);  // One that is still being placed.

// Tells the user whom they are talking to, with the queue and the account. `last_line_end` is what
// ends the CCP detail before the queue is added to it.
void show_talking(line& l, std::string_view last_line_end = "\n");

// Busy tone and the record, after the far end has hung up.
void show_call_end(line& l, const std::optional<call_record>& record);

// Has the line go idle by itself if the handset is not put down.
void start_busy_tone_timeout(line& l);

// The queue.

call_ptr first_queued(const line& l);
call_ptr take_first_queued(line& l);

enum class queue_end { front, back };

// Holds the current call and queues it; false, with nothing changed, when that cannot be sent.
bool hold_current_call(line& l, queue_end where);
void queue_current_call(line& l, queue_end where);  // The same without telling the far end.

// Makes a call of the line the current one, by answering or retrieving it. When that cannot be sent
// it goes to the front of the queue.
bool take_back(line& l, call& c);

// The same with its texts, as the result of a handler.
int resume(line& l, call* c);

// Transfers of the first queued call.

// The escaped Replaces value that names the call to its far end (RFC 3891 section 6.1).
std::string replaces_value(const sip_dialog& dialog);

// Gives the user a moment to hang up before the digits are called.
void start_blind_transfer_window(line& l);

// To the digits. False when the REFER cannot be sent, which leaves the call queued.
bool transfer_blind(line& l);

// To the far end of the current call. Both calls leave the line.
bool can_transfer_attended(const line& l);
void transfer_attended(line& l, std::string_view target);

}  // namespace fxsipd
