#include "net/relay_wire.h"

#include <cerrno>

#include "core/md5.h"
#include "core/random.h"
#include "core/text.h"
#include "net/relay_log.h"
#include "net/wire.h"

namespace fxsipd {
namespace {

constexpr uint8_t SOCKS_VERSION = 5;
constexpr uint8_t LOGIN_VERSION = 1;
constexpr uint8_t ADDRESS_IPV4 = 1;
constexpr uint8_t KEEPALIVE_MARK = 0xDB;
constexpr size_t MAX_CREDENTIAL = 255;

enum login_method : uint8_t { METHOD_NONE = 0x00, METHOD_PASSWORD = 0x02, METHOD_QEX = 0xDB };

void put_address(std::string& out, const sockaddr_in& address) {
  wire::put32(out, ntohl(address.sin_addr.s_addr));
  wire::put16(out, ntohs(address.sin_port));
}

void put_counted(std::string& out, std::string_view text) {
  wire::put8(out, static_cast<uint8_t>(text.size()));
  out += text;
}

// What both logins begin with; nothing when the credentials cannot be sent.
std::optional<std::string> start_login(const relay& r) {
  if (!r.user) {
    RELAY_LOG("user name missing");
  } else if (!r.password) {
    RELAY_LOG("password missing");
  } else if (r.user->size() <= MAX_CREDENTIAL && r.password->size() <= MAX_CREDENTIAL) {
    std::string login;
    wire::put8(login, LOGIN_VERSION);
    put_counted(login, *r.user);
    return login;
  }
  RELAY_LOG_FAILED();
  return std::nullopt;
}

std::optional<std::string> relay_simple_auth(const relay& r) {
  RELAY_LOG("using the simple auth method");
  auto login = start_login(r);
  if (login) put_counted(*login, *r.password);
  return login;
}

std::optional<std::string> relay_qex_auth(relay& r) {
  RELAY_LOG("using the qex encrypt auth method");
  auto login = start_login(r);
  if (!login) return std::nullopt;

  // A last byte of 0 would scramble nothing.
  r.session_key = (random_u32() & 0xFFFFFF00) | (1 + random_below(255));
  r.encrypt = true;
  RELAY_LOG("the new encrypt method enabled");

  std::string key;
  wire::put32(key, r.session_key);
  return concat({*login, key, text_of(md5({*r.user, key, *r.password}))});
}

}  // namespace

std::string relay_build_greeting(const relay& r) {
  std::string methods;
  if (r.encrypt) {
    RELAY_LOG("using the new encrypt method");
    wire::put8(methods, METHOD_QEX);
  }
  wire::put8(methods, METHOD_PASSWORD);

  std::string greeting;
  wire::put8(greeting, SOCKS_VERSION);
  put_counted(greeting, methods);
  return greeting;
}

std::optional<std::string> relay_build_auth(relay& r, uint8_t method) {
  switch (method) {
    case METHOD_NONE:
      return std::string();
    case METHOD_PASSWORD:
      return relay_simple_auth(r);
    case METHOD_QEX:
      return relay_qex_auth(r);
    default:
      return std::nullopt;
  }
}

std::string relay_build_request(const relay& r, const sockaddr_in& address) {
  std::string request;
  wire::put8(request, SOCKS_VERSION);
  wire::put8(request, r.command);
  wire::put16(request, ADDRESS_IPV4);
  put_address(request, address);
  return request;
}

std::string relay_build_datagram(const relay& r, std::string_view payload, const sockaddr_in& to) {
  std::string datagram;
  datagram.reserve(RELAY_HEADER_SIZE + payload.size());
  wire::put32(datagram, r.channel_id != 0 ? r.channel_id : ADDRESS_IPV4);
  put_address(datagram, to);
  datagram += payload;
  relay_scramble(r, std::span(datagram).subspan(RELAY_HEADER_SIZE));
  return datagram;
}

void relay_scramble(const relay& r, std::span<char> payload) {
  if (!r.encrypt) return;
  const auto mask = static_cast<char>(r.session_key);
  for (char& byte : payload) byte = static_cast<char>(byte ^ mask);
}

sockaddr_in relay_read_address(std::string_view header) {
  return make_sockaddr_in({htonl(wire::get32(header, 4))}, wire::get16(header, 8));
}

relay_message relay_read_message(std::string_view message) {
  constexpr relay_message malformed{.kind = relay_message::ERROR, .error = EDOM};
  if (message.size() < RELAY_HEADER_SIZE) return malformed;

  const uint8_t mark = wire::get8(message, 0);
  const uint8_t code = wire::get8(message, 1);
  if (mark == KEEPALIVE_MARK) {
    if (code > 1) return {.kind = relay_message::IGNORED};
    return {.kind = code == 0 ? relay_message::KEEPALIVE : relay_message::KEEPALIVE_ACK};
  }
  if (mark != 0) return malformed;
  if (code != 0) return {.kind = relay_message::ERROR, .error = code};
  if (wire::get16(message, 2) != ADDRESS_IPV4) return malformed;  // Or it is a fragment.
  return {.kind = relay_message::PAYLOAD, .source = relay_read_address(message)};
}

}  // namespace fxsipd
