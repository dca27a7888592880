// What a re-INVITE does in each state of the line, and what ends a stream on the way.
#include <functional>

#include "support/scenario.h"

namespace fxsipd {
namespace {

using reinvite_rules = scenario;

// An offer like `sdp`, whose stream has port 0.
std::string at_port_zero(std::string sdp) {
  const size_t port = sdp.find("m=audio ") + std::string_view("m=audio ").size();
  return sdp.replace(port, sdp.find(' ', port) - port, "0");
}

// The line's state decides.

TEST_F(reinvite_rules, fax_offer_leaves_the_channel_of_a_held_call_off) {
  start_registered({"--t38"});
  struct row {
    const char* hold;
    const char* then;
    texts shown;
  };
  const row rows[] = {
      {":hold", "hu", {"SCRI PICK UP TO RECONNECT 555", "lchold"}},
      {":transfer", "", {}},
  };
  for (const row& each : rows) {
    SCOPED_TRACE(each.hold);
    sip_leg call = call_in(phone);
    phone.send(each.hold);
    call.accept_hold();
    if (*each.then != '\0') phone.send(each.then);
    phone.take();
    phone.gateway.take_history();

    EXPECT_EQ(call.reinvite({.media = "image"}).body_line("m="), "m=image 10000 udptl t38");
    phone.expect(each.shown);
    EXPECT_EQ(phone.gateway.take_history(), texts{});
    phone.expect_media({"off ulaw " + call.rtp_address()});

    // Ringing back, the call ends with the user's refusal; held, with the far end's BYE.
    phone.send("hu").take();
    if (each.shown.empty()) {
      far_hang_up(phone, call);
    } else {
      call.accept("BYE");
    }
  }
}

TEST_F(reinvite_rules, state_that_has_no_use_for_an_offer_is_left_as_it_is) {
  // Ringing out, this mode does not take an answer that holds, so the call stays unconnected.
  start_registered({"--mode", "5"});
  sip_leg call = dial(phone);
  call.reply(180);
  call.answer({.address = "0.0.0.0"});
  phone.take();
  EXPECT_EQ(phone.state(), LS_REMOTE_RINGING);

  call.reinvite();
  phone.expect_nothing();
  EXPECT_EQ(phone.state(), LS_REMOTE_RINGING);
  hang_up(phone, call);
}

TEST_F(reinvite_rules, far_end_that_takes_up_a_held_call_is_heard_at_its_new_address) {
  start_registered();
  const std::pair<const char*, std::function<void(sip_leg&)>> rows[] = {
      {"holding",
       [&](sip_leg& call) {
         phone.send(":hold");
         call.accept_hold();
       }},
      {"dial tone",
       [&](sip_leg& call) {
         phone.send("hf");
         call.accept_hold();
       }},
      {"busy tone after another call",
       [&](sip_leg& call) {
         phone.send("hf");
         call.accept_hold();
         sip_leg other = dial_again(phone, "666");
         other.request("BYE");
         other.expect("200 BYE");
       }},
  };
  for (const auto& [name, hold] : rows) {
    SCOPED_TRACE(name);
    sip_leg call = call_in(phone);
    hold(call);
    phone.take();

    call.reinvite({.address = "127.0.0.9", .port = 30000});
    EXPECT_EQ(phone.state(), LS_CONNECTED);
    phone.expect_media({"on ulaw 127.0.0.9:30000"});
    hang_up(phone, call);
  }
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
