#include "core/ktimer.h"

#include <utility>

namespace fxsipd {
namespace {

// A periodic timer keeps its phase unless it is later than this; then it does not try to catch up.
constexpr auto MAX_LATENESS = 2s;

// A periodic callback that blocks for longer than its interval, on a name server that is down say,
// is due again as it returns. Without a limit the sockets would never be polled again.
constexpr auto MAX_RUN = 1s;

}  // namespace

void ktimer_arg::cancel_timers() {
  if (list_ != nullptr) list_->cancel_all(*this);
}

ktimer::~ktimer() {
  for (ktimer_item& item : items) release(item);
}

void ktimer::release(ktimer_item& item) {
  ktimer_arg* arg = std::exchange(item.arg, nullptr);
  if (--arg->armed_ == 0) arg->list_ = nullptr;
}

void ktimer::arm(ktimer_item item) {
  item.arg->list_ = this;
  ++item.arg->armed_;
  klist_insert(items, std::move(item));
}

void ktimer::cancel_first(ktimer_item::callback_id fn, const ktimer_arg& arg) {
  const auto same = [&](const ktimer_item& item) { return item.fn == fn && item.arg == &arg; };
  if (auto item = klist_remove_get(items, same)) release(*item);
}

void ktimer::cancel_all(ktimer_arg& arg) {
  const auto about_arg = [&](const ktimer_item& item) { return item.arg == &arg; };
  while (auto item = klist_remove_get(items, about_arg)) release(*item);
  if (running_ != nullptr && about_arg(*running_)) release(*running_);
}

void ktimer::fire_first(steady_time now) {
  ktimer_item item = *klist_pop(items);
  running_ = &item;
  const ktimer_result result = item.run();
  running_ = nullptr;

  if (item.arg == nullptr) return;  // The callback ended its own argument.
  if (result != KTIMER_AGAIN) {
    release(item);
    return;
  }
  if (now - item.expiry > MAX_LATENESS) item.expiry = now;
  item.expiry += item.interval;
  klist_insert(items, std::move(item));
}

int ktimer_get_timeout(const ktimer& list) {
  if (list.items.empty()) return -1;
  return clock_timeout_until(list.items.begin()->expiry + steady_time::duration(1));
}

void ktimer_run(ktimer& list) {
  const steady_time start = clock_now();
  for (steady_time now = start; now - start <= MAX_RUN; now = clock_now()) {
    if (list.items.empty() || list.items.begin()->expiry >= now) return;
    list.fire_first(now);
  }
}

}  // namespace fxsipd
