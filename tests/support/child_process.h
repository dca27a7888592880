// A program that a test runs beside itself. Its standard output and error are collected together,
// all the time, so it never blocks on them. It is ended and reaped when this object goes.
// Link fxsipd_test_peers.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/unique_fd.h"

namespace fxsipd {

class child_process {
 public:
  // The program is `arguments[0]`, searched in PATH. `environment` holds "NAME=value" entries that
  // are laid over the test's own. Throws when the program cannot be started.
  explicit child_process(std::vector<std::string> arguments,
                         std::vector<std::string> environment = {});
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  ~child_process();

  pid_t pid() const { return pid_; }

  // To its standard input. False when it no longer reads.
  bool write(std::string_view text);
  void close_input() { input_.reset(); }

  // The first line that contains `piece`, after the line found last. Nothing when the time (real
  // time) runs out or the output ends first.
  std::optional<std::string> wait_for_line(std::string_view piece, milliseconds patience = 10s);

  // All that it has written, for checks and for the message of a failing test.
  std::string output() const;

  void kill(int signal = SIGTERM);

  // Its exit status, or 128 plus the signal that ended it; nothing while it still runs.
  std::optional<int> wait_for_exit(milliseconds patience = 10s);

 private:
  void collect_output();

  pid_t pid_ = -1;
  std::optional<int> status_;
  unique_fd input_;
  unique_fd output_fd_;
  unique_fd stop_;  // Its own children may keep the output open after it has gone.

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  size_t searched_ = 0;
  bool output_ended_ = false;
  std::thread collector_;
};

}  // namespace fxsipd
