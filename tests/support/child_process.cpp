#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "core/text.h"

namespace fxsipd {
namespace {

void check(int error, const std::string& what) {
  if (error != 0) throw std::system_error(error, std::generic_category(), what);
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void inherit_environment(std::vector<std::string>& environment) {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('=') + 1);
    const auto overrides = [&](const std::string& given) { return given.starts_with(name); };
    if (std::none_of(environment.begin(), environment.end(), overrides)) {
      environment.emplace_back(text);
    }
  }
}

}  // namespace

child_process::child_process(std::vector<std::string> arguments,
                             std::vector<std::string> environment)
    : stop_(eventfd(0, EFD_CLOEXEC)) {
  // The input is a socket so that writing to a dead child is an error and not SIGPIPE.
  std::array<int, 2> ends{};
  check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) == 0 ? 0 : errno, "input");
  const unique_fd its_input(ends[0]);
  input_.reset(ends[1]);
  check(pipe2(ends.data(), O_CLOEXEC) == 0 ? 0 : errno, "output");
  output_fd_.reset(ends[0]);
  const unique_fd its_output(ends[1]);

  inherit_environment(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, its_input.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, its_output.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, its_output.get(), STDERR_FILENO);
  const int error = posix_spawnp(&pid_, arguments.at(0).c_str(), &actions, nullptr,
                                 pointers_to(arguments).data(), pointers_to(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  check(error, "cannot start " + arguments[0]);

  collector_ = std::thread(&child_process::collect_output, this);
}

child_process::~child_process() {
  kill(SIGTERM);  // First, so that it can end its own children.
  if (!wait_for_exit(500ms)) {
    kill(SIGKILL);
    TEMP_FAILURE_RETRY(waitpid(pid_, nullptr, 0));
  }
  eventfd_write(stop_.get(), 1);
  collector_.join();
}

bool child_process::write(std::string_view text) {
  return send(input_.get(), text.data(), text.size(), MSG_NOSIGNAL) == std::ssize(text);
}

std::optional<std::string> child_process::wait_for_line(std::string_view piece,
                                                        milliseconds patience) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  size_t start = searched_;
  changed_.wait_for(lock, patience, [&] {
    while (start < output_.size()) {
      const size_t end = std::min(output_.find('\n', start), output_.size());
      if (end == output_.size() && !output_ended_) break;
      const std::string_view line = std::string_view(output_).substr(start, end - start);
      start = end + 1;
      if (contains(line, piece)) {
        found = line;
        searched_ = start;
        return true;
      }
    }
    return output_ended_;
  });
  return found;
}

std::string child_process::output() const {
  const std::lock_guard lock(mutex_);
  return output_;
}

void child_process::kill(int signal) {
  if (!status_) ::kill(pid_, signal);  // Once it is reaped, the id may be somebody else's.
}

std::optional<int> child_process::wait_for_exit(milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::unique_lock lock(mutex_);  // Its last words may still be in the pipe.
      changed_.wait_for(lock, 500ms, [&] { return output_ended_; });
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  return status_;
}

void child_process::collect_output() {
  std::array<pollfd, 2> watched{{{output_fd_.get(), POLLIN}, {stop_.get(), POLLIN}}};
  std::array<char, 16384> block{};
  for (bool ended = false; !ended;) {
    TEMP_FAILURE_RETRY(poll(watched.data(), watched.size(), -1));
    const ssize_t size =
        watched[1].revents != 0 ? 0 : read(output_fd_.get(), block.data(), block.size());
    const std::lock_guard lock(mutex_);
    if (size > 0) output_.append(block.data(), static_cast<size_t>(size));
    output_ended_ = ended = size <= 0;
    changed_.notify_all();
  }
}

}  // namespace fxsipd
