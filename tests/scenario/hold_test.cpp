// Holding the call: by command and by flash, swapping two calls, a second call while one is held,
// and what becomes of a held call when the far end leaves it.
#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using hold = scenario;

TEST_F(hold, command_holds_and_takes_the_call_back) {
  start_registered();
  sip_leg call = call_in(phone);
  advance(4s);

  phone.send(":hold");
  call.accept_hold();
  phone.expect({"LED:ON", "display HOLDING", "ss"});
  EXPECT_EQ(phone.state(), LS_HOLDING);
  phone.expect_media({"off..."});

  advance(3s);
  phone.send(":hold");
  call.accept_retrieve();
  phone.expect({"ss", "callstate 555,Bob,7", "SCRI", "LED:OFF"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(hold, flash_holds_and_a_second_flash_takes_the_call_back) {
  start_registered();
  sip_leg call = call_in(phone);

  phone.send("hf");
  call.accept_hold();
  phone.expect({"LED:ON", "dial", "dl"});
  EXPECT_EQ(phone.state(), LS_DIAL);

  phone.send("hf");
  call.accept_retrieve();
  phone.expect({"ss", "callstate 555,Bob,0", "SCRI", "LED:OFF"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, call);
}

TEST_F(hold, flash_swaps_the_held_call_and_the_new_one) {
  start_registered();
  sip_leg first = call_in(phone, "555");
  phone.send("hf");
  first.accept_hold();
  phone.take();
  sip_leg second = dial_again(phone, "666");
  EXPECT_EQ(phone.state(), LS_CONNECTED);

  // The second call goes to the back of the queue, and the first comes back.
  for (int swap = 0; swap < 2; ++swap) {
    sip_leg& talking = swap == 0 ? second : first;
    sip_leg& held = swap == 0 ? first : second;
    phone.send("hf");
    talking.accept_hold();
    held.accept_retrieve();
    EXPECT_EQ(phone.state(), LS_CONNECTED);
    EXPECT_EQ(phone.daemon_line().calls.size(), 1U);
    phone.expect_among({swap == 0 ? "callstate 555,Bob,0" : "callstate 666,,0"});
  }
  phone.send("hu");
  second.accept("BYE");
  // The held call stays and is shown pending; it is taken back at dial tone.
  phone.take();
  phone.send("hd");
  phone.send("hf");
  first.accept_retrieve();
  hang_up(phone, first);
}

TEST_F(hold, new_call_is_dialled_from_hold_and_the_held_one_waits_for_the_handset) {
  start_registered();
  sip_leg held = call_in(phone, "555");
  phone.send(":hold");
  held.accept_hold();
  phone.take();

  sip_leg second = dial_again(phone, "666");
  phone.send("hu");
  second.accept("BYE");
  phone.expect_among({"SCRI 555 pending"});
  EXPECT_EQ(phone.state(), LS_IDLE);

  // ":retrieve" from idle gives dial tone and the held call.
  phone.send(":retrieve");
  held.accept_retrieve();
  phone.expect_among({"dial", "ss", "callstate 555,Bob,0"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, held);

  // With nothing held it only gives dial tone.
  phone.send(":retrieve").expect({"dial"});
  EXPECT_EQ(phone.state(), LS_IDLE);
}

TEST_F(hold, digits_on_hold_are_ignored_without_dial_on_hold) {
  start_registered({"--dial-on-hold", "0"});
  sip_leg held = call_in(phone);
  phone.send(":hold");
  held.accept_hold();
  phone.take();
  phone.send("666#").expect_nothing();
  server.expect_nothing();
  EXPECT_EQ(phone.state(), LS_HOLDING);
  phone.send(":hold");
  held.accept_retrieve();
  phone.take();
  hang_up(phone, held);
}

// A waiting call that comes and goes does not end the held call; the held call's own BYE does. A
// call waits beside a held one only when it is for another number.
TEST_F(hold, only_the_held_calls_own_bye_ends_the_holding) {
  start_registered({"--mul-num", "--u2", "1002", "--pending-lbc"});
  sip_leg held = call_in(phone, "555");
  phone.send(":hold");
  held.accept_hold();
  phone.take();

  sip_leg waiting = server.call("1002", "666");
  waiting.expect_each({"100", "180"});
  EXPECT_EQ(phone.state(), LS_HOLDING);
  EXPECT_EQ(phone.daemon_line().calls.size(), 2U);
  waiting.cancel();
  waiting.ack(waiting.expect_each({"200 CANCEL", "487 INVITE"}));
  EXPECT_EQ(phone.state(), LS_HOLDING);
  held.expect_nothing();
  ASSERT_EQ(phone.daemon_line().calls.size(), 1U);
  phone.take();

  advance(2s);
  held.request("BYE");
  held.expect("200 BYE");
  phone.expect({"bz", "display CALL END", "CDR I #1555 \"Bob\" 1700000001 2"});
  EXPECT_EQ(phone.state(), LS_CALL_END);
  EXPECT_TRUE(phone.daemon_line().calls.empty());
  phone.expect_media({});
  phone.send("hu").expect_among({"idle"});
}

}  // namespace
}  // namespace fxsipd
