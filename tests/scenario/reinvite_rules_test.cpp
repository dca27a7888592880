// What a re-INVITE does, and what ends a stream on the way.
#include "support/scenario.h"

namespace fxsipd {
namespace {

using reinvite_rules = scenario;

// An offer like `sdp`, whose stream has port 0.
std::string at_port_zero(std::string sdp) {
  const size_t port = sdp.find("m=audio ") + std::string_view("m=audio ").size();
  return sdp.replace(port, sdp.find(' ', port) - port, "0");
}

// Port 0 (RFC 3264 sections 6 and 8.2).

TEST_F(reinvite_rules, stream_ended_by_port_zero_is_answered_so_and_carries_nothing) {
  start_registered();
  sip_leg call = call_in(phone);
  call.request("INVITE", {.body = at_port_zero(call.sdp())});
  const sip_text ok = call.expect_each({"100", "200"});
  call.ack(ok);
  EXPECT_EQ(ok.body_lines("m="), texts{"m=audio 0 RTP/AVP 0"});
  phone.expect_media({"off ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(reinvite_rules, stream_offered_with_port_zero_in_a_new_call_is_none_to_use) {
  start_registered();
  sip_leg refused = server.open();
  refused.request("INVITE", {.body = at_port_zero(refused.sdp())});
  refused.ack(refused.expect("606"));
  phone.expect({"T_OB_DTMF 0"});

  sip_leg call = server.open();
  call.request("INVITE", {.body = at_port_zero(call.sdp()) + "m=audio 4002 RTP/AVP 8\r\n"});
  call.expect_each({"100", "180"});
  phone.send("hd").take();
  const sip_text ok = call.expect("200 INVITE");
  call.ack(ok);
  EXPECT_EQ(ok.body_lines("m="), (texts{"m=audio 0 RTP/AVP 0", "m=audio 10000 RTP/AVP 8"}));
  phone.expect_media({"on alaw 127.0.0.2:4002"});
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
