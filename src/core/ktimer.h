// The timer list of the event loop. A timer is a callback and the object it is about; it fires
// once, or again after the same interval for as long as the callback returns KTIMER_AGAIN.
//
// The object derives from `ktimer_arg`, which cancels its timers when it goes: a callback is never
// handed something that no longer exists.
#pragma once

#include <functional>
#include <type_traits>

#include "core/clock.h"
#include "core/klist.h"

namespace fxsipd {

enum ktimer_result { KTIMER_DONE = 0, KTIMER_AGAIN = 1 };

template <class T>
using ktimer_fn = ktimer_result (*)(T&);

struct ktimer;

class ktimer_arg {
 public:
  ktimer_arg() = default;
  ktimer_arg(const ktimer_arg&) = delete;
  ktimer_arg& operator=(const ktimer_arg&) = delete;
  ~ktimer_arg() { cancel_timers(); }

  void cancel_timers();

 private:
  friend struct ktimer;
  ktimer* list_ = nullptr;  // Set while `armed_` is not 0.
  int armed_ = 0;
};

struct ktimer_item {
  using callback_id = void (*)();  // Only ever compared.

  steady_time expiry;
  milliseconds interval;
  callback_id fn;
  ktimer_arg* arg;
  std::function<ktimer_result()> run;

  bool operator<(const ktimer_item& other) const { return expiry < other.expiry; }
};

struct ktimer {
  ktimer() = default;
  ktimer(const ktimer&) = delete;
  ktimer& operator=(const ktimer&) = delete;
  ~ktimer();

  // The untyped halves of the functions below.
  void arm(ktimer_item item);
  void cancel_first(ktimer_item::callback_id fn, const ktimer_arg& arg);
  void cancel_all(ktimer_arg& arg);
  void fire_first(steady_time now);

  klist<ktimer_item, KLIST_ASCENDING> items;

 private:
  static void release(ktimer_item& item);
  ktimer_item* running_ = nullptr;
};

// Arming the same callback and argument twice gives two timers.
template <class T>
void ktimer_set(ktimer& list, milliseconds delay, ktimer_fn<T> fn, std::type_identity_t<T>& arg) {
  list.arm({.expiry = clock_now() + delay,
            .interval = delay,
            .fn = reinterpret_cast<ktimer_item::callback_id>(fn),
            .arg = &arg,
            .run = [fn, &arg] { return fn(arg); }});
}

// Cancels the earliest such timer, if there is one. A timer whose callback is running is not armed.
template <class T>
void ktimer_reset(ktimer& list, ktimer_fn<T> fn, std::type_identity_t<T>& arg) {
  list.cancel_first(reinterpret_cast<ktimer_item::callback_id>(fn), arg);
}

// Moves a timer of which there is to be only one.
template <class T>
void ktimer_restart(ktimer& list, milliseconds delay, ktimer_fn<T> fn,
                    std::type_identity_t<T>& arg) {
  ktimer_reset(list, fn, arg);
  ktimer_set(list, delay, fn, arg);
}

// Milliseconds until `ktimer_run` has something to do; -1 when no timer is armed.
int ktimer_get_timeout(const ktimer& list);

// Runs the timers whose expiry is strictly past, equal ones in the order they were armed. After
// a second of this it returns, and what is still due waits for the next call.
void ktimer_run(ktimer& list);

}  // namespace fxsipd
