#include <poll.h>

#include <csignal>

#include "app/app.h"
#include "app/command_line.h"
#include "app/sip_defaults.h"
#include "core/log.h"

namespace fxsipd {
namespace {

// A configuration that is wrong stays wrong: exiting would only have the device's supervisor
// restart the daemon in a tight loop.
[[noreturn]] void loop() {
  log_flush();
  for (;;) poll(nullptr, 0, -1);
}

}  // namespace
}  // namespace fxsipd

int main(int argc, char** argv) {
  using namespace fxsipd;
  std::signal(SIGPIPE, SIG_IGN);  // Whoever reads the log may go away.
  log_hold_lines();

  set_sip_default_value();
  app_config config;
  parse_cmd(argc, argv, config);

  app ast_app;
  if (app_init(ast_app, config) < 0) {
    LOG_MSG("App init error!");
    loop();
  }
  app_run(ast_app);
}
