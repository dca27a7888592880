#include "net/stun_helpers.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "core/clock.h"
#include "core/log.h"
#include "core/md5.h"
#include "core/random.h"
#include "core/text.h"
#include "net/host.h"
#include "net/wire.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_HOST_TEXT = 511;
constexpr uint16_t NO_PORT = 0xFFFF;

std::string hex32(uint32_t value) {
  std::string bytes;
  wire::put32(bytes, value);
  return to_hex(bytes_of(bytes));
}

}  // namespace

uint32_t stunRand() {
  return random_u32();
}

int64_t stunGetSystemTimeSecs() {
  return clock_wall();
}

bool stunParseHostName(std::string_view text, stun_address& out, uint16_t default_port) {
  std::string_view rest = text.substr(0, MAX_HOST_TEXT);
  const std::string_view host = take_until(rest, ':');
  const bool has_port = !rest.empty() && std::all_of(rest.begin(), rest.end(), is_digit);
  const int port = has_port ? to_int(rest) : default_port;
  if (port < 1024 || port >= NO_PORT) return false;

  int error = 0;
  const auto address = host_address(host, &error);
  if (!address) {
    LOG_ERR("error was %d", error);
    out.address = INADDR_LOOPBACK;
    return false;
  }
  out = {.port = static_cast<uint16_t>(port), .address = ntohl(address->s_addr)};
  return true;
}

bool stunParseServerName(std::string_view text, stun_address& out) {
  if (stunParseHostName(text, out, STUN_DEFAULT_PORT)) return true;
  out.port = NO_PORT;
  return false;
}

std::vector<uint32_t> stunFindLocalInterfaces(size_t capacity) {
  std::vector<uint32_t> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* at = list; at != nullptr && found.size() < capacity; at = at->ifa_next) {
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr.s_addr);
    if (ip >> 24 != IN_LOOPBACKNET) found.push_back(ip);
  }
  freeifaddrs(list);
  return found;
}

std::string stunCreateUserName(const stun_address& source) {
  return concat({hex32(source.address), ":", hex32(stunRand()), ":",
                 hex32(static_cast<uint32_t>(stunGetSystemTimeSecs())), ":",
                 to_hex(stunComputeHmac())});
}

std::string stunCreatePassword() {
  return to_hex(stunComputeHmac());
}

stun_credentials stunGetUserNameAndPassword(const stun_address& source) {
  return {.username = stunCreateUserName(source), .password = stunCreatePassword()};
}

}  // namespace fxsipd
