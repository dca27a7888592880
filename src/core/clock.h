// The daemon's only source of time. Every deadline is on the steady clock, because the daemon
// itself steps the wall clock when a registrar tells it the date. Tests install their own source.
#pragma once

#include <chrono>
#include <cstdint>

namespace fxsipd {

using namespace std::chrono_literals;
using milliseconds = std::chrono::milliseconds;
using seconds = std::chrono::seconds;
using steady_time = std::chrono::steady_clock::time_point;
using wall_time = int64_t;  // Seconds since 1970, UTC.

class clock_source {
 public:
  virtual ~clock_source() = default;
  virtual steady_time now() = 0;
  virtual wall_time wall() = 0;
  virtual bool set_wall(wall_time time) = 0;
  virtual void sleep(milliseconds duration) = 0;
};

// Makes `source` the clock, or the system's own for nullptr. The caller keeps it alive.
void clock_use(clock_source* source);

steady_time clock_now();
wall_time clock_wall();
bool clock_set_wall(wall_time time);
void clock_sleep(milliseconds duration);

// The poll time-out for `deadline`: rounded up, so that the loop does not spin through the last
// millisecond, and clamped to the range from 0 to the largest int.
int clock_timeout_until(steady_time deadline);

}  // namespace fxsipd
