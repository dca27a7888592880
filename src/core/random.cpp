#include "core/random.h"

#include <sys/random.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>

#include "core/log.h"

namespace fxsipd {
namespace {

void system_random(std::span<uint8_t> out) {
  while (!out.empty()) {
    const ssize_t got = getrandom(out.data(), out.size(), 0);
    if (got >= 0) {
      out = out.subspan(static_cast<size_t>(got));
    } else if (errno != EINTR) {
      // Only a kernel older than 3.17 gets here, and it does so at start-up.
      LOG_FMT("no source of random numbers: errno %d", errno);
      std::abort();
    }
  }
}

random_source current = system_random;

}  // namespace

void random_use(random_source source) {
  current = source != nullptr ? source : system_random;
}

void random_bytes(std::span<uint8_t> out) {
  current(out);
}

uint32_t random_u32() {
  std::array<uint8_t, 4> bytes{};
  random_bytes(bytes);
  return std::bit_cast<uint32_t>(bytes);
}

uint32_t random_number() {
  return random_u32() >> 1;
}

uint32_t random_below(uint32_t bound) {
  // Values below 2^32 mod bound would make the small results more likely.
  const uint32_t uneven = (0U - bound) % bound;
  uint32_t value = random_u32();
  while (value < uneven) value = random_u32();
  return value % bound;
}

}  // namespace fxsipd
