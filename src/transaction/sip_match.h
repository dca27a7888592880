// Which transaction a received message belongs to.
#pragma once

#include <cstddef>

#include "sip/message.h"
#include "transaction/sip_transaction.h"

namespace fxsipd {

// RFC 3261 section 17.1.3. Never true for a server transaction.
bool sip_transaction_match_response(const sip_transaction& transaction,
                                    const sip_message& response);

// RFC 3261 section 17.2.3, with its rules for RFC 2543 peers. Never true for a client transaction.
bool sip_transaction_match_request(const sip_transaction& transaction, const sip_message& request);

// A hash on which a transaction of that kind and all of its messages agree, so that a search
// compares one number with each transaction and applies the rules only to the likely one.
size_t sip_match_key(sip_kind kind, const sip_message& message);

}  // namespace fxsipd
