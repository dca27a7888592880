// Finding, at start-up, the relay server that will carry the SIP traffic.
#include "app/relay_startup.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/relay_server.h"

namespace fxsipd {
namespace {

using namespace loopback;

TEST(RelayStartup, EntriesAreTakenInTurnAndKeepThePortBeforeThemWhenTheyNameNone) {
  const std::string list = "10.0.0.1:7000,,10.0.0.2";
  std::string_view cursor = list;
  sockaddr_in address = endpoint("0.0.0.0:1080");

  EXPECT_EQ(get_next_relay_server_addr(cursor, address), 1);
  EXPECT_EQ(to_str(address), "10.0.0.1:7000");
  EXPECT_EQ(get_next_relay_server_addr(cursor, address), -1);  // A name that does not resolve.
  EXPECT_EQ(cursor, "10.0.0.2");
  EXPECT_EQ(get_next_relay_server_addr(cursor, address), 1);
  EXPECT_EQ(to_str(address), "10.0.0.2:7000");
  EXPECT_EQ(get_next_relay_server_addr(cursor, address), 0);
}

app_config relay_config(std::string servers, int port = 0) {
  app_config config;
  config.s_relay_servers = std::move(servers);
  config.i_relay_port = port;
  return config;
}

// A refusal other than a time-out is tried again, up to five times on one server.
TEST(RelayStartup, AServerThatRefusesHasFiveAttemptsAndThenTheNextOneIsTried) {
  const relay_server refusing({.reply_code = 1});
  const relay_server accepting;
  const sockaddr_in default_server = accepting.address();
  const auto handle = bind_relay_socket(relay_config(
      concat({",", to_str(refusing.address()), ",", in_addr_to_str(default_server.sin_addr)}),
      ntohs(default_server.sin_port)));

  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->server.sin_port, default_server.sin_port);
  EXPECT_EQ(refusing.seen().connections, 5);
  EXPECT_EQ(accepting.seen().connections, 1);
}

TEST(RelayStartupDeathTest, EndsTheProcessWhenNoServerAccepts) {
  // Nothing listens there, so every attempt is refused at once.
  EXPECT_EXIT(bind_relay_socket(relay_config("127.0.0.1:1,,127.0.0.1", 1)),
              testing::ExitedWithCode(255), "cannot bind relay socket!");
}

}  // namespace
}  // namespace fxsipd
