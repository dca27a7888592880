// The STUN parser sees every datagram that reaches the SIP port. What it accepts must survive being
// encoded and parsed again.
#include "net/stun.h"

#include <cstdlib>

#include "core/text.h"

using namespace fxsipd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  stun_msg first;
  if (!stunParseMessage(text_of({data, size}), first, true)) return 0;

  stun_msg second;
  if (!stunParseMessage(stunEncodeMessage(first), second)) std::abort();
  // The encoder leaves out optional attributes, and writes an integrity only of its own.
  first.header.length = second.header.length;
  first.messageIntegrity.reset();
  if (first != second) std::abort();
  return 0;
}
