#include "net/resolv.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/file.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "net/wire.h"

namespace fxsipd {
namespace {

constexpr seconds LEARNT_LIFETIME = 3600s;
constexpr seconds WAITER_LIFETIME = 60s;
constexpr size_t MAX_LINE = 99;  // With its line end.
constexpr size_t MAX_QUEUED_QUERIES = 64;

// Far more than the 512 bytes that a server may send us (RFC 1035 section 2.3.4).
using answer_buffer = std::array<char, 4096>;

// The two files.

// The next line with its line end.
std::string_view take_line(std::string_view& rest) {
  const std::string_view whole = rest;
  take_until(rest, '\n');
  return whole.substr(0, whole.size() - rest.size());
}

std::string_view take_word(std::string_view& rest) {
  rest = trim(rest);
  const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
  rest.remove_prefix(word.size());
  return word;
}

// 0.0.0.0 is no place to send to.
std::optional<in_addr> parse_host_address(std::string_view text) {
  const auto address = parse_in_addr(text);
  return address && address->s_addr != INADDR_ANY ? address : std::nullopt;
}

void read_servers(resolver& r, std::string_view text) {
  while (!text.empty() && r.servers.size() < RESOLVER_MAX_SERVERS) {
    std::string_view line = take_line(text);
    LOG_FMT("line = %.*s", LOG_VIEW(line));
    if (line.size() > MAX_LINE) {
      LOG_MSG("the config line is too long!");
      continue;
    }
    const std::string_view keyword = take_word(line);
    const std::string_view value = take_word(line);
    LOG_FMT("%.*s:%.*s", LOG_VIEW(keyword), LOG_VIEW(value));
    if (!iequals(keyword, "nameserver")) continue;
    if (const auto address = parse_host_address(value)) {
      r.servers.push_back(make_sockaddr_in(*address, NS_DEFAULTPORT));
    }
  }
}

void read_hosts(resolver& r, std::string_view text) {
  while (!text.empty()) {
    std::string_view line = take_line(text);
    if (line.starts_with('#')) continue;
    if (line.size() > MAX_LINE) {
      LOG_MSG("hosts file line too long!");
      continue;
    }
    const auto address = parse_host_address(take_word(line));
    const std::string_view name = take_word(line);
    if (address && !name.empty()) {
      klist_insert(r.cache, lookup_item{.s_name = std::string(name), .ip = *address});
    }
  }
}

// Queries and answers.

unique_fd open_socket() {
  return unique_fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// Unguessable, or anybody could answer in the server's name (RFC 5452 section 4.3).
uint16_t new_query_id() {
  return static_cast<uint16_t>(random_u32());
}

// Nothing for a text that is no domain name.
std::optional<std::string> make_query(const std::string& name, uint16_t id) {
  unsigned char* bytes = nullptr;
  int size = 0;
  if (ares_mkquery(name.c_str(), ns_c_in, ns_t_a, id, 1, &bytes, &size) != ARES_SUCCESS) {
    return std::nullopt;
  }
  std::string query(text_of({bytes, static_cast<size_t>(size)}));
  ares_free_string(bytes);
  return query;
}

struct dns_answer {
  uint16_t id = 0;
  in_addr ip{};
  std::vector<std::string> names;  // The canonical name and its aliases.

  bool answers(uint16_t query_id, std::string_view name) const {
    return id == query_id && std::find(names.begin(), names.end(), name) != names.end();
  }
};

// Nothing unless the datagram is from one of our servers and holds an address.
std::optional<dns_answer> read_answer(const resolver& r, std::string_view datagram,
                                      const sockaddr_in& from) {
  const auto is_sender = [&](const sockaddr_in& server) { return same_endpoint(server, from); };
  if (std::none_of(r.servers.begin(), r.servers.end(), is_sender)) return std::nullopt;

  hostent* parsed = nullptr;
  const int status = ares_parse_a_reply(
      bytes_of(datagram).data(), static_cast<int>(datagram.size()), &parsed, nullptr, nullptr);
  const std::unique_ptr<hostent, decltype(&ares_free_hostent)> host(parsed, ares_free_hostent);
  // An answer that holds only a CNAME parses, with an empty list of addresses.
  if (status != ARES_SUCCESS || host->h_addr_list[0] == nullptr) return std::nullopt;

  dns_answer answer{.id = wire::get16(datagram, 0)};
  std::memcpy(&answer.ip, host->h_addr_list[0], sizeof answer.ip);
  if (host->h_name != nullptr) answer.names.emplace_back(host->h_name);
  for (char** alias = host->h_aliases; *alias != nullptr; ++alias)
    answer.names.emplace_back(*alias);
  return answer;
}

struct reception {
  ssize_t size = 0;  // Negative after an error, which has been logged.
  std::optional<dns_answer> answer;
};

// Takes one datagram off the socket. Nothing when none was waiting.
std::optional<reception> receive_answer(const resolver& r, int fd) {
  answer_buffer buffer;
  sockaddr_in from{};
  socklen_t from_size = sizeof from;
  const ssize_t size = TEMP_FAILURE_RETRY(recvfrom(fd, buffer.data(), buffer.size(), 0,
                                                   reinterpret_cast<sockaddr*>(&from), &from_size));
  if (size < 0) {
    if (errno == EAGAIN) return std::nullopt;
    LOG_FMT("recv error:%s", strerror(errno));
    return reception{.size = size};
  }
  return reception{size, read_answer(r, {buffer.data(), static_cast<size_t>(size)}, from)};
}

bool send_query(int fd, std::string_view query, const socket_address& to) {
  if (TEMP_FAILURE_RETRY(sendto(fd, query.data(), query.size(), 0, to.get(), to.size())) >= 0) {
    return true;
  }
  LOG_FMT("send error:%s", strerror(errno));
  return false;
}

// The cache and the waiters.

// A name has one learnt entry, the latest.
void learn(resolver& r, const std::string& name, in_addr ip) {
  klist_delete(r.cache,
               [&](const lookup_item& item) { return item.expiry && item.s_name == name; });

  size_t learnt = 0;
  const lookup_item* oldest = nullptr;
  for (const lookup_item& item : r.cache) {
    if (!item.expiry) continue;
    ++learnt;
    if (oldest == nullptr || item.expiry < oldest->expiry) oldest = &item;
  }
  if (learnt >= RESOLVER_MAX_LEARNT) {
    klist_delete(r.cache, [&](const lookup_item& item) { return &item == oldest; });
  }
  klist_insert(r.cache, lookup_item{clock_now() + LEARNT_LIFETIME, name, ip});
}

void give_up_oldest(resolver& r) {
  if (const auto waiter = klist_pop(r.waiters)) waiter->callback(std::nullopt);
}

bool has_room(const resolver& r, size_t bytes) {
  for (const wait_item& waiter : r.waiters) bytes += waiter.s_name.size() + waiter.held_bytes;
  return r.waiters.size() < RESOLVER_MAX_WAITERS && bytes <= RESOLVER_MAX_HELD_BYTES;
}

// Ends every lookup of the name, so a later query makes up for an earlier one that was lost.
void complete(resolver& r, const std::string& name, in_addr ip) {
  learn(r, name, ip);
  // All are taken out before the first callback runs: it may start a lookup.
  std::vector<resolver_fn> callbacks;
  const auto has_name = [&](const wait_item& waiter) { return waiter.s_name == name; };
  while (auto waiter = klist_remove_get(r.waiters, has_name)) {
    callbacks.push_back(std::move(waiter->callback));
  }
  for (const resolver_fn& callback : callbacks) callback(ip);
}

void wait_item_do(wait_item& waiter, const resolver& r, ksock_registry& ksocks) {
  waiter.sent = true;
  waiter.id = new_query_id();
  if (const auto query = make_query(waiter.s_name, waiter.id)) {
    for (const sockaddr_in& server : r.servers) ksock_sendto(ksocks, r.fd.get(), *query, server);
  }
}

void send_buf_resolv(std::optional<in_addr> ip, ksock_registry& ksocks, int fd,
                     std::string_view data, uint16_t port) {
  if (ip) ksock_sendto(ksocks, fd, data, make_sockaddr_in(*ip, port));
}

}  // namespace

int resolver_start(resolver& r, const std::string& resolv_conf_path,
                   const std::optional<std::string>& hosts_path) {
  const auto config = read_file(resolv_conf_path);
  if (!config) {
    LOG_FMT("open config file error:%s", strerror(errno));
    return -1;
  }
  read_servers(r, *config);

  if (hosts_path) {
    const auto hosts = read_file(*hosts_path);
    if (!hosts) {
      LOG_FMT("open hosts file error:%s", strerror(errno));
      return -1;
    }
    read_hosts(r, *hosts);
  }

  r.fd = open_socket();
  if (!r.fd) {
    LOG_MSG("create resolver socket error!");
    return -1;
  }
  return 0;
}

int resolver_register(resolver& r, ksock_registry& ksocks) {
  return ksock_register(ksocks, r.fd.get(),
                        {.send = resolv_send, .recv = [&r](ksock&) { resolv_recv(r); }});
}

std::optional<in_addr> resolver_lookup(const resolver& r, std::string_view name) {
  const auto item = std::find_if(r.cache.begin(), r.cache.end(),
                                 [&](const lookup_item& entry) { return entry.s_name == name; });
  return item == r.cache.end() ? std::nullopt : std::optional(item->ip);
}

void resolver_go(resolver& r, std::string_view name, resolver_fn callback, size_t held_bytes) {
  while (!r.waiters.empty() && !has_room(r, name.size() + held_bytes)) give_up_oldest(r);
  klist_push_back(r.waiters, wait_item{.expiry = clock_now() + WAITER_LIFETIME,
                                       .s_name = std::string(name),
                                       .callback = std::move(callback),
                                       .held_bytes = held_bytes});
}

int resolver_instant_go(resolver& r, std::string_view name, in_addr& ip, seconds budget) {
  const unique_fd fd = open_socket();
  if (!fd) {
    LOG_FMT("socket create error:%s", strerror(errno));
    std::exit(-1);
  }

  log_flush();  // The lookup may hold the loop for the whole budget.
  const std::string host(name);
  const uint16_t id = new_query_id();
  const auto query = make_query(host, id);
  if (!query) return -1;
  for (const sockaddr_in& server : r.servers) send_query(fd.get(), *query, server);

  const steady_time deadline = clock_now() + budget;
  while (clock_now() < deadline) {
    pollfd entry{.fd = fd.get(), .events = POLLIN};
    const int ready = poll(&entry, 1, clock_timeout_until(deadline));
    if (ready == 0) break;
    if (ready < 0 && errno != EINTR) {
      LOG_FMT("poll error:%s", strerror(errno));
      return -1;
    }
    const auto received = receive_answer(r, fd.get());
    if (!received) continue;
    if (received->size < 0) return -1;
    if (received->answer && received->answer->answers(id, host)) {
      ip = received->answer->ip;
      learn(r, host, ip);
      return 0;
    }
  }
  LOG_MSG(" resolve timeout");
  return 1;
}

void resolver_run(resolver& r, ksock_registry& ksocks) {
  const steady_time now = clock_now();
  klist_delete(r.cache, [&](const lookup_item& item) { return item.expiry && *item.expiry < now; });
  while (!r.waiters.empty() && r.waiters.begin()->expiry < now) give_up_oldest(r);

  for (wait_item& waiter : r.waiters) {
    if (waiter.sent) continue;
    // One datagram leaves per pass, but a lookup queues one per server: in a flood of names the
    // queue would grow for ever. The lookups wait instead, and they are bounded.
    const ksock* sock = ksock_find(ksocks, r.fd.get());
    if (sock != nullptr && sock->send_queue.size() >= MAX_QUEUED_QUERIES) break;
    wait_item_do(waiter, r, ksocks);
  }
}

int resolv_send(ksock& sock) {
  const auto query = klist_pop(sock.send_queue);
  return !query || send_query(sock.fd, query->data, query->addr) ? 0 : -1;
}

int resolv_recv(resolver& r) {
  const auto received = receive_answer(r, r.fd.get());
  if (!received) return 0;
  if (received->size == 0) LOG_MSG("recv 0 byte!");
  if (received->size <= 0) return -1;
  if (!received->answer) return 0;

  const dns_answer& answer = *received->answer;
  const wait_item* asked = klist_search(r.waiters, [&](const wait_item& waiter) {
    return waiter.sent && answer.answers(waiter.id, waiter.s_name);
  });
  if (asked != nullptr) complete(r, std::string(asked->s_name), answer.ip);  // A copy: it goes.
  return 0;
}

int ksock_dns_sendto(ksock_registry& ksocks, int fd, std::string_view data, std::string_view host,
                     uint16_t port, resolver& r) {
  if (ksock_find(ksocks, fd) == nullptr) {
    LOG_FMT("sock = %d not found!", fd);
    return -1;
  }
  if (const auto ip = resolver_lookup(r, host)) {
    return ksock_sendto(ksocks, fd, data, make_sockaddr_in(*ip, port));
  }
  auto send_later = [&ksocks, fd, port, copy = std::string(data)](std::optional<in_addr> ip) {
    send_buf_resolv(ip, ksocks, fd, copy, port);
  };
  resolver_go(r, host, std::move(send_later), data.size());
  return 0;
}

}  // namespace fxsipd
