// The INVITE server transaction (RFC 3261 section 17.2.1). Its table is with the others, in
// sip_fsm.h; this is what it offers besides.
#pragma once

#include <optional>

#include "transaction/sip_transaction.h"

namespace fxsipd {

// The skeleton of a 100 Trying to `request`: its From, To, Call-ID and CSeq, and every Via of the
// transaction's INVITE in order, without a status line. None when one of them is missing.
// It completes the transaction's operations; nothing calls it, as the user agent makes its own 100.
std::optional<sip_message> ist_create_resp_100(const sip_transaction& transaction,
                                               const sip_message& request);

}  // namespace fxsipd
