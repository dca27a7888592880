// Hold, call waiting and the conference in the two dialects whose texts are not the standard ones;
// and the transfers of modes 5 and 2.
#include "line/line.h"
#include "support/ccp_text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

// The daemon cancels the call that it is placing.
void accept_cancel(sip_leg& call, place where = {}) {
  call.expect("CANCEL", where);
  call.reply(200);
  call.last_request = call.invite;
  call.refuse(487, {}, where);
}

struct dialect_case {
  const char* name;
  texts options;
  // Hold by ":hold", and the far end's retrieve while held.
  texts held, far_end_retrieved;
  // Hold by flash, and a second flash, which in the old dialect takes nothing back.
  texts flashed, flashed_back;
  // "DISPATCH 5" with a call waiting: hold the one, answer the other.
  texts swapped;
  // ":conf" with a held call, and the added party's leaving three seconds later.
  texts mixed, added_left;
};
using dialect_services = scenario_with<dialect_case>;

TEST_P(dialect_services, hold_by_command_and_by_flash) {
  start_registered(GetParam().options);
  sip_leg call = call_in(phone, "555");
  advance(4s);

  phone.send(":hold");
  call.accept_hold();
  phone.expect(GetParam().held);
  EXPECT_EQ(phone.state(), LS_HOLDING);
  call.reinvite();
  phone.expect(GetParam().far_end_retrieved);
  EXPECT_EQ(phone.state(), LS_CONNECTED);

  phone.send("hf");
  call.accept_hold();
  phone.expect(GetParam().flashed);
  EXPECT_EQ(phone.state(), LS_DIAL);
  phone.send("hf");
  if (GetParam().flashed_back.empty()) {
    // Nothing to the telephone, nothing to the far end: the held call waits for its far end.
    call.expect_nothing();
    phone.expect_nothing();
    EXPECT_EQ(phone.state(), LS_DIAL);
    phone.send("hu").take();
    EXPECT_EQ(phone.daemon_line().calls.size(), 1U);
    call.request("BYE");
    call.expect("200 BYE");
    phone.take();
    EXPECT_TRUE(phone.daemon_line().calls.empty());
    return;
  }
  call.accept_retrieve();
  phone.expect(GetParam().flashed_back);
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, call);
}

TEST_P(dialect_services, waiting_call_swapped_by_dispatch) {
  texts options = GetParam().options;
  options.push_back("--dispatch");
  start_registered(options);
  sip_leg talking = call_in(phone, "555");
  sip_leg waits = server.call("1001", "666");
  waits.expect_each({"100", "180"});
  phone.expect({"T_OB_DTMF 0", "PEND-1666"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);

  phone.send("DISPATCH 5");
  talking.accept_hold();
  waits.ack(waits.expect("200 INVITE"));
  phone.expect(GetParam().swapped);
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_media({"off...", "on ulaw " + waits.rtp_address()});

  phone.send("hu").take();
  waits.accept("BYE");
  talking.request("BYE");
  talking.expect("200 BYE");
  phone.take();
  EXPECT_TRUE(phone.daemon_line().calls.empty());
}

TEST_P(dialect_services, conference_goes_on_when_the_added_party_leaves) {
  start_registered(GetParam().options);
  sip_leg held = call_in(phone, "555");
  phone.send("hf");
  held.accept_hold();
  sip_leg added = dial_again(phone, "666");

  phone.send(":conf");
  held.accept_retrieve();
  phone.expect(GetParam().mixed);
  EXPECT_EQ(phone.state(), LS_LOCAL_CONF);

  advance(3s);
  added.request("BYE");
  added.expect("200 BYE");
  phone.expect(GetParam().added_left);
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, held);
}

INSTANTIATE_TEST_SUITE_P(
    dialects, dialect_services,
    testing::ValuesIn(std::vector<dialect_case>{
        {.name = "old",
         .options = {"--oldui"},
         .far_end_retrieved = {"ss"},
         .mixed = {"CONF(666,555)"},
         .added_left = {"callstate 555,,3"}},
        {.name = "ccp",
         .options = {"--newui"},
         .held = {ccp_state("HOLDING", "number: ")},
         .far_end_retrieved = {"ss",
                               "CONNECTED\nreason: retrieve\nnumber: 555\nname: Bob\nduration: 4\n",
                               ccp_state("CONNECTED")},
         .flashed = {ccp_state("DIAL", "reason: hold\n")},
         .flashed_back = {ccp_state("CONNECTED",
                                    "number: 555\nname: Bob\nduration: 4\npending: \n")},
         .swapped = {ccp_state("CONNECTED", "number: 666\nname: Bob\nduration: 0pending: 555\n")},
         .mixed = {"CONF(666,555)", ccp_state("LOCAL-CONF")},
         .added_left = {ccp_record("OUT", "666", "", "1700000001", "3"), "callstate 555,,3",
                        ccp_state("CONNECTED")}}}),
    case_name);

// Mode 5: the consultation is placed as soon as the target is dialled, and leaving it before its
// answer leaves both calls, without a REFER.

using mode_transfer = scenario;

const sip_parts sipfrag_ok = {
    {"Event: refer", "Subscription-State: terminated", "Content-Type: message/sipfrag"},
    "SIP/2.0 200 OK\r\n"};

// The held call is referred to the target, in place of our call to it (RFC 3891), and both far
// ends then leave.
void held_is_sent_to(sip_leg& held, sip_leg& target, place where = {}) {
  const sip_text refer = held.expect("REFER", where);
  const std::string refer_to = refer.header("Refer-To");
  const std::string call_id = target.call_id.substr(0, target.call_id.find('@'));
  EXPECT_TRUE(refer_to.starts_with("<sip:666@")) << refer_to;
  EXPECT_NE(refer_to.find("?Replaces=" + call_id + "%40"), std::string::npos) << refer_to;
  target.expect_nothing(where);
  held.reply(202);
  held.request("NOTIFY", sipfrag_ok);
  held.expect("200 NOTIFY", where);
  held.accept("BYE", where);
  target.request("BYE");
  target.expect("200 BYE", where);
}

// A call 555 held by `holds`, and the number 666 dialled.
sip_leg hold_and_dial(rig& r, const char* holds, place where = {}) {
  sip_leg held = r.call_in(r.phone, "555", where);
  r.phone.send(holds);
  held.accept_hold(where);
  r.phone.take();
  r.phone.send("666#");
  return held;
}

TEST_F(mode_transfer, mode5_consultation_is_placed_at_once_and_its_answer_is_transferred) {
  start_registered({"--mode", "5"});
  sip_leg held = call_in(phone, "555");
  phone.send(":transfer");
  held.accept_hold();
  phone.expect({"LED:ON", "dial", "dl"});
  EXPECT_EQ(phone.state(), LS_CT_DIAL);

  phone.send("666#");
  sip_leg target = server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
  phone.expect({"T_OB_DTMF 0", "ss", "display CONNECTING 666", "ss", "display HANGUP FOR BLNDXFR"});
  EXPECT_EQ(phone.state(), LS_CT_WAITING);
  target.reply(180);
  phone.expect({"wt"});
  EXPECT_EQ(phone.state(), LS_CT_WAITING);
  target.answer();
  phone.expect_among({"CONNECTED"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);

  phone.send("hu");
  EXPECT_EQ(phone.state(), LS_IDLE);
  held_is_sent_to(held, target);
  phone.take();
}

// A consultation that nobody hears has failed as a 408 would (RFC 3261 section 8.1.3.1): the line
// is busy, and the held call can be taken back, which the waiting state does not offer.
TEST_F(mode_transfer, mode5_consultation_that_nobody_hears_is_busy_and_gives_the_held_call_back) {
  start_registered({"--mode", "5"});
  sip_leg held = hold_and_dial(*this, ":transfer");
  server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
  phone.take();
  EXPECT_EQ(phone.state(), LS_CT_WAITING);

  advance(32s);
  EXPECT_EQ(server.take("INVITE").size(), 6);
  phone.expect_among({"bz", "display NO ANSWER"});
  EXPECT_EQ(phone.state(), LS_REMOTE_BUSY);

  phone.send(":retrieve");
  held.accept_retrieve();
  phone.expect_among({"callstate 555,Bob,..."});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, held);
}

struct leaving_case {
  const char* name;
  const char* first;  // What holds the call.
  texts placed;       // The texts when the digits are dialled.
  line_state calling;
  const char* leave;
};
using mode5_leaving = scenario_with<leaving_case>;

TEST_P(mode5_leaving, before_the_answer_ends_both_calls) {
  start_registered({"--mode", "5"});
  sip_leg held = hold_and_dial(*this, GetParam().first);
  sip_leg target = server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
  phone.expect(GetParam().placed);
  EXPECT_EQ(phone.state(), GetParam().calling);
  target.reply(180);
  phone.take();

  phone.send(GetParam().leave);
  held.accept("BYE");
  accept_cancel(target);
  held.expect_nothing();
  phone.expect_among({"idle", "SCRI", "LED:OFF"});
  EXPECT_EQ(phone.state(), LS_IDLE);
  EXPECT_TRUE(phone.daemon_line().calls.empty());
  EXPECT_TRUE(phone.daemon_line().ct_sessions.empty());
}

const texts consulting = {"T_OB_DTMF 0", "ss", "display CONNECTING 666", "ss",
                          "display HANGUP FOR BLNDXFR"};
const texts dialling_from_hold = {"T_OB_DTMF 0", "ss",
                                  "display PRESS 'Esc' FOR UNATTENDED TRANSFER"};

INSTANTIATE_TEST_SUITE_P(
    ways, mode5_leaving,
    testing::ValuesIn(std::vector<leaving_case>{
        {"blind_transfer_command", ":transfer", consulting, LS_CT_WAITING, ":btransfer"},
        {"hang_up", ":transfer", consulting, LS_CT_WAITING, "hu"},
        {"hold_command", ":transfer", consulting, LS_CT_WAITING, ":hold"},
        {"blind_transfer_from_dialling", "hf", dialling_from_hold, LS_DIALING, ":btransfer"}}),
    case_name);

// Without a held call ":btransfer" only gives up the call being placed.
TEST_F(mode_transfer, mode5_blind_transfer_command_without_a_held_call_cancels) {
  start_registered({"--mode", "5"});
  sip_leg call = dial(phone, "666");
  call.reply(180);
  phone.take();
  phone.send(":btransfer");
  accept_cancel(call);
  phone.expect({"ss", "idle", "SCRI", "LED:OFF", "CDR O 666 \"\" 0 0"});
  EXPECT_EQ(phone.state(), LS_IDLE);
}

// Mode 2: ":transfer" during the second call sends the held one to it, with Replaces, and the
// line is free at once.
TEST_F(mode_transfer, mode2_transfer_command_completes_an_attended_transfer) {
  start_registered({"--mode", "2"});
  sip_leg held = hold_and_dial(*this, "hf");
  advance(2s);
  sip_leg target = server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
  target.answer();
  phone.take();
  // Keys pressed in the consultation go to the target, and leave the number of the transfer.
  phone.send("1").take();

  phone.send(":transfer");
  phone.expect({"idle", "SCRI", "LED:OFF"});
  EXPECT_EQ(phone.state(), LS_IDLE);
  held_is_sent_to(held, target);
  phone.take();
}

}  // namespace
}  // namespace fxsipd
