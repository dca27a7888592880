#include "line/mgtrans.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "line/timers.h"
#include "ua/call_sdp.h"
#include "ua/phone.h"

namespace fxsipd {
namespace {

constexpr milliseconds RECONNECT_INTERVAL = 1s;

constexpr const char* EVENT_CLIENT_PATH = "/tmp/.mg_cli0";

unique_fd failed(const char* step, int error) {
  LOG_FMT("%s error:%s", step, std::strerror(error));
  return {};
}

unique_fd create_mg_socket(const std::string& address) {
  const auto inet = parse_sockaddr_in(address);
  const auto peer = inet ? socket_address(*inet) : socket_address::local(address);
  if (!peer) return failed("connect", ENAMETOOLONG);
  unique_fd fd(socket(peer->family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return failed("socket create", errno);
  if (const auto own = inet ? std::nullopt : socket_address::local(EVENT_CLIENT_PATH)) {
    unlink(EVENT_CLIENT_PATH);
    if (bind(fd.get(), own->get(), own->size()) != 0) return failed("socket bind", errno);
  }
  if (connect(fd.get(), peer->get(), peer->size()) != 0) return failed("connect", errno);
  return fd;
}

void mg_trans_error(line& l, ksock& sock) {
  LOG_CHECKPOINT();
  LOG_MSG("restart mg....");
  sock.fd = -1;
  l.mg_fd.reset();
  line_connect_mg(l);
}

void mg_trans_recv(line& l, ksock& sock) {
  LOG_CHECKPOINT();
  std::vector<char>& buffer = phone_of(l).gs_buffer;
  const ssize_t size = recv(sock.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (size == 0 || (size < 0 && errno != EINTR && errno != EAGAIN)) mg_trans_error(l, sock);
}

ktimer_result line_connect_mg_timer(line& l) {
  unique_fd fd = create_mg_socket(l.s_mg_path);
  if (!fd) {
    LOG_MSG("mg connect error!");
    return KTIMER_AGAIN;
  }
  l.mgcli.reset();
  l.mgcli = create_mgcli(l.s_mg_path);
  if (!l.mgcli) {
    LOG_MSG("mg client create error!");
    return KTIMER_AGAIN;
  }
  line_media_init(l);
  l.mg_fd = std::move(fd);
  ksock_register(phone_of(l).ksocks, l.mg_fd.get(),
                 {.recv = [&l](ksock& sock) { mg_trans_recv(l, sock); },
                  .error = [&l](ksock& sock) { mg_trans_error(l, sock); }});
  return KTIMER_DONE;
}

}  // namespace

void line_connect_mg(line& l) {
  line_set_timer(l, RECONNECT_INTERVAL, line_connect_mg_timer);
}

}  // namespace fxsipd
