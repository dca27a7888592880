#include "core/ktimer.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "support/fake_clock.h"

namespace fxsipd {
namespace {

struct job : ktimer_arg {
  job(std::string& log, char letter) : fired(log), name(letter) {}
  std::string& fired;
  char name;
  std::function<void()> then;
};

ktimer_result once(job& j) {
  j.fired += j.name;
  if (const auto then = j.then) then();  // A copy, as it may end the job.
  return KTIMER_DONE;
}

ktimer_result periodic(job& j) {
  once(j);
  return KTIMER_AGAIN;
}

class Ktimer : public testing::Test {
 protected:
  std::string run_after(steady_time::duration step) {
    clock.advance(step);
    ktimer_run(timers);
    return std::exchange(fired, "");
  }

  fake_clock clock;
  ktimer timers;
  std::string fired;
  job a{fired, 'a'};
  job b{fired, 'b'};
};

TEST_F(Ktimer, FiresOnceStrictlyAfterItsExpiryEqualOnesInArmingOrder) {
  ktimer_set(timers, 20ms, once, a);
  ktimer_set(timers, 10ms, once, b);
  ktimer_set(timers, 10ms, once, a);
  EXPECT_EQ(run_after(10ms), "");
  EXPECT_EQ(run_after(1ns), "ba");
  EXPECT_EQ(run_after(1h), "a");
  EXPECT_EQ(ktimer_get_timeout(timers), -1);
}

TEST_F(Ktimer, TheTimeoutIsRoundedUpAndClamped) {
  ktimer_set(timers, 24h * 365, once, a);
  EXPECT_EQ(ktimer_get_timeout(timers), INT_MAX);

  ktimer_set(timers, 10ms, once, b);
  clock.advance(9900us);
  EXPECT_EQ(ktimer_get_timeout(timers), 1);
  clock.advance(100us);  // Not yet past, so 0 would make the loop spin.
  EXPECT_EQ(ktimer_get_timeout(timers), 1);
  clock.advance(24h * 30);
  EXPECT_EQ(ktimer_get_timeout(timers), 0);
}

TEST_F(Ktimer, StepsOfTheWallClockMoveNothing) {
  ktimer_set(timers, 1s, once, a);
  clock_set_wall(clock_wall() + 86400);
  EXPECT_EQ(run_after(999ms), "");
  clock_set_wall(0);
  EXPECT_EQ(run_after(2ms), "a");
}

TEST_F(Ktimer, APeriodicTimerKeepsItsPhaseUnlessItIsFarBehind) {
  ktimer_set(timers, 1s, periodic, a);
  EXPECT_EQ(run_after(1500ms), "a");
  EXPECT_EQ(run_after(501ms), "a");
  EXPECT_EQ(run_after(2500ms), "aa");  // 1.5 s late: it catches up.
  EXPECT_EQ(run_after(3600ms), "a");   // 3.1 s late: it starts again from now.
  EXPECT_EQ(run_after(1000ms), "");
  EXPECT_EQ(run_after(1ms), "a");
}

TEST_F(Ktimer, ACallbackSlowerThanItsIntervalDoesNotHoldTheLoop) {
  a.then = [&] {
    if (fired.size() < 10) clock.advance(5s);
  };
  ktimer_set(timers, 3s, periodic, a);
  ktimer_set(timers, 4s, once, b);
  EXPECT_EQ(run_after(3001ms), "a");
  EXPECT_EQ(ktimer_get_timeout(timers), 0);
  EXPECT_EQ(run_after(0ms), "ba");
}

TEST_F(Ktimer, ResetCancelsTheEarliestTimerOfThatCallbackAndArgument) {
  ktimer_set(timers, 30ms, once, a);
  ktimer_set(timers, 20ms, once, a);
  ktimer_set(timers, 10ms, once, b);
  ktimer_reset(timers, periodic, b);
  ktimer_reset(timers, once, a);
  EXPECT_EQ(run_after(25ms), "b");

  ktimer_restart(timers, 100ms, once, a);
  EXPECT_EQ(run_after(100ms), "");
  EXPECT_EQ(run_after(1ms), "a");
}

TEST_F(Ktimer, ACallbackCanResetOthersButNotItself) {
  a.then = [&] {
    ktimer_reset(timers, periodic, a);
    ktimer_reset(timers, once, b);
  };
  ktimer_set(timers, 10ms, periodic, a);
  ktimer_set(timers, 10ms, once, b);
  EXPECT_EQ(run_after(21ms), "aa");
}

TEST_F(Ktimer, AnArgumentThatGoesTakesItsTimersAlongEvenFromItsOwnCallback) {
  auto doomed = std::make_unique<job>(fired, 'd');
  doomed->then = [&] { doomed.reset(); };
  ktimer_set(timers, 10ms, periodic, *doomed);
  ktimer_set(timers, 11ms, once, *doomed);
  ktimer_set(timers, 12ms, once, a);
  EXPECT_EQ(run_after(100ms), "da");
  EXPECT_EQ(ktimer_get_timeout(timers), -1);
}

TEST_F(Ktimer, AnArgumentMayOutliveTheList) {
  auto short_lived = std::make_unique<ktimer>();
  ktimer_set(*short_lived, 10ms, once, a);
  short_lived.reset();
  a.cancel_timers();
  ktimer_set(timers, 10ms, once, a);
  EXPECT_EQ(run_after(11ms), "a");
}

}  // namespace
}  // namespace fxsipd
