#include "support/relay_server.h"

#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>

#include <array>
#include <cstring>

#include "core/md5.h"
#include "core/text.h"

namespace fxsipd {
namespace {

using namespace std::string_literals;
using namespace loopback;

const std::string KEEPALIVE = "\xDB\0\0\1\0\0\0\0\0\0"s;
const std::string KEEPALIVE_ACK = "\xDB\1\0\1\0\0\0\0\0\0"s;
const std::string PLAIN_HEADER = "\0\0\0\1"s;

std::string address_bytes(const sockaddr_in& address) {
  std::string bytes(6, '\0');
  std::memcpy(bytes.data(), &address.sin_addr, 4);
  std::memcpy(bytes.data() + 4, &address.sin_port, 2);
  return bytes;
}

// Of a request or a datagram.
sockaddr_in address_in(std::string_view message) {
  sockaddr_in address{.sin_family = AF_INET};
  std::memcpy(&address.sin_addr, &message[4], 4);
  std::memcpy(&address.sin_port, &message[8], 2);
  return address;
}

std::string counted(const std::string& text) {
  return static_cast<char>(text.size()) + text;
}

// Sets SO_REUSEADDR on the UDP socket that the process has bound to the port.
bool share_udp_port(pid_t process, in_port_t port) {
  const unique_fd handle(static_cast<int>(syscall(SYS_pidfd_open, process, 0)));
  for (int number = 0; handle && number < 256; ++number) {
    const unique_fd copy(static_cast<int>(syscall(SYS_pidfd_getfd, handle.get(), number, 0)));
    int protocol = 0;
    socklen_t size = sizeof protocol;
    getsockopt(copy.get(), SOL_SOCKET, SO_PROTOCOL, &protocol, &size);
    if (protocol != IPPROTO_UDP || address_of(copy).sin_port != port) continue;
    const int on = 1;
    return setsockopt(copy.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
  }
  return false;
}

}  // namespace

relay_server::relay_server(relay_script script)
    : script_(std::move(script)),
      listener_(bound_socket(SOCK_STREAM | SOCK_NONBLOCK, script_.address)),
      endpoint_(bound_socket(SOCK_DGRAM, make_sockaddr_in(script_.address.sin_addr, 0))),
      outside_(bound_socket(SOCK_DGRAM, make_sockaddr_in(script_.address.sin_addr, 0))),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  listen(listener_.get(), 8);
  thread_ = std::thread(&relay_server::serve, this);
}

relay_server::~relay_server() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  eventfd_write(wake_.get(), 1);
  thread_.join();
}

relay_seen relay_server::seen() const {
  const std::lock_guard lock(mutex_);
  return seen_;
}

bool relay_server::wait_until(const std::function<bool(const relay_seen&)>& condition) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, PATIENCE, [&] { return condition(seen_); });
}

void relay_server::send_control(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  write_control(bytes);
}

void relay_server::send_datagram(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, PATIENCE, [&] { return client_.has_value(); });
  send_to(endpoint_, bytes, client_.value());
}

void relay_server::close_control() {
  const std::lock_guard lock(mutex_);
  shutdown(control_.get(), SHUT_RDWR);  // The server's thread sees the end, and closes.
}

bool relay_server::claim_public_address(pid_t client) {
  const std::lock_guard lock(mutex_);
  if (seen_.request.empty()) return false;
  const in_port_t port = address_in(seen_.request).sin_port;
  if (!share_udp_port(client, port)) return false;
  public_ = bound_socket(SOCK_DGRAM, make_sockaddr_in(script_.address.sin_addr, ntohs(port)));
  eventfd_write(wake_.get(), 1);
  return true;
}

// Every socket is tried after every wait, and none of them blocks.
void relay_server::serve() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::vector<pollfd> watched;
    for (const int fd : {wake_.get(), listener_.get(), control_.get(), endpoint_.get(),
                         outside_.get(), public_.get()}) {
      watched.push_back({.fd = fd, .events = POLLIN});
    }
    lock.unlock();
    poll(watched.data(), watched.size(), -1);
    lock.lock();

    eventfd_t wakes = 0;
    eventfd_read(wake_.get(), &wakes);
    accept_client();
    read_control();
    read_datagram();
    forward_to_client(outside_);
    forward_to_client(public_);
    changed_.notify_all();
  }
}

void relay_server::accept_client() {
  unique_fd accepted(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!accepted) return;
  const int on = 1;
  setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  control_ = std::move(accepted);
  public_.reset();
  seen_ = {.connections = seen_.connections + 1};
  input_.clear();
  expected_ = relay_step::greeting;
  mask_ = 0;
  client_.reset();
}

void relay_server::read_control() {
  std::array<char, 4096> block{};
  const ssize_t size = recv(control_.get(), block.data(), block.size(), MSG_DONTWAIT);
  if (size <= 0) {
    if (size == 0 || errno != EAGAIN) control_.reset();
    return;
  }
  input_.append(block.data(), static_cast<size_t>(size));
  if (expected_ == relay_step::none) seen_.control.append(block.data(), static_cast<size_t>(size));
  while (advance_set_up()) {
  }
  for (; expected_ == relay_step::none && input_.size() >= 10; input_.erase(0, 10)) {
    if (input_.starts_with(KEEPALIVE) && script_.ack_control_keepalives) {
      write_control(KEEPALIVE_ACK);
    }
  }
}

// Answers the next message of the set-up. False when that is not all here yet, or was the last.
bool relay_server::advance_set_up() {
  const auto byte = [&](size_t at) -> size_t {
    return at < input_.size() ? static_cast<uint8_t>(input_[at]) : 0;
  };
  const auto take = [&](size_t size, std::string& message) {
    if (input_.size() < size) return false;
    message = input_.substr(0, size);
    input_.erase(0, size);
    return true;
  };

  if (expected_ == relay_step::greeting && take(2 + byte(1), seen_.greeting)) {
    const auto method = static_cast<char>(script_.method);
    if (method == 0) return answer(relay_step::greeting, "\5\0"s, relay_step::request);
    const bool offered = seen_.greeting.find(method, 2) != std::string::npos;
    return answer(relay_step::greeting, "\5"s + (offered ? method : '\xFF'), relay_step::login);
  }
  if (expected_ == relay_step::login &&
      take(byte(1) + (script_.method == 0xDB ? 22 : 3 + byte(2 + byte(1))), seen_.login)) {
    if (login_is_right()) return answer(relay_step::login, "\1\0"s, relay_step::request);
    write_control("\1\1");
    control_.reset();
    expected_.reset();
  }
  if (expected_ == relay_step::request && take(10, seen_.request)) {
    sockaddr_in bound = address_of(endpoint_);
    if (script_.announce_any_address) bound.sin_addr = {INADDR_ANY};
    const std::string reply =
        "\5"s + static_cast<char>(script_.reply_code) + "\0\1"s + address_bytes(bound);
    if (answer(relay_step::request, reply, relay_step::none) && seen_.request[1] == 4 &&
        script_.reply_code == 0) {
      answer(relay_step::channel_id, script_.channel_id, relay_step::none);
    }
  }
  return false;
}

bool relay_server::answer(relay_step step, std::string_view bytes, relay_step next) {
  if (step == script_.close_at) control_.reset();
  if (step == script_.close_at || step == script_.stall_at) {
    expected_.reset();
    return false;
  }
  write_control(bytes);
  expected_ = next;
  return true;
}

bool relay_server::login_is_right() {
  const std::string start = "\1" + counted(script_.user);
  if (script_.method != 0xDB) return seen_.login == start + counted(script_.password);
  const std::string key = seen_.login.substr(seen_.login.size() - 20, 4);
  mask_ = key.back();
  return seen_.login == concat({start, key, text_of(md5({script_.user, key, script_.password}))});
}

void relay_server::write_control(std::string_view bytes) {
  send(control_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string relay_server::scrambled(std::string_view payload) const {
  std::string result(payload);
  for (char& c : result) c = static_cast<char>(c ^ mask_);
  return result;
}

void relay_server::read_datagram() {
  const auto got = receive(endpoint_, 0ms);
  if (!got || expected_ != relay_step::none) return;
  client_ = got->from;
  const std::string& data = seen_.datagrams.emplace_back(got->data);
  const std::string& header = seen_.request[1] == 4 ? script_.channel_id : PLAIN_HEADER;
  if (data == KEEPALIVE) {
    if (script_.ack_udp_keepalives) send_to(endpoint_, KEEPALIVE_ACK, *client_);
  } else if (data.size() >= 10 && data.starts_with(header)) {
    const sockaddr_in peer = address_in(data);
    if (ntohl(peer.sin_addr.s_addr) >> 24 != IN_LOOPBACKNET) return;  // Tests stay on this host.
    send_to(public_ ? public_ : outside_, scrambled(data.substr(10)), peer);
  }
}

void relay_server::forward_to_client(const unique_fd& outside) {
  const auto got = receive(outside, 0ms);
  if (!got || !client_) return;
  send_to(endpoint_, PLAIN_HEADER + address_bytes(got->from) + scrambled(got->data), *client_);
}

}  // namespace fxsipd
