#include "core/clock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace fxsipd {
namespace {

class system_source final : public clock_source {
 public:
  steady_time now() override { return std::chrono::steady_clock::now(); }
  wall_time wall() override { return std::time(nullptr); }

  bool set_wall(wall_time time) override {
    const timespec value{.tv_sec = time};
    return clock_settime(CLOCK_REALTIME, &value) == 0;
  }

  void sleep(milliseconds duration) override {
    timespec left{.tv_sec = duration / 1s, .tv_nsec = static_cast<long>(duration % 1s / 1ns)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

system_source system_clock;
clock_source* current = &system_clock;

}  // namespace

void clock_use(clock_source* source) {
  current = source != nullptr ? source : &system_clock;
}

steady_time clock_now() {
  return current->now();
}

wall_time clock_wall() {
  return current->wall();
}

bool clock_set_wall(wall_time time) {
  return current->set_wall(time);
}

void clock_sleep(milliseconds duration) {
  current->sleep(duration);
}

int clock_timeout_until(steady_time deadline) {
  const steady_time now = clock_now();
  if (deadline <= now) return 0;
  const int64_t wait = std::chrono::ceil<milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<int64_t>(wait, INT_MAX));
}

}  // namespace fxsipd
