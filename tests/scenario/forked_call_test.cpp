// A call that a proxy forks to two telephones, both of which answer.
#include "support/scenario.h"

namespace fxsipd {
namespace {

using forked_call = scenario;

TEST_F(forked_call, second_answer_is_acknowledged_and_ended_once) {
  rig_peer& second_phone = add_peer("127.0.0.3");
  start_registered();
  sip_leg call = dial(phone);
  call.reply(180);
  const sip_text first = call.reply(200, {.body = call.sdp()});
  call.expect("ACK");
  phone.take();

  // Its 200 comes through the proxy, and names the second telephone as its target.
  sip_leg fork = second_phone.leg_of(call.invite);
  const sip_text late = server.reply(
      call.invite, 200,
      {{"To: " + fork.local, "Contact: <sip:far@127.0.0.3:5060>"}, call.sdp({.port = 30000})});
  const sip_text ack = fork.expect("ACK sip:far@127.0.0.3:5060");
  EXPECT_EQ(ack.header("To"), fork.local);
  EXPECT_EQ(ack.cseq(), late.cseq());
  const sip_text bye = fork.expect("BYE sip:far@127.0.0.3:5060");
  EXPECT_EQ(bye.header("To"), fork.local);
  EXPECT_GT(bye.cseq(), late.cseq());
  second_phone.reply(bye, 200);

  // Its repetitions are answered with the same ACK, and with nothing else.
  advance(500ms);
  server.send(late);
  EXPECT_EQ(fork.expect("ACK").text, ack.text);
  fork.expect_nothing();

  // The first telephone's call goes on, even once its own 200 is too old to be answered.
  advance(10s);
  server.send(first);
  call.expect_nothing();
  phone.expect_nothing();
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
