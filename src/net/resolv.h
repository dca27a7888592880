// Host names to IPv4 addresses: a cache, a lookup that calls back from the main loop, and one that
// blocks. c-ares only builds and reads the messages; sockets and time are the daemon's own.
//
// A stranger chooses the names in a Via, a Contact or a Route, so everything kept here is bounded.
// When a bound is reached the oldest entry gives way: a name server answers a real name in moments,
// so a flood of dead names cannot lock the daemon's own lookups out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/clock.h"
#include "core/klist.h"
#include "core/ksock.h"
#include "core/object.h"
#include "core/unique_fd.h"

namespace fxsipd {

inline constexpr size_t RESOLVER_MAX_SERVERS = 10;
inline constexpr size_t RESOLVER_MAX_LEARNT = 128;  // Entries of the hosts file do not count.
inline constexpr size_t RESOLVER_MAX_WAITERS = 64;
inline constexpr size_t RESOLVER_MAX_HELD_BYTES = size_t{256} * 1024;  // Over all waiters.

struct lookup_item {
  std::optional<steady_time> expiry;  // None for an entry of the hosts file.
  std::string s_name;
  in_addr ip{};

  bool operator<(const lookup_item& other) const { return s_name < other.s_name; }
};

// Called once: with the first address of the answer, or with nothing when the lookup was given up.
using resolver_fn = std::function<void(std::optional<in_addr>)>;

struct wait_item {
  steady_time expiry;
  std::string s_name;
  resolver_fn callback;
  size_t held_bytes = 0;  // What the callback keeps alive.
  bool sent = false;
  uint16_t id = 0;  // Of its query, once that is sent.
};

struct resolver : obj_header {
  static constexpr std::string_view obj_name = "resolver";
  explicit resolver(obj_header* owner = nullptr) : obj_header(obj_name, owner) {}

  unique_fd fd;
  klist<lookup_item, KLIST_ASCENDING> cache;
  klist<wait_item> waiters;  // Oldest first.
  std::vector<sockaddr_in> servers;
};

// Reads the name servers and the fixed names, and opens `fd`. 0, or -1.
int resolver_start(resolver& r, const std::string& resolv_conf_path,
                   const std::optional<std::string>& hosts_path);

// Puts `fd` into the registry with the operations `resolv_send` and `resolv_recv`. 0, or -1.
int resolver_register(resolver& r, ksock_registry& ksocks);

// The cache alone; never waits.
std::optional<in_addr> resolver_lookup(const resolver& r, std::string_view name);

// Starts a lookup whose query the next `resolver_run` sends, once; it is given up after 60 s. To
// make room, older lookups may be given up before this returns.
void resolver_go(resolver& r, std::string_view name, resolver_fn callback, size_t held_bytes = 0);

// Asks the name servers, without looking at the cache, and holds the caller for at most `budget`.
// 0 with `ip` set and cached, 1 when no answer came in time, -1 on an error.
int resolver_instant_go(resolver& r, std::string_view name, in_addr& ip, seconds budget);

// Once per pass of the main loop: expires entries and lookups, and queues the new queries.
void resolver_run(resolver& r, ksock_registry& ksocks);

// The operations of the resolver's socket, one datagram a call. 0, or -1 when the socket failed.
int resolv_send(ksock& sock);
int resolv_recv(resolver& r);

// Queues a copy of `data` on the socket `fd` for a host given by name: at once when the name is
// cached, else when its lookup ends. The datagram is dropped if the lookup fails. -1 when the
// descriptor is not registered. The registry must last as long as the resolver is run.
int ksock_dns_sendto(ksock_registry& ksocks, int fd, std::string_view data, std::string_view host,
                     uint16_t port, resolver& r);

}  // namespace fxsipd
