// The one source of random numbers, drawn from the operating system's. Tags, branches, Call-IDs and
// query ids are all that keeps a stranger out of a dialog (RFC 3261 section 19.3), so they must not
// be guessable.
#pragma once

#include <cstdint>
#include <span>

namespace fxsipd {

void random_bytes(std::span<uint8_t> out);
uint32_t random_u32();

// A number from 0 to 2^31 - 1, the range in which tags and branches are written.
uint32_t random_number();

// A number from 0 to `bound` - 1, each as likely as any other. `bound` is not 0.
uint32_t random_below(uint32_t bound);

// Replaces the operating system's source so that a test can be repeated; nullptr restores it.
using random_source = void (*)(std::span<uint8_t> out);
void random_use(random_source source);

}  // namespace fxsipd
