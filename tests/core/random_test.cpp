#include "core/random.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/unique_fd.h"

namespace fxsipd {
namespace {

// Gateways that boot in the same second, from the same image, must not share Call-IDs.
TEST(Random, TwoProcessesInTheSameStateDrawDifferentBytes) {
  std::array<int, 2> ends{};
  ASSERT_EQ(pipe(ends.data()), 0);
  const unique_fd from_child(ends[0]);
  const unique_fd to_parent(ends[1]);

  std::array<uint8_t, 16> own{};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  random_bytes(own);
  if (child == 0) _exit(write(to_parent.get(), own.data(), own.size()) < 0 ? 1 : 0);

  std::array<uint8_t, 16> other{};
  EXPECT_EQ(read(from_child.get(), other.data(), other.size()), 16);
  waitpid(child, nullptr, 0);
  EXPECT_NE(own, other);
}

TEST(Random, NumbersStayInRangeWithoutBias) {
  static int draws;
  draws = 0;
  random_use([](std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), draws++ == 0 ? 0x00 : 0xff);
  });
  EXPECT_EQ(random_below(10), UINT32_MAX % 10);  // 0 is one of the six values left over.
  EXPECT_EQ(random_below(1), 0U);
  EXPECT_EQ(random_number(), 0x7fffffffU);
  random_use(nullptr);
}

}  // namespace
}  // namespace fxsipd
