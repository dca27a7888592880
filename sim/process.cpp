#include "sim/process.h"

#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <csignal>

#include "core/text.h"

namespace fxsipd {

unique_fd bind_socket(const socket_address& address, int type) {
  unique_fd fd(::socket(address.family(), type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (const std::string path = socket_path(address); !path.empty()) {
    // A socket has no size. A file with contents means a mistyped path, and is left alone.
    struct stat file {};
    if (::lstat(path.c_str(), &file) == 0 && file.st_size == 0) ::unlink(path.c_str());
  } else if (type == SOCK_STREAM) {
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(fd.get(), address.get(), address.size()) != 0) return {};
  return fd;
}

std::string socket_path(const socket_address& address) {
  if (address.empty() || address.family() != AF_UNIX) return {};
  return reinterpret_cast<const sockaddr_un*>(address.get())->sun_path;
}

std::string endpoint_text(const sockaddr_in& address) {
  return concat({in_addr_to_str(address.sin_addr), ":", std::to_string(ntohs(address.sin_port))});
}

unique_fd catch_termination() {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  return unique_fd(signalfd(-1, &signals, SFD_CLOEXEC));
}

}  // namespace fxsipd
