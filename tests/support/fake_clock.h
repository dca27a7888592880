// The clock of the daemon for as long as this object lives. It moves only when told to.
#pragma once

#include "core/clock.h"

namespace fxsipd {

class fake_clock final : public clock_source {
 public:
  fake_clock() { clock_use(this); }
  fake_clock(const fake_clock&) = delete;
  fake_clock& operator=(const fake_clock&) = delete;
  ~fake_clock() override { clock_use(nullptr); }

  void advance(steady_time::duration step) { elapsed_ += step; }
  milliseconds elapsed() const { return std::chrono::floor<milliseconds>(elapsed_); }

  steady_time now() override { return steady_time(1000h) + elapsed_; }
  wall_time wall() override { return wall_at_start_ + elapsed_ / 1s; }
  bool set_wall(wall_time time) override {
    wall_at_start_ = time - elapsed_ / 1s;
    return true;
  }
  void sleep(milliseconds duration) override { advance(duration); }

 private:
  steady_time::duration elapsed_{};
  wall_time wall_at_start_ = 1'700'000'000;  // Tue, 14 Nov 2023 22:13:20 GMT
};

}  // namespace fxsipd
