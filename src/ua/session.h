// Call transfer (RFC 3515, RFC 5589). A session ties the two calls of one transfer together and
// sees it through by a small state table. Its line owns it until the release timer removes it and
// hangs up whatever it still holds.
#pragma once

#include <memory>

#include "ua/call.h"

namespace fxsipd {

enum ct_role {
  CT_TRANSFEROR = 0,  // We sent the REFER.
  CT_TRANSFEREE = 1,  // We received it.
};

enum ct_state {
  ct_finished = 1,
  ct_waiting_refer_response = 2,
  ct_waiting_notify = 3,
  ct_remote_ringing = 5,
  ct_connecting = 6,
};

enum ct_event {
  cte_refer_success,
  cte_refer_failed,
  cte_remote_ringing,
  cte_remote_busy,
  cte_remote_answer,
  cte_first_call_end,
  cte_second_call_end,
  cte_notify_success,
  cte_notify_failed,
};

struct ct_session : obj_header, ktimer_arg {
  static constexpr std::string_view obj_name = "ct_session";
  ct_session(fxsipd::line& owner, ct_role role, call_ptr first, call_ptr second);

  fxsipd::line& line;
  ct_role i_role;
  call_ptr first_call;   // The call that carries the REFER. A transferee's line holds it too.
  call_ptr second_call;  // The call with the target; none in a blind transfer that we make.
  ct_state i_state;
};

inline line& line_of(ct_session& session) {
  return session.line;
}

ct_session& ct_session_create(line& l, ct_role role, call_ptr first, call_ptr second);
int ct_session_change_state(ct_session& session, ct_event event);

// Fails the transfer once the line's handler that is running has finished.
void ct_session_fail_soon(ct_session& session);

// For `call_destroy`: lets go of the call, if the session holds it, and draws the consequences.
void ct_session_call_ended(ct_session& session, const call& c);

// What a REFER of the call is for. Its outcome belongs to the transfer that the call carries, or
// without one to the call's line.
std::unique_ptr<sip_purpose> refer_purpose(call& c);

}  // namespace fxsipd
