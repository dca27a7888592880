/*
 * Accepts connections, gathers their bytes, cuts them into length-prefixed packets and sends back
 * what the gateway object answers to each. The serving thread and the public calls share this
 * work: both go through catch_up, which takes the lock, reads the waiting input and answers it. A
 * public call then reads or changes the state under that same lock, so requests that were already
 * waiting meet the state from before the call.
 */
#include "sim/mgsim.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <list>
#include <mutex>
#include <thread>

#include "media/mgconn.h"
#include "sim/mgsim_gateway.h"
#include "sim/process.h"

namespace fxsipd {
namespace {

// Room for the longest packet. A peer that is further ahead does not wait for its replies.
constexpr size_t MAX_UNANSWERED = 128 * 1024;

// The input holds received bytes that are not yet answered, at most part of a packet once catch_up
// is done. An ended connection is no longer read, but its input is still answered before it is
// dropped.
struct connection {
  unique_fd fd;
  std::vector<uint8_t> input;
  bool ended = false;
  mgsim_peer peer;
};

}  // namespace

// The thread waits on the epoll descriptor without the lock, and does everything else under it. So
// any caller that holds the lock can do the thread's work, or change the sockets it waits for.
struct mgsim::server {
  server(std::string_view text, mgsim_options options)
      : address_text(text),
        address(mgcli_parse_address(text).value_or(socket_address())),
        gateway(std::move(options)) {}

  // Joining first means that the thread no longer uses the members when they are destroyed.
  // Sessions still open then end without a report, as disconnect is not called for them.
  ~server() {
    eventfd_write(quit.get(), 1);
    thread.join();
    if (!path.empty()) ::unlink(path.c_str());
  }

  // The lock, once everything sent so far has been dealt with.
  [[nodiscard]] std::unique_lock<std::mutex> catch_up() {
    std::unique_lock lock(mutex);
    while (take_input()) {
    }
    // Ends first: the ports of a session that was closed before a request are free for it.
    for (const bool ended : {true, false}) {
      for (auto at = connections.begin(); at != connections.end();) {
        // The first pass answers what an ended connection had sent, then drops it whatever came of
        // that. The second drops a live one only when answer returns false. So if a client closes
        // a session that held port 10000 and opens a channel on a new connection, 10000 is free
        // again when the open is answered.
        const bool over = at->ended == ended && (!answer(*at) || ended);
        at = over ? drop(at) : std::next(at);
      }
    }
    return lock;
  }

  bool listen() {
    if (listener) return true;
    unique_fd fd = bind_socket(address, SOCK_STREAM);
    if (!fd || ::listen(fd.get(), SOMAXCONN) != 0) return false;
    if (address.family() == AF_INET) {  // Keep the port that the system chose.
      // After a start on port 0 this holds a real port, so a stop and a start come back on the
      // same one.
      address = socket_local_address(fd.get()).value();
      address_text = endpoint_text(address.inet());
    }
    path = socket_path(address);
    watch(fd, EPOLL_CTL_ADD);
    listener = std::move(fd);
    return true;
  }

  void go_away() {
    if (listener) watch(listener, EPOLL_CTL_DEL);
    listener.reset();
    while (!connections.empty()) drop(connections.begin());
  }

  std::mutex mutex;
  std::string address_text;
  socket_address address;
  std::string path;  // The socket file, once it is ours.
  mgsim_gateway gateway;
  unique_fd listener;
  std::list<connection> connections;

 private:
  void serve() {
    pollfd fds[] = {{quit.get(), POLLIN}, {epoll.get(), POLLIN}};
    while (fds[0].revents == 0) {
      if (::poll(fds, std::size(fds), -1) > 0) catch_up().unlock();
    }
  }

  void watch(const unique_fd& fd, int operation) {
    epoll_event event{.events = EPOLLIN, .data = {.fd = fd.get()}};
    epoll_ctl(epoll.get(), operation, fd.get(), &event);
  }

  // False when there was nothing to take.
  bool take_input() {
    std::array<epoll_event, 32> events;
    // The timeout is 0 because the lock is held, and a wait here would block the callers.
    const int count = epoll_wait(epoll.get(), events.data(), events.size(), 0);
    bool taken = false;
    for (int i = 0; i < count; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      const auto from = std::find_if(connections.begin(), connections.end(),
                                     [&](const connection& c) { return c.fd.get() == fd; });
      // A descriptor that belongs to no connection is the listener's, the only other one watched.
      taken |= from == connections.end() ? accept() : receive(*from);
    }
    return taken;
  }

  bool accept() {
    unique_fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return false;
    watch(fd, EPOLL_CTL_ADD);
    connections.push_back({.fd = std::move(fd)});
    return true;
  }

  bool receive(connection& from) {
    std::array<uint8_t, 1024> chunk;
    const ssize_t size = ::recv(from.fd.get(), chunk.data(), chunk.size(), 0);
    if (size < 0 && errno == EAGAIN) return false;
    if (size > 0 && from.input.size() < MAX_UNANSWERED) {
      from.input.insert(from.input.end(), chunk.begin(), chunk.begin() + size);
    } else {
      from.ended = true;
      // Epoll would go on reporting an ended socket as readable, and catch_up would never leave
      // its loop.
      watch(from.fd, EPOLL_CTL_DEL);
    }
    return true;
  }

  // Answers every complete packet. False when the connection is to be closed.
  bool answer(connection& to) {
    for (;;) {
      wire_reader reader(to.input);
      const auto payload = reader.take(reader.u16());
      if (!reader.ok()) return true;
      const mgsim_reply reply = gateway.answer(to.peer, payload);
      to.input.erase(to.input.begin(), to.input.begin() + reader.result());
      const ssize_t sent =
          ::send(to.fd.get(), reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
      // The socket does not block, so a reply that its buffer cannot take whole also ends the
      // connection.
      if (sent != std::ssize(reply.bytes) || reply.hang_up) return false;
    }
  }

  std::list<connection>::iterator drop(std::list<connection>::iterator at) {
    if (!at->ended) watch(at->fd, EPOLL_CTL_DEL);
    gateway.disconnect(at->peer);
    return connections.erase(at);
  }

  unique_fd epoll{epoll_create1(EPOLL_CLOEXEC)};
  unique_fd quit{eventfd(0, EFD_CLOEXEC)};
  std::thread thread{[this] { serve(); }};  // Last, so that all it uses is there.
};

mgsim::mgsim(std::string_view address, mgsim_options options)
    : server_(std::make_unique<server>(address, std::move(options))) {
  start();
}

// Defined here because unique_ptr needs the complete server type to delete it.
mgsim::~mgsim() = default;

bool mgsim::listening() const {
  const auto lock = server_->catch_up();
  return static_cast<bool>(server_->listener);
}

std::string mgsim::address() const {
  const auto lock = server_->catch_up();
  return server_->address_text;
}

void mgsim::stop() {
  const auto lock = server_->catch_up();
  server_->go_away();
}

bool mgsim::start() {
  const auto lock = server_->catch_up();
  return server_->listen();
}

void mgsim::set_codecs(std::vector<std::string> codecs) {
  const auto lock = server_->catch_up();
  server_->gateway.options.codecs = std::move(codecs);
}

void mgsim::fail(mgsim_fault fault, std::optional<mg_msg_type> request, int times) {
  const auto lock = server_->catch_up();
  // Requests that were waiting have been answered in catch_up, so the fault meets only later ones.
  server_->gateway.fault = {fault, request, times};
}

void mgsim::announce(std::string_view bytes) {
  const auto lock = server_->catch_up();
  for (const connection& open : server_->connections) {
    if (open.peer.session || open.peer.greeted) continue;
    ::send(open.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
}

mgsim_state mgsim::state() {
  const auto lock = server_->catch_up();
  mgsim_state state{.sessions_opened = server_->gateway.sessions_opened,
                    .requests = server_->gateway.requests};
  for (const connection& open : server_->connections) {
    if (open.peer.session) {
      state.sessions.push_back(*open.peer.session);
    } else {
      // A connection that greets and later opens a channel counts only as a session.
      ++(open.peer.greeted ? state.control_connections : state.silent_connections);
    }
  }
  // The list is in order of acceptance, but a number is given at a connection's first request
  // other than the greeting, so a later connection can have the lower one.
  std::sort(state.sessions.begin(), state.sessions.end(),
            [](const mgsim_session& a, const mgsim_session& b) { return a.number < b.number; });
  return state;
}

std::vector<std::string> mgsim::take_history() {
  const auto lock = server_->catch_up();
  const auto history = std::exchange(server_->gateway.history, {});
  return {history.begin(), history.end()};
}

}  // namespace fxsipd
