#include "core/ksock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <string>
#include <utility>

#include "core/unique_fd.h"

namespace fxsipd {
namespace {

struct socket_pair {
  socket_pair() {
    std::array<int, 2> ends{};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends.data()), 0);
    near.reset(ends[0]);
    far.reset(ends[1]);
  }
  unique_fd near;
  unique_fd far;
};

class Ksock : public testing::Test {
 protected:
  // Operations that note their calls under `name`.
  ksock_ops noting(const std::string& name) {
    return {.send =
                [=, this](ksock& sock) {
                  calls += name + ":send(" + klist_pop(sock.send_queue).value().data + ") ";
                },
            .recv = [=, this](ksock&) { calls += name + ":recv "; },
            .error = [=, this](ksock&) { calls += name + ":error "; }};
  }

  std::string pass() {
    EXPECT_GE(ksock_run(ksocks, 0), 0);
    return std::exchange(calls, "");
  }

  ksock_registry ksocks;
  socket_pair low;
  socket_pair high;
  std::string calls;
};

TEST_F(Ksock, QueuedDatagramsLeaveOneAPassOldestFirst) {
  ASSERT_EQ(ksock_register(ksocks, low.near.get(), noting("a")), 0);
  EXPECT_EQ(pass(), "");

  const sockaddr_in to = parse_sockaddr_in("192.0.2.1:7").value();
  EXPECT_EQ(ksock_send(ksocks, low.near.get(), "1"), 0);
  EXPECT_EQ(ksock_sendto(ksocks, low.near.get(), "2", to), 0);
  auto& queue = ksock_find(ksocks, low.near.get())->send_queue;
  EXPECT_TRUE(klist_first(queue)->addr.empty());
  EXPECT_TRUE(same_endpoint(klist_last(queue)->addr.inet(), to));

  EXPECT_EQ(pass(), "a:send(1) ");
  EXPECT_EQ(pass(), "a:send(2) ");
  EXPECT_EQ(pass(), "");
}

TEST_F(Ksock, ServesSocketsInDescriptorOrderEachReceiveSendError) {
  ksock_register(ksocks, high.near.get(), noting("high"));
  ksock_register(ksocks, low.near.get(), noting("low"));
  ksock_send(ksocks, low.near.get(), "x");
  low.far.reset();
  ASSERT_EQ(write(high.far.get(), "y", 1), 1);
  EXPECT_EQ(pass(), "low:recv low:send(x) low:error high:recv ");
}

TEST_F(Ksock, ASocketClosedByItsReceiveOperationGetsNoFurtherCall) {
  for (socket_pair* pair : {&low, &high}) {
    ksock_ops ops = noting("closed");
    ops.recv = [pair](ksock& sock) {
      pair->near.reset();
      sock.fd = -1;
    };
    ksock_register(ksocks, pair->near.get(), ops);
    ksock_send(ksocks, pair->near.get(), "x");
    pair->far.reset();
  }
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(ksocks.size(), 1U);
  EXPECT_EQ(ksock_send(ksocks, -1, "x"), -1);
  EXPECT_EQ(pass(), "");
  EXPECT_TRUE(ksocks.empty());
}

TEST_F(Ksock, ADescriptorRegisteredAnewDoesNotInheritTheEventsOfThePass) {
  ksock_register(ksocks, low.near.get(), {.recv = [&](ksock& sock) {
                   ksock_unregister(ksocks, sock.fd);
                   ksock_unregister(ksocks, high.near.get());
                   EXPECT_EQ(ksock_register(ksocks, high.near.get(), noting("new")), 0);
                 }});
  ksock_register(ksocks, high.near.get(), noting("old"));
  ASSERT_EQ(write(low.far.get(), "x", 1), 1);
  ASSERT_EQ(write(high.far.get(), "x", 1), 1);
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(pass(), "new:recv ");
}

TEST_F(Ksock, RefusesBadRegistrationsAndUnknownDescriptors) {
  ksock_register(ksocks, low.near.get(), noting("a"));
  EXPECT_EQ(ksock_register(ksocks, low.near.get(), noting("again")), -1);
  EXPECT_EQ(ksock_register(ksocks, -1, noting("none")), -1);
  EXPECT_EQ(ksock_send(ksocks, high.near.get(), "x"), -1);
  EXPECT_EQ(ksock_sendto(ksocks, high.near.get(), "x", {}), -1);
  EXPECT_EQ(ksocks.size(), 1U);
  EXPECT_EQ(pass(), "");
}

TEST(Address, ParsesADottedAddressWithAnOptionalPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.1", "10.0.0.1:5060"},
      {"10.0.0.1:3478", "10.0.0.1:3478"},
      {"10.1:0", "10.0.0.1:0"},
      {"10.0.0.1:65535", "10.0.0.1:65535"},
      {"10.0.0.1:65536", "refused"},
      {"10.0.0.1:4294972356", "refused"},
      {"10.0.0.1:-1", "refused"},
      {"10.0.0.256", "refused"},
      {"/tmp/mg0", "refused"},
      {"example.org:5060", "refused"},
      {"", "refused"},
  };
  for (const auto& [text, expected] : cases) {
    const auto got = parse_sockaddr_in(text);
    EXPECT_EQ(got ? in_addr_to_str(got->sin_addr) + ":" + std::to_string(ntohs(got->sin_port))
                  : "refused",
              expected)
        << text;
  }
}

TEST(Address, ALocalPathMustFitWithItsTerminator) {
  EXPECT_EQ(socket_address::local(std::string(107, 'p')).value().family(), AF_UNIX);
  EXPECT_FALSE(socket_address::local(std::string(108, 'p')));
  EXPECT_FALSE(socket_address::local(""));
}

}  // namespace
}  // namespace fxsipd
