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

// Where the call is when another telephone's 200 comes. Each leaves the INVITE challenged by a
// proxy and by the server, and answered by the first telephone.
struct fork_case {
  const char* name;
  std::function<void(rig& r, sip_leg& call)> before;
  bool call_goes_on;
};
using late_fork = scenario_with<fork_case>;

TEST_P(late_fork, is_acknowledged_with_the_credentials_and_ended_once) {
  rig_peer& other_proxy = add_peer("127.0.0.4");
  start_registered();
  sip_leg call = dial(phone);
  server.reply(call.invite, 407, {{R"(Proxy-Authenticate: Digest realm="a", nonce="na")"}});
  call.expect_each({"ACK", "INVITE"});
  server.reply(call.invite, 401, {{R"(WWW-Authenticate: Digest realm="b", nonce="nb")"}});
  const sip_text invite = call.expect_each({"ACK", "INVITE"});
  call.reply(180);
  GetParam().before(*this, call);

  // The other telephone is reached through another proxy, which stays on the way.
  sip_leg fork = other_proxy.leg_of(invite);
  const sip_text late = server.reply(invite, 200,
                                     {{"To: " + fork.local, "Contact: <sip:far@127.0.0.3:5060>",
                                       "Record-Route: <sip:127.0.0.4;lr>"},
                                      call.sdp({.port = 30000})});
  // The ACK carries the INVITE's credentials, every realm's (RFC 3261 section 13.2.2.4).
  const sip_text ack = fork.expect("ACK sip:far@127.0.0.3:5060");
  EXPECT_EQ(ack.header("Route"), "<sip:127.0.0.4;lr>");
  EXPECT_EQ(ack.header("To"), fork.local);
  EXPECT_EQ(ack.cseq(), invite.cseq());
  EXPECT_EQ(ack.credentials(), invite.credentials());

  // The BYE answers one challenge, as the call's own does.
  const sip_text bye = fork.expect("BYE sip:far@127.0.0.3:5060");
  EXPECT_EQ(bye.header("Route"), "<sip:127.0.0.4;lr>");
  EXPECT_EQ(bye.header("To"), fork.local);
  other_proxy.challenge(bye, 407);
  const sip_text again = fork.expect("BYE sip:far@127.0.0.3:5060");
  EXPECT_EQ(again.header("To"), fork.local);
  EXPECT_GT(again.cseq(), bye.cseq());
  EXPECT_TRUE(again.is_authorized(OWN_PASSWORD));
  other_proxy.challenge(again, 407);
  fork.expect_nothing();

  // Each repetition of the 200 gets an ACK: the kept one, and once that has gone a new one. None
  // gets a second BYE.
  advance(500ms);
  server.send(late);
  EXPECT_EQ(fork.expect("ACK").text, ack.text);
  advance(10s);
  server.send(late);
  const sip_text later = fork.expect("ACK sip:far@127.0.0.3:5060");
  EXPECT_EQ(later.cseq(), invite.cseq());
  EXPECT_EQ(later.credentials(), invite.credentials());
  fork.expect_nothing();

  if (GetParam().call_goes_on) {
    phone.expect_nothing();
    EXPECT_EQ(phone.state(), LS_CONNECTED);
    hang_up(phone, call);
  }
}

void answer(rig& r, sip_leg& call) {
  call.reply(200, {.body = call.sdp()});
  call.expect("ACK");
  r.phone.take();
}

INSTANTIATE_TEST_SUITE_P(
    forked_call, late_fork,
    testing::Values(fork_case{"while_the_call_goes_on", answer, true},
                    fork_case{"after_the_call_has_ended_and_gone",
                              [](rig& r, sip_leg& call) {
                                answer(r, call);
                                r.hang_up(r.phone, call);
                              },
                              false},
                    // The first telephone answered as we gave up (RFC 3261 section 9.1).
                    fork_case{"after_the_first_answer_crossed_our_cancel",
                              [](rig& r, sip_leg& call) {
                                r.phone.send("hu");
                                const sip_text cancel = call.expect("CANCEL");
                                r.server.reply(call.invite, 200, {.body = call.sdp()});
                                call.expect("ACK");
                                r.server.reply(call.expect("BYE"), 200);
                                r.server.reply(cancel, 200);
                                r.phone.take();
                              },
                              false}),
    case_name);

}  // namespace
}  // namespace fxsipd
