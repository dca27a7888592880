// The three-way conference: the gateway mixes the current call and the held one, and the call goes
// on with whoever is left.
#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using conference = scenario;

// A held call 555 and a current call 666, mixed by ":conf".
struct three_way {
  // `added` stays empty until the second number has been dialled and its INVITE has arrived.
  sip_leg held, added;
};

// Leaves 555 held and 666 talking. `where` is handed down so that a failure names the line of the
// calling test.
three_way hold_and_add(rig& r, place where = {}) {
  rig_phone& phone = r.phone;
  three_way parties{.held = r.call_in(phone, "555", where)};
  phone.send("hf");
  // The flash holds 555 with a re-INVITE, which has to be accepted before the second number is
  // dialled.
  parties.held.accept("INVITE", where);
  phone.send("666#");
  parties.added = r.server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp", where);
  parties.added.answer({}, where);
  // Discards the texts so far, so that a caller's next expect() sees only what its own command
  // causes.
  phone.take();
  return parties;
}

three_way start_conference(rig& r, place where = {}) {
  rig_phone& phone = r.phone;
  three_way parties = hold_and_add(r, where);
  phone.send(":conf");
  const sip_text reinvite = parties.held.accept("INVITE", where);
  // Without this attribute the re-INVITE takes the party off hold, which it needs to be heard in
  // the mix.
  EXPECT_EQ(reinvite.body_line("a=sendonly"), "") << where.line;
  // The current call is named first, then the one brought in.
  phone.expect({"CONF(666,555)"}, where);
  EXPECT_EQ(phone.state(), LS_LOCAL_CONF) << where.line;
  phone.expect_media({"conference ulaw " + parties.held.rtp_address(),
                      "conference ulaw " + parties.added.rtp_address()},
                     where);
  return parties;
}

TEST_F(conference, hanging_up_ends_both_calls) {
  start_registered();
  three_way parties = start_conference(*this);
  advance(5s);
  phone.send("hu");
  parties.added.accept("BYE");
  parties.held.accept("BYE");
  // The current call's record comes before the line turns idle, the other's after it. Both show 5
  // seconds, since the clock stood still while the conference was set up.
  phone.expect(
      {"CDR O 666 \"\" 1700000001 5", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Bob\" 1700000001 5"});
  phone.expect_media({});
  EXPECT_EQ(phone.state(), LS_IDLE);
}

// The new call takes the old one's place in the mix (RFC 3891 section 3).
TEST_F(conference, party_replaced_by_a_new_call_leaves_it_in_the_conference) {
  start_registered();
  three_way parties = start_conference(*this);
  // Replaces names the dialog of the added party. The new call is answered without a key pressed
  // on the telephone, and the daemon itself then ends the replaced one with a BYE.
  sip_leg takeover = server.call("1001", "777", {{"Replaces: " + parties.added.replaces()}});
  takeover.ack(takeover.expect_each({"100", "180", "200 INVITE"}));
  parties.added.accept("BYE");
  phone.take();
  EXPECT_EQ(phone.state(), LS_LOCAL_CONF);
  phone.expect_media({"conference ulaw " + parties.held.rtp_address(),
                      "conference ulaw " + takeover.rtp_address()});

  phone.send("hu");
  takeover.accept("BYE");
  parties.held.accept("BYE");
  phone.take();
}

// A party refers us to a target that refuses: the party goes back into the mix.
TEST_F(conference, party_whose_transfer_fails_is_mixed_in_again) {
  start_registered();
  three_way parties = start_conference(*this);
  parties.added.request("REFER", {{"Refer-To: <sip:777@127.0.0.2>"}});
  parties.added.expect("202");
  sip_leg target = server.expect_call("INVITE sip:777@127.0.0.2:5060;transport=udp");
  parties.added.accept("NOTIFY");
  target.refuse(486);
  // The target's 486 reaches the referring party as a 480, inside the body of the NOTIFY.
  EXPECT_EQ(parties.added.accept("NOTIFY").body(), "SIP/2.0 480 Remote Busy\r\n");
  EXPECT_EQ(phone.state(), LS_LOCAL_CONF);
  phone.expect_media({"conference ulaw " + parties.held.rtp_address(),
                      "conference ulaw " + parties.added.rtp_address()});
  advance(2s);
  phone.take();

  phone.send("hu");
  parties.added.accept("BYE");
  parties.held.accept("BYE");
  phone.take();
}

struct leaving_case {
  const char* name;
  bool added_leaves;  // Else the held one that was brought in.
  const char* shown;
};
using conference_party = scenario_with<leaving_case>;

// Run once for each party, because the cases differ inside: when the current call leaves, the
// other has to take its place; when the other leaves, the current one stays where it is.
TEST_P(conference_party, leaves_first_and_the_other_talks_on) {
  start_registered();
  three_way parties = start_conference(*this);
  sip_leg& leaving = GetParam().added_leaves ? parties.added : parties.held;
  sip_leg& staying = GetParam().added_leaves ? parties.held : parties.added;
  advance(3s);
  leaving.request("BYE");
  leaving.expect("200 BYE");
  phone.expect_among({GetParam().shown});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  // The remaining call must be cur_call, with nothing left in the list beside it, and only one
  // media stream may survive.
  EXPECT_TRUE(phone.daemon_line().calls.empty());
  EXPECT_EQ(phone.daemon_line().cur_call->i_status, CALL_ACTIVE);
  EXPECT_EQ(phone.media().size(), 1U);
  staying.expect_nothing();

  hang_up(phone, staying);
}

// The text names the party that stays, followed by the seconds talked: 555 remains when 666
// leaves, and after advance(3s) the last field is 3.
INSTANTIATE_TEST_SUITE_P(parties, conference_party,
                         testing::ValuesIn(std::vector<leaving_case>{
                             {.name = "added", .added_leaves = true, .shown = "callstate 555,,3"},
                             {.name = "held", .added_leaves = false, .shown = "callstate 666,,3"}}),
                         case_name);

// RFC 3261 section 14.1: it stays held, and can be asked again.
TEST_F(conference, held_party_that_will_not_join_stays_held) {
  start_registered();
  three_way parties = hold_and_add(*this);
  phone.send(":conf");
  parties.held.expect("INVITE");
  parties.held.refuse(500);
  // The conference is announced before the party has answered; the refusal then brings back the
  // display of the call with 666.
  phone.expect({"CONF(666,555)", "callstate 666,,0"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  // The refused party's stream stays off while the talk with 666 goes on, so the line is as it was
  // before the command.
  phone.expect_media(
      {"off ulaw " + parties.held.rtp_address(), "on ulaw " + parties.added.rtp_address()});

  // The failed attempt must leave nothing behind that blocks a second one.
  phone.send(":conf");
  parties.held.accept_retrieve();
  EXPECT_EQ(phone.state(), LS_LOCAL_CONF);
  phone.send("hu");
  parties.added.accept("BYE");
  parties.held.accept("BYE");
  phone.take();
}

TEST_F(conference, needs_a_held_call_to_add) {
  start_registered();
  sip_leg talking = call_in(phone, "555");
  phone.send(":conf").expect_nothing();

  // A call that is still ringing is not a held one, so the command must ignore it and send nothing
  // to either party.
  sip_leg waits = ring("666");
  phone.take();
  phone.send(":conf").expect_nothing();
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  waits.expect_nothing();
  talking.expect_nothing();
  phone.expect_media({"on ulaw " + talking.rtp_address(), "off..."});

  waits.cancel();
  // Cancelling brings two answers, 200 for the CANCEL and 487 for the INVITE, and the 487 needs an
  // ACK.
  waits.ack(waits.expect_each({"200 CANCEL", "487 INVITE"}));
  hang_up(phone, talking);
}

}  // namespace
}  // namespace fxsipd
