#include <gtest/gtest.h>

#include "net/stun.h"
#include "support/child_process.h"
#include "support/loopback.h"

namespace fxsipd {
namespace {

using namespace loopback;

TEST(Coturn, TellsTheSocketItsAddress) {
  const child_process coturn({"turnserver", "-n", "--stun-only", "-L", "127.0.0.1", "--no-cli",
                              "--no-tls", "--no-dtls", "-l", "stdout", "--pidfile",
                              "/tmp/stun.pid"});
  const unique_fd sip = bound_socket(SOCK_DGRAM, endpoint("127.0.0.7:5062"));

  // The request is repeated until the server is up, as the daemon's is.
  const std::string request = stunEncodeMessage(stunBuildReqSimple());
  std::optional<datagram> answer;
  for (int attempt = 0; attempt < 200 && !answer; ++attempt) {
    send_to(sip, request, endpoint("127.0.0.1:3478"));
    answer = receive(sip, 100ms);
  }
  ASSERT_TRUE(answer) << coturn.output();

  stun_msg msg;
  EXPECT_TRUE(stunParseMessage(answer->data, msg, true));
  EXPECT_TRUE(stunAnswersLastRequest(msg));
  EXPECT_EQ(msg.mappedAddress, (stun_address{.port = 5062, .address = 0x7F000007}));
}

}  // namespace
}  // namespace fxsipd
