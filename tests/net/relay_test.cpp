#include "net/relay.h"

#include <gtest/gtest.h>

#include "net/bytes.h"
#include "net/relay_wire.h"
#include "support/relay_server.h"

namespace fxsipd {
namespace {

using namespace loopback;

const std::string KEEPALIVE = hex("db000001 000000000000");
const std::string ACK = hex("db010001 000000000000");
const sockaddr_in ANYWHERE = endpoint("0.0.0.0");

// A handle and its server.
struct relay_pair {
  explicit relay_pair(const relay_script& script = {}, int type = SOCK_DGRAM)
      : server(script), handle(relay_socket(AF_INET, type, 0)) {
    relay_setopt(r, RELAY_OPT_SERVER, server.address());
    relay_setopt(r, RELAY_OPT_USER, "bob");
    relay_setopt(r, RELAY_OPT_PASSWORD, "secret");
  }

  // 0 or the error. The port that is drawn may be in use on this host; the daemon also tries again.
  int bind() {
    while (relay_bind(r, ANYWHERE) != 0) {
      if (r.last_error != EADDRINUSE) return r.last_error;
    }
    return 0;
  }

  // The next datagram, as "payload from source" or as "error N".
  std::string receive_text() {
    if (!readable(r.fd)) return "nothing";
    std::string buffer(64, '\0');
    sockaddr_in from{};
    const ssize_t size = relay_recvfrom(r, buffer, &from);
    if (size < 0) return error(r.last_error);
    return buffer.substr(0, static_cast<size_t>(size)) + " from " + to_str(from);
  }

  static std::string error(int code) { return "error " + std::to_string(code); }

  relay_server server;
  std::unique_ptr<relay> handle;
  relay& r = *handle;
};

const relay_script NO_ACKS{.ack_control_keepalives = false, .ack_udp_keepalives = false};

TEST(Relay, CarriesDatagramsBothWaysWithEveryMethodAndOption) {
  const struct {
    uint8_t method;
    int encrypt;
    int channel;
    const char* greeting;
    const char* login_start;
    size_t login_size;
    const char* request_start;
    const char* header;
  } cases[] = {
      {0x00, 0, 0, "050102", "", 0, "05030001 00000000", "00000001"},
      {0x02, 0, 1, "050102", "0103626f62 06736563726574", 12, "05040001 00000000", "c1c2c3c4"},
      {0x02, 1, 0, "0502db02", "0103626f62 06736563726574", 12, "05030001 00000000", "00000001"},
      {0xDB, 1, 0, "0502db02", "0103626f62", 25, "05030001 00000000", "00000001"},
      {0xDB, 1, 1, "0502db02", "0103626f62", 25, "05040001 00000000", "c1c2c3c4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    relay_pair pair({.method = c.method, .announce_any_address = c.channel == 1});
    relay_setopt(pair.r, RELAY_OPT_ENCRYPT, c.encrypt);
    relay_setopt(pair.r, RELAY_OPT_UDP_EXT1, c.channel);
    ASSERT_EQ(pair.bind(), 0);
    EXPECT_EQ(pair.receive_text(), pair.error(EAGAIN));  // The answer to the first keep-alive.

    const unique_fd peer = bound_socket(SOCK_DGRAM);
    EXPECT_EQ(relay_sendto(pair.r, "ping", address_of(peer)), 4);
    const datagram ping = receive(peer).value();
    EXPECT_EQ(ping.data, "ping");
    send_to(peer, "pong", ping.from);
    EXPECT_EQ(pair.receive_text(), "pong from " + to_str(address_of(peer)));

    const relay_seen seen = pair.server.seen();
    const uint16_t port = ntohs(address_of(pair.r.fd).sin_port);
    EXPECT_EQ(to_str(relay_getsockname(pair.r).value()), "127.0.0.2:" + std::to_string(port));
    EXPECT_EQ(seen.greeting, hex(c.greeting));
    EXPECT_TRUE(seen.login.starts_with(hex(c.login_start)));
    EXPECT_EQ(seen.login.size(), c.login_size);
    EXPECT_EQ(seen.request, hex(c.request_start) + be16(port));
    EXPECT_TRUE(seen.datagrams.back().starts_with(hex(c.header)));
    EXPECT_EQ(seen.datagrams.back().ends_with("ping"), c.method != 0xDB);
  }
}

TEST(Relay, DrawsKeysAndPortsWithinTheirRanges) {
  relay r{.user = "bob", .password = "secret"};
  for (int i = 0; i < 3000; ++i) {
    const uint32_t previous = r.session_key;
    ASSERT_NE(relay_build_auth(r, 0xDB).value().at(8), 0);
    ASSERT_NE(r.session_key, previous);
  }
  // Nobody listens at this address, but the port is bound before that shows.
  const unique_fd deaf = bound_socket(SOCK_STREAM);
  for (int i = 0; i < 300; ++i) {
    const auto handle = relay_socket(AF_INET, SOCK_DGRAM, 0);
    handle->server = address_of(deaf);
    ASSERT_EQ(i % 2 ? relay_bind(*handle, ANYWHERE) : relay_do_cmd(*handle, ANYWHERE), -1);
    if (handle->last_error == EADDRINUSE) continue;
    ASSERT_EQ(handle->last_error, ECONNREFUSED);
    ASSERT_GE(ntohs(address_of(handle->fd).sin_port), i % 2 ? 1024 : 5000);
  }
}

TEST(Relay, AFailedSetUpTellsItsReason) {
  const std::pair<relay_script, int> cases[] = {
      {{.method = 0x01}, EACCES},
      {{.method = 0x02, .password = "other"}, EACCES},
      {{.method = 0xDB, .password = "other"}, EACCES},
      {{.reply_code = 1}, 1},
      {{.reply_code = 0x80}, 0x80},
      {{.close_at = relay_step::greeting}, EPIPE},
      {{.method = 0x02, .close_at = relay_step::login}, EPIPE},
      {{.stall_at = relay_step::greeting}, ETIMEDOUT},
      {{.stall_at = relay_step::channel_id}, ETIMEDOUT},
  };
  for (const auto& [script, error] : cases) {
    relay_pair pair(script);
    pair.r.encrypt = pair.r.udp_ext1 = true;
    if (error == ETIMEDOUT) relay_setopt(pair.r, RELAY_OPT_TIMEOUT, 1);
    EXPECT_EQ(pair.bind(), error);
    EXPECT_FALSE(relay_getsockname(pair.r));
    EXPECT_EQ(relay_sendto(pair.r, "x", endpoint("127.0.0.1:9")), -1);
    EXPECT_EQ(pair.r.last_error, ENOTTY);
  }
}

TEST(Relay, RefusesWhatCannotBeSent) {
  for (const relay_opt option : {RELAY_OPT_USER, RELAY_OPT_PASSWORD}) {
    for (const auto& text : {std::optional<std::string>(), {std::string(256, 'x')}}) {
      relay_pair pair({.method = 0x02});
      relay_setopt(pair.r, option, text);
      EXPECT_EQ(pair.bind(), EACCES);
      EXPECT_EQ(pair.server.seen().login, "");
    }
  }
  EXPECT_FALSE(relay_socket(AF_INET6, SOCK_DGRAM, 0));
  relay_pair pair;
  EXPECT_EQ(relay_setopt(pair.r, RELAY_OPT_SERVER, sockaddr_in{}), -1);
  EXPECT_EQ(relay_setopt(pair.r, RELAY_OPT_USER, 1), -1);
  EXPECT_EQ(relay_bind(pair.r, endpoint("10.0.0.1")), -1);
  EXPECT_EQ(pair.r.last_error, EINVAL);
}

TEST(Relay, SortsOutWhatArrives) {
  relay_pair pair(NO_ACKS);
  ASSERT_EQ(pair.bind(), 0);
  const std::string header = hex("00000001 0a000001 13c4");
  const std::pair<std::string, std::string> cases[] = {
      {header, " from 10.0.0.1:5060"},
      {header + std::string(100, 'x'), std::string(64, 'x') + " from 10.0.0.1:5060"},
      {header.substr(0, 9), pair.error(EDOM)},
      {"", pair.error(EDOM)},
      {hex("01000001 0a000001 13c4"), pair.error(EDOM)},
      {hex("00000101 0a000001 13c4"), pair.error(EDOM)},
      {hex("00000004 0a000001 13c4"), pair.error(EDOM)},
      {hex("00710001 0a000001 13c4"), pair.error(0x71)},
      {hex("db070001 000000000000"), pair.error(EAGAIN)},
  };
  for (const auto& [bytes, expected] : cases) {
    pair.server.send_datagram(bytes);
    EXPECT_EQ(pair.receive_text(), expected);
  }

  const sockaddr_in client =
      make_sockaddr_in(endpoint("127.0.0.1").sin_addr, ntohs(address_of(pair.r.fd).sin_port));
  const unique_fd stranger = bound_socket(SOCK_DGRAM, endpoint("127.0.0.2"));
  for (const std::string& forged : {header + "BYE", ACK}) {
    send_to(stranger, forged, client);
    EXPECT_EQ(pair.receive_text(), pair.error(EAGAIN));
  }
  EXPECT_EQ(pair.r.unanswered_keepalives, 1);
}

TEST(Relay, TheSeventhUnansweredKeepaliveFails) {
  relay_pair pair(NO_ACKS);
  ASSERT_EQ(pair.bind(), 0);
  const auto successes = [&] {
    int count = 0;
    while (count < 100 && relay_keepalive(pair.r) == 0) ++count;
    return count;
  };
  EXPECT_EQ(successes(), 5);  // The set-up sent the first.

  pair.server.send_datagram(ACK);
  EXPECT_EQ(pair.receive_text(), pair.error(EAGAIN));
  EXPECT_EQ(successes(), 6);

  // A message that arrives in two pieces must not put the reader out of step.
  pair.server.send_control(ACK.substr(0, 3));
  ASSERT_TRUE(readable(pair.r.control_fd));
  EXPECT_EQ(successes(), 0);
  pair.server.send_control(ACK.substr(3));
  ASSERT_TRUE(readable(pair.r.control_fd));
  EXPECT_EQ(successes(), 6);
}

TEST(Relay, AnswersTheServersKeepalivesOnBothSockets) {
  relay_pair pair(NO_ACKS);
  ASSERT_EQ(pair.bind(), 0);
  pair.server.send_datagram(KEEPALIVE);
  EXPECT_EQ(pair.receive_text(), pair.error(EAGAIN));
  pair.server.send_control("ten others" + KEEPALIVE);
  ASSERT_TRUE(readable(pair.r.control_fd));
  EXPECT_EQ(relay_keepalive(pair.r), 0);
  EXPECT_TRUE(pair.server.wait_until([](const relay_seen& seen) {
    return seen.control == KEEPALIVE + ACK + KEEPALIVE &&
           seen.datagrams == std::vector{KEEPALIVE, ACK, KEEPALIVE};
  }));
}

TEST(Relay, AClosedConnectionIsAnErrorAndNoSignal) {
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    relay_pair pair(NO_ACKS, type);
    ASSERT_EQ(pair.bind(), 0);
    pair.server.close_control();
    const unique_fd& control = type == SOCK_DGRAM ? pair.r.control_fd : pair.r.fd;
    ASSERT_TRUE(readable(control));
    if (type == SOCK_STREAM) shutdown(control.get(), SHUT_WR);  // As after the server's reset.
    EXPECT_EQ(relay_keepalive(pair.r), -1);
    EXPECT_EQ(relay_keepalive(pair.r), -1);
    EXPECT_EQ(pair.r.last_error, EPIPE);
    EXPECT_EQ(relay_send(pair.r, "x"), -1);
  }
}

TEST(Relay, AStreamIsScrambledBothWays) {
  relay_pair pair({.method = 0xDB}, SOCK_STREAM);
  pair.r.encrypt = true;
  ASSERT_EQ(relay_connect(pair.r, endpoint("10.0.0.1:80")), 0);
  EXPECT_EQ(pair.server.seen().request, hex("05010001 0a000001 0050"));

  const std::string scrambled(2500, static_cast<char>('a' ^ pair.server.seen().login.at(8)));
  EXPECT_EQ(relay_send(pair.r, std::string(2500, 'a')), 2500);
  EXPECT_TRUE(pair.server.wait_until([&](const auto& seen) { return seen.control == scrambled; }));
  pair.server.send_control(scrambled.substr(0, 3));
  std::string buffer = "....";
  EXPECT_EQ(relay_recv(pair.r, buffer), 3);
  EXPECT_EQ(buffer, "aaa.");

  EXPECT_EQ(relay_listen(pair.r), 0);
  EXPECT_EQ(relay_send(pair.r, "x"), -1);
  EXPECT_EQ(pair.r.last_error, ENOTTY);
}

}  // namespace
}  // namespace fxsipd
