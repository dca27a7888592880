// The root of the running system: the timer list, the socket registry, the resolver and the user
// agent, with the start-up sequence and the event loop that drive them.
#pragma once

#include <climits>

#include "app/app_config.h"
#include "core/ksock.h"
#include "core/ktimer.h"
#include "core/object.h"
#include "net/resolv.h"
#include "ua/phone.h"

namespace fxsipd {

struct app : obj_header {
  static constexpr std::string_view obj_name = "app";
  app() : obj_header(obj_name, nullptr), resolver(this), phone(*this, ktimer, ksocks, resolver) {}

  fxsipd::ktimer ktimer;
  ksock_registry ksocks;
  fxsipd::resolver resolver;
  fxsipd::phone phone;  // Last, so that it goes first: everything in it uses the three above.
  bool quiet = true;    // No transaction was left at the end of the last pass.
};

// Builds the application from its configuration and the option globals; 0 or -1. It blocks until
// the server's name resolves, and ends the process when no relay server accepts.
int app_init(app& a, const app_config& config);

// How long the loop may sleep in `poll`, in milliseconds: until the earliest transaction timer or
// timer of the list is due.
int app_poll_timeout(const app& a);

// One pass of the event loop, which waits for the next timer or socket but no longer than
// `max_wait_ms`. False when it found nothing to do and left nothing due.
bool app_run_once(app& a, int max_wait_ms = INT_MAX);

[[noreturn]] void app_run(app& a);

// Runs every queued event of every transaction.
void sip_transaction_loop(sip_stack& stack);

}  // namespace fxsipd
