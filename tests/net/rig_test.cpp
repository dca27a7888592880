// What other tests rely on and would not themselves show to be broken.
#include <gtest/gtest.h>

#include "net/relay.h"
#include "support/child_process.h"
#include "support/relay_server.h"

namespace fxsipd {
namespace {

using namespace loopback;

TEST(ChildProcess, TalksAndEnds) {
  child_process shell({"sh", "-c", "read word; seq 100000; echo $HOME $word >&2; exit 3"},
                      {"HOME=hello"});
  EXPECT_FALSE(shell.wait_for_exit(0ms));
  EXPECT_TRUE(shell.write("world\n"));
  EXPECT_EQ(shell.wait_for_exit(), 3);
  EXPECT_EQ(shell.wait_for_line("hello"), "hello world");
  EXPECT_FALSE(shell.wait_for_line("hello"));
  EXPECT_FALSE(shell.write("anybody?\n"));
  EXPECT_ANY_THROW(child_process({"/nonexistent"}));
}

TEST(ChildProcess, IsReapedEvenIfItIgnoresTheRequestToEnd) {
  pid_t pid = 0;
  {
    child_process stubborn({"sh", "-c", "trap '' TERM; echo ready; read never"});
    ASSERT_TRUE(stubborn.wait_for_line("ready"));
    pid = stubborn.pid();
  }
  EXPECT_EQ(kill(pid, 0), -1);
}

TEST(RelayServer, ForwardsFromThePublicAddress) {
  relay_server server({.ack_udp_keepalives = false});
  const auto client = relay_socket(AF_INET, SOCK_DGRAM, 0);
  client->server = server.address();
  ASSERT_EQ(relay_bind(*client, endpoint("0.0.0.0:5062")), 0);
  ASSERT_TRUE(server.claim_public_address(getpid()));

  const unique_fd peer = bound_socket(SOCK_DGRAM);
  relay_sendto(*client, "ping", address_of(peer));
  EXPECT_EQ(to_str(receive(peer).value().from), "127.0.0.2:5062");
  send_to(peer, "pong", client->public_address);
  ASSERT_TRUE(readable(client->fd));
  std::string buffer(4, '\0');
  EXPECT_EQ(relay_recvfrom(*client, buffer, nullptr), 4);
  EXPECT_EQ(buffer, "pong");
}

}  // namespace
}  // namespace fxsipd
