// bench_parse FILE COUNT: parses and frees the SIP message in FILE COUNT times and prints the rate.
// Under callgrind, the difference between the counts 1001 and 1 is the cost of 1000 parses.
#include <chrono>
#include <cstdio>

#include "core/file.h"
#include "core/text.h"
#include "sip/message.h"

using namespace fxsipd;

int main(int argc, char** argv) {
  const uint32_t count = argc == 3 ? parse_decimal(argv[2]).value_or(0) : 0;
  if (count == 0) {
    std::fputs("usage: bench_parse FILE COUNT\n", stderr);
    return 2;
  }
  const std::optional<std::string> datagram = read_file(argv[1]);
  if (!datagram) {
    std::perror(argv[1]);
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    if (!sip_message_parse(*datagram)) return 1;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%u parses of %zu bytes in %.3f s: %.0f parses/s\n", count, datagram->size(),
              elapsed.count(), count / elapsed.count());
  return 0;
}
