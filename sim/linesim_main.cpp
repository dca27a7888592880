// linesim: a telephone on the terminal. Each line of standard input goes to the daemon as one
// command, and each text from the daemon is printed as one line. In both, a line end inside the
// text is written "\n". It runs until SIGTERM or SIGINT, because texts outlast the commands.

#include <poll.h>

#include <array>
#include <cerrno>

#include "core/log.h"
#include "core/text.h"
#include "sim/linesim.h"
#include "sim/process.h"

namespace fxsipd {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Sends the lines that standard input completes; `typed` holds the one begun. False at its end.
bool forward_commands(linesim& line, std::string& typed) {
  std::array<char, 4096> chunk;
  const ssize_t size = ::read(STDIN_FILENO, chunk.data(), chunk.size());
  if (size > 0) {
    typed.append(chunk.data(), static_cast<size_t>(size));
  } else if (!typed.empty()) {
    typed += '\n';
  }
  std::string_view rest = typed;
  while (contains(rest, "\n")) {
    const std::string command(take_until(rest, '\n'));
    if (!line.send(replace_all(command, "\\n", "\n"))) {
      LOG_ERR("linesim: cannot send %s: %m", command.c_str());
    }
  }
  typed.erase(0, typed.size() - rest.size());
  return size > 0;
}

int run(const char* address, const char* daemon_address) {
  const unique_fd termination = catch_termination();
  linesim line(address, daemon_address);
  if (!line.bound()) {
    LOG_ERR("linesim: cannot bind %s: %m", address);
    return 1;
  }
  LOG_ERR("linesim: listening on %s", address);

  pollfd fds[] = {{termination.get(), POLLIN}, {line.fd(), POLLIN}, {STDIN_FILENO, POLLIN}};
  auto& [stop, texts, commands] = fds;
  std::string typed;
  while (stop.revents == 0) {
    if (::poll(fds, std::size(fds), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    for (const std::string& text : line.receive_all()) {
      LOG_OUT("%s", replace_all(text, "\n", "\\n").c_str());
    }
    if (commands.revents != 0 && !forward_commands(line, typed)) commands.fd = -1;
  }
  return 0;
}

}  // namespace
}  // namespace fxsipd

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || argv[1][0] == '-') {
    LOG_ERR("usage: linesim ADDRESS [DAEMON-ADDRESS]");
    return 2;
  }
  return fxsipd::run(argv[1], argc == 3 ? argv[2] : "");
}
