#include "line/uitrans.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/options.h"
#include "line/commands.h"
#include "line/timers.h"
#include "ua/phone.h"

namespace fxsipd {
namespace {

// Together these bound what a line process that never reads can cost.
constexpr size_t MAX_TEXT = 1023;
constexpr size_t MAX_BACKLOG = 1024;

// Poll cannot tell when the receiver of an unconnected socket has room again.
constexpr milliseconds RETRY_INTERVAL = 50ms;

bool on_console(const line& l) {
  return !l.s_ui_path;
}

// Sending. Each is false when the text has to wait.

bool send_to_console(std::string_view text) {
  pollfd out{.fd = STDOUT_FILENO, .events = POLLOUT};
  if (poll(&out, 1, 0) <= 0) return false;
  const std::string shown = concat({"\033[1;36m", text, "\n\033[m"});
  return write(STDOUT_FILENO, shown.data(), shown.size()) >= 0 ||
         (errno != EAGAIN && errno != EINTR);
}

bool send_datagram(line& l, std::string_view datagram) {
  if (sendto(l.ui_fd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL, l.ui_peer.get(),
             l.ui_peer.size()) >= 0) {
    return true;
  }
  if (errno == EAGAIN || errno == EINTR) return false;
  LOG_FMT("send error:%s", std::strerror(errno));
  return true;
}

bool send_text(line& l, const std::string& text) {
  if (on_console(l)) return send_to_console(text);
  if (!send_datagram(l, {text.c_str(), text.size() + 1})) return false;
  if (gi_old_ui == UI_DIALECT_CCP) {
    LOG_FMT("send msg to ui socket=%d addr:%s\n%s\n", l.ui_fd.get(), l.s_ui_path->c_str(),
            text.c_str());
  } else {
    LOG_FMT("send msg:%s to ui socket=%d addr:%s\n", text.c_str(), l.ui_fd.get(),
            l.s_ui_path->c_str());
  }
  return true;
}

// Sends what the line process will take. While it takes anything the next try comes at once.
ktimer_result ui_trans_send(line& l) {
  const size_t before = l.ui_backlog.size();
  while (!l.ui_backlog.empty() && send_text(l, l.ui_backlog.front())) l.ui_backlog.pop_front();
  if (!l.ui_backlog.empty()) {
    line_set_timer(l, l.ui_backlog.size() < before ? 0ms : RETRY_INTERVAL, ui_trans_send);
  }
  return KTIMER_DONE;
}

// Receiving.

void read_console(line& l, ksock& sock) {
  std::vector<char>& buffer = phone_of(l).gs_buffer;
  const ssize_t size = read(sock.fd, buffer.data(), buffer.size());
  if (size < 0 && (errno == EAGAIN || errno == EINTR)) return;
  const bool at_end = size <= 0;
  if (at_end) sock.fd = -1;
  if (!at_end) l.console_input.append(buffer.data(), static_cast<size_t>(size));

  std::string_view rest = l.console_input;
  for (size_t end = 0; (end = rest.find('\n')) != std::string_view::npos;) {
    line_process_command(l, rest.substr(0, end + 1));
    rest.remove_prefix(end + 1);
  }
  if (at_end || rest.size() >= buffer.size()) line_process_command(l, std::exchange(rest, {}));
  l.console_input = std::string(rest);
}

void ui_trans_recv(line& l, ksock& sock) {
  if (on_console(l)) return read_console(l, sock);
  std::vector<char>& buffer = phone_of(l).gs_buffer;
  const ssize_t size = recv(sock.fd, buffer.data(), buffer.size(), 0);
  if (size < 0) return;
  const std::string_view text(buffer.data(), static_cast<size_t>(size));
  LOG_FMT("receive %d bytes from UI socket=%d addr=%s: %.*s", static_cast<int>(size), sock.fd,
          l.s_ui_path->c_str(), LOG_VIEW(text));
  line_process_command(l, text);
}

// Reading takes a pending error off a socket, and finds the end of a pipe.
constexpr auto& ui_trans_error = ui_trans_recv;

// Opening.

unique_fd failed(const char* step, int error) {
  LOG_FMT("%s error:%s", step, std::strerror(error));
  return {};
}

unique_fd create_ui_socket(line& l) {
  const auto remote = parse_sockaddr_in(*l.s_ui_path);
  unique_fd fd(socket(remote ? AF_INET : AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return failed("socket create", errno);
  if (remote) {
    const socket_address peer(*remote);
    if (connect(fd.get(), peer.get(), peer.size()) != 0) return failed("connect", errno);
    return fd;
  }
  const auto own = socket_address::local(l.s_ui_cli_path);
  const auto peer = socket_address::local(*l.s_ui_path);
  if (!own || !peer) return failed("socket bind", ENAMETOOLONG);
  unlink(l.s_ui_cli_path.c_str());
  LOG_FMT("create socket %d with %s", fd.get(), l.s_ui_cli_path.c_str());
  if (bind(fd.get(), own->get(), own->size()) != 0) return failed("socket bind", errno);
  l.ui_peer = *peer;
  return fd;
}

// Unlike every later text, it has no terminator.
void greet(line& l) {
  if (gi_old_ui == UI_DIALECT_DEFAULT) send_datagram(l, "RSIP");
  if (gi_old_ui == UI_DIALECT_CCP) {
    send_datagram(l, "STATE CCP/1.0\nphone-state: START-IN-PROGRESS\n");
  }
}

}  // namespace

int line_connect_ui(line& l) {
  LOG_CHECKPOINT();
  if (!on_console(l)) {
    l.ui_fd = create_ui_socket(l);
    if (!l.ui_fd) {
      LOG_MSG("socket create error!");
      return -1;
    }
    greet(l);
  }
  return ksock_register(phone_of(l).ksocks, on_console(l) ? STDIN_FILENO : l.ui_fd.get(),
                        {.recv = [&l](ksock& sock) { ui_trans_recv(l, sock); },
                         .error = [&l](ksock& sock) { ui_trans_error(l, sock); }});
}

void line_ui_cmd(line& l, std::string_view text) {
  if (!on_console(l) && !l.ui_fd) return;
  if (l.ui_backlog.size() == MAX_BACKLOG) l.ui_backlog.pop_front();
  std::string kept(text.substr(0, MAX_TEXT));
  if (l.ui_backlog.empty()) {
    if (send_text(l, kept)) return;
    line_set_timer(l, 0ms, ui_trans_send);
  }
  l.ui_backlog.push_back(std::move(kept));
}

}  // namespace fxsipd
