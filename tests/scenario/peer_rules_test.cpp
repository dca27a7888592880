// What RFC 3261 asks of us toward any peer: addresses of any length.
#include "support/scenario.h"

namespace fxsipd {
namespace {

using peer_rules = scenario;

// Whatever the daemon reads it can answer, and read again in the peer's next request.

TEST_F(peer_rules, addresses_of_any_length_are_answered) {
  start_registered();
  sip_leg outside = server.open();
  outside.remote = "sip:h";
  outside.request("OPTIONS", {{"From: sip:g;tag=1"}});
  const sip_text ok = outside.expect("200 OPTIONS");
  EXPECT_EQ(ok.header("From"), "<sip:g>;tag=1");
  EXPECT_EQ(ok.header_uri("To"), "sip:h");
  EXPECT_FALSE(ok.to_tag().empty());

  sip_leg call = server.open();
  call.remote = "sip:h";
  call.request("INVITE", {.body = call.sdp()});
  call.expect_each({"100", "180"});
  phone.send("hd");
  const sip_text answer = call.expect("200 INVITE");
  EXPECT_EQ(answer.header_uri("To"), "sip:h");
  call.ack(answer);
  phone.take();
  // Its To is now "<sip:h>" with our tag.
  far_hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
