// The limits on server transactions that only linger: those that are finally answered, and those
// that nobody means to answer. Anyone on the network can make them, and each stays for 32 s. Ending
// one early costs no more than that a repetition of its request is taken for a new one.
//
// An INVITE that a call has still to answer does not linger, and is never ended here.
#pragma once

#include <cstddef>

#include "transaction/sip_stack.h"

namespace fxsipd {

// Both hold for each of the two server lists. Ordinary requests reach the count first; the bytes
// stop those that are padded to fill a datagram.
inline constexpr size_t SIP_MAX_LINGERING = 256;
inline constexpr size_t SIP_MAX_LINGERING_BYTES = size_t{1} << 20;

// Cuts the requests of lingering transactions down to what is still needed. Then, through the kill
// callback, ends the largest while they hold too much, and the one that has lingered longest while
// they are too many.
void sip_limit_lingering(const sip_transaction_list& list);

}  // namespace fxsipd
