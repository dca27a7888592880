/*
 * Makes the rig's failures those of the running GoogleTest case, and checks at the end that
 * nothing is pending. `SetUp` has to install `report` before any step can report through it.
 */
#include "support/scenario.h"

#include <cstdio>
#include <utility>

namespace fxsipd {
namespace {

void report(const rig_failure& failure) {
  ADD_FAILURE_AT(failure.where.file, failure.where.line) << failure.message;
  if (!failure.fatal) return;
  // GoogleTest ends the test on this exception, and takes the failure as already reported.
  throw testing::AssertionException({testing::TestPartResult::kFatalFailure, failure.where.file,
                                     failure.where.line, failure.message.c_str()});
}

}  // namespace

void scenario::SetUp() {
  static bool process_used = false;
  // The flag outlives the fixture, so a second case in the same process stops here.
  ASSERT_FALSE(std::exchange(process_used, true)) << "Each scenario needs a process of its own.";
  on_failure = report;
}

void scenario::TearDown() {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  const place where(test.file(), test.line());
  // Copied before the quiet hour, so that the printed flow ends where the test did.
  const std::string flow_of_test = flow();
  if (!HasFailure()) {
    for (rig_peer& peer : peers()) peer.expect_nothing(where);
    const texts noise = quiet_hour();
    if (!noise.empty()) fail(where, "Sent in the hour after the test: " + quoted_list(noise));
    // Has to follow the quiet hour, which lets the timers run out.
    const texts left = leftovers();
    if (!left.empty()) fail(where, "Left when the timers have run out: " + quoted_list(left));
  }
  if (HasFailure()) {
    std::printf("The flow (FXSIPD_TRACE=1 adds the daemon's log):\n%s", flow_of_test.c_str());
  }
}

}  // namespace fxsipd
