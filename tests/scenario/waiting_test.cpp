// Call waiting: a call that comes in during a conversation waits in the queue, until a flash takes
// it, or a "DISPATCH" command says what to do with it.
#include <functional>

#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using waiting = scenario;

TEST_F(waiting, flash_answers_the_waiting_call_and_swaps_back_and_forth) {
  start_registered();
  sip_leg talking = call_in(phone, "555");
  sip_leg waits = ring("666");
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_media({"on ulaw " + talking.rtp_address(), "off..."});

  // The talking call is held, and the waiting one is answered without ringing.
  phone.send("hf");
  talking.accept_hold();
  waits.ack(waits.expect("200 INVITE"));
  phone.expect_among({"callstate 666,Bob,0"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_media({"off...", "on ulaw " + waits.rtp_address()});

  phone.send("hf");
  waits.accept_hold();
  talking.accept_retrieve();
  phone.expect_among({"callstate 555,Bob,0"});

  // The waiting caller that was answered leaves while held.
  waits.request("BYE");
  waits.expect("200 BYE");
  EXPECT_TRUE(phone.daemon_line().calls.empty());
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, talking);
}

TEST_F(waiting, full_queue_refuses_the_next_caller) {
  start_registered();
  sip_leg talking = call_in(phone, "555");
  sip_leg waits = ring("666");
  sip_leg refused = server.call("1001", "777");
  refused.ack(refused.expect_each({"100", "180", "486"}));
  phone.take();
  EXPECT_EQ(phone.daemon_line().calls.size(), 1U);
  EXPECT_EQ(phone.gateway.state().sessions.size(), 2U);

  waits.cancel();
  waits.ack(waits.expect_each({"200 CANCEL", "487 INVITE"}));
  hang_up(phone, talking);
}

// With "pending-lbc" each number has a call of its own waiting, and a flash names the number.
TEST_F(waiting, flash_by_slot_takes_the_call_of_that_number) {
  start_registered({"--mul-num", "--u2", "1002", "--pending-lbc"});
  sip_leg first = call_in(phone, "555");
  sip_leg second = server.call("1002", "666");
  second.expect_each({"100", "180"});
  phone.take();

  phone.send("hf2");
  first.accept_hold();
  second.ack(second.expect("200 INVITE"));
  phone.expect_among({"LINE2 USED 666"});
  EXPECT_EQ(phone.daemon_line().cur_call->dialog->call_id, second.call_id);

  phone.send("hf1");
  second.accept_hold();
  first.accept_retrieve();
  EXPECT_EQ(phone.daemon_line().cur_call->dialog->call_id, first.call_id);
  phone.take();

  // A slot without a number takes nothing: the call is held and at once taken back.
  phone.send("hf3");
  first.accept_hold();
  first.accept_retrieve();
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.take();

  hang_up(phone, first);
  second.request("BYE");
  second.expect("200 BYE");
  phone.take();
}

// The five commands, each seen by both callers, the telephone and the gateway.
struct dispatch_case {
  const char* name;
  const char* command;
  // What the talking call A and the waiting call W get.
  std::function<void(sip_leg& a, sip_leg& w)> network;
  line_state state;
  size_t queued;
  size_t sessions;          // At the gateway afterwards.
  bool answers_w = false;   // W has become the current call.
  bool answered_w = false;  // W has been answered.
};
using dispatching = scenario_with<dispatch_case>;

TEST_P(dispatching, acts_on_the_first_waiting_call) {
  start_registered({"--dispatch"});
  sip_leg a = call_in(phone, "555");
  sip_leg w = server.call("1001", "666");
  w.expect_each({"100", "180"});
  phone.expect({"T_OB_DTMF 0", "PEND-1666"});
  EXPECT_EQ(phone.daemon_line().calls.size(), 1U);

  phone.send(GetParam().command);
  GetParam().network(a, w);
  EXPECT_EQ(phone.state(), GetParam().state);
  EXPECT_EQ(phone.daemon_line().calls.size(), GetParam().queued);
  EXPECT_EQ(phone.gateway.state().sessions.size(), GetParam().sessions);
  server.expect_nothing();
  phone.take();

  // The user hangs up; then the caller that is left on hold, or still waiting, goes too.
  sip_leg& current = GetParam().answers_w ? w : a;
  sip_leg& other = GetParam().answers_w ? a : w;
  phone.send("hu");
  current.accept("BYE");
  if (GetParam().queued == 1) {
    if (&other == &w && !GetParam().answered_w) {
      w.cancel();
      w.ack(w.expect_each({"200 CANCEL", "487 INVITE"}));
    } else {
      other.request("BYE");
      other.expect("200 BYE");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(commands, dispatching,
                         testing::ValuesIn(std::vector<dispatch_case>{
                             {.name = "keep_hold",
                              .command = "DISPATCH 1",
                              .network =
                                  [](sip_leg& /*a*/, sip_leg& w) {
                                    w.ack(w.expect("200 INVITE"));
                                    w.learn(w.peer->await("INVITE", 1s));
                                    EXPECT_EQ(w.invite.body_line("a=sendonly"), "a=sendonly");
                                    w.answer();
                                  },
                              .state = LS_CONNECTED,
                              .queued = 1,
                              .sessions = 2,
                              .answered_w = true},
                             {.name = "keep_reject",
                              .command = "DISPATCH 2",
                              .network = [](sip_leg& /*a*/, sip_leg& w) { w.ack(w.expect("486")); },
                              .state = LS_CONNECTED,
                              .queued = 0,
                              .sessions = 1},
                             {.name = "keep_wait",
                              .command = "DISPATCH 3",
                              .network =
                                  [](sip_leg& a, sip_leg& w) {
                                    a.expect_nothing();
                                    w.expect_nothing();
                                  },
                              .state = LS_CONNECTED,
                              .queued = 1,
                              .sessions = 2},
                             {.name = "drop_answer",
                              .command = "DISPATCH 4",
                              .network =
                                  [](sip_leg& a, sip_leg& w) {
                                    a.accept("BYE");
                                    w.ack(w.expect("200 INVITE"));
                                  },
                              .state = LS_CONNECTED,
                              .queued = 0,
                              .sessions = 1,
                              .answers_w = true},
                             {.name = "hold_answer",
                              .command = "DISPATCH 5",
                              .network =
                                  [](sip_leg& a, sip_leg& w) {
                                    a.accept_hold();
                                    w.ack(w.expect("200 INVITE"));
                                  },
                              .state = LS_CONNECTED,
                              .queued = 1,
                              .sessions = 2,
                              .answers_w = true,
                              .answered_w = true}}),
                         case_name);

TEST_F(waiting, dispatch_leaves_a_held_call_as_it_is) {
  start_registered({"--dispatch"});
  sip_leg held = call_in(phone, "555");
  phone.send("hf");
  held.accept_hold();
  sip_leg talking = dial_again(phone, "666");

  for (const char* command : {"DISPATCH 2", "DISPATCH 4", "DISPATCH 5"}) {
    phone.send(command).expect_nothing();
  }
  server.expect_nothing();
  EXPECT_EQ(phone.daemon_line().calls.size(), 1U);
  EXPECT_EQ(phone.daemon_line().calls.front()->i_status, CALL_HELD);
  phone.expect_media({"off...", "on ulaw " + talking.rtp_address()});

  hang_up(phone, talking);
  held.request("BYE");
  held.expect("200 BYE");
  phone.take();
}

}  // namespace
}  // namespace fxsipd
