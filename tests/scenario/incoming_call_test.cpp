// A call that comes in, up to its answer: which line rings, who is shown, and each way of not
// being answered.
#include "core/text.h"
#include "line/line.h"
#include "support/ccp_text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using incoming_call = scenario;

// Takes these responses and acknowledges the last, which it gives.
sip_text refused(sip_leg& call, const texts& responses, place where = {}) {
  // The final response to the INVITE has to stand last in the list, because the last one gets the
  // ACK: of "200 CANCEL" and "487 INVITE" it is the 487 that is acknowledged.
  sip_text last = call.expect_each(responses, where);
  call.ack(last);
  return last;
}

void give_up(sip_leg& call, place where = {}) {
  // CANCEL is a request of its own and gets its own 200, while the INVITE it stops still ends with
  // a final response, the 487.
  call.cancel();
  refused(call, {"200 CANCEL", "487 INVITE"}, where);
}

sip_leg call_uri(rig_peer& from, const std::string& uri) {
  return from.call("1001", "555", {.uri = uri});
}

// Choosing a line.

TEST_F(incoming_call, invite_that_is_for_nobody_leaves_no_trace) {
  start_registered();
  sip_leg unknown = server.call("100");
  // The INVITE came without a To tag, so the response has to add one, even when it refuses the
  // call.
  EXPECT_NE(refused(unknown, {"404"}).to_tag(), "");

  sip_leg no_user = call_uri(server, "sip:127.0.0.1");
  refused(no_user, {"400"});

  // A To tag claims a dialog that exists already. None does, so the answer is 481, and the tag
  // comes back as it was sent.
  sip_leg no_dialog = server.call("1001", "555", {{"To: <sip:1001@127.0.0.2>;tag=gone"}});
  EXPECT_EQ(refused(no_dialog, {"481"}).header("To"), "<sip:1001@127.0.0.2>;tag=gone");

  phone.expect_nothing();
  // Read after all three refusals, so none of them got as far as opening a session.
  EXPECT_EQ(phone.gateway.state().sessions_opened, 0U);
}

TEST_F(incoming_call, default_line_rings_first_and_then_the_first_idle_one) {
  rig_phone& second = add_phone();
  rig_phone& third = add_phone();
  start_registered({"--df-line", "2"});
  std::vector<sip_leg> calls;
  for (rig_phone* next : {&second, &third, &phone}) {
    // Checked before the call, so that the ringing seen afterwards is due to this call and not to
    // an earlier one.
    EXPECT_EQ(next->state(), LS_IDLE);
    calls.push_back(ring());
    EXPECT_EQ(next->state(), LS_RINGING) << next->name;
  }
  for (sip_leg& call : calls) give_up(call);
}

TEST_F(incoming_call, port_parameter_names_the_one_line_that_may_ring) {
  rig_phone& second = add_phone();
  start_registered({"--nowait", "--df-line", "2"});

  // Without a value it names none, though both are idle.
  sip_leg unnamed = call_uri(server, "sip:1001@127.0.0.1;port");
  refused(unnamed, {"486"});

  sip_leg named = call_uri(server, "sip:1001@127.0.0.1;port=0x1");
  named.expect_each({"100", "180"});
  EXPECT_EQ(phone.state(), LS_RINGING);

  for (const char* uri : {"sip:1001@127.0.0.1;port=1", "sip:1001@127.0.0.1;port=3"}) {
    sip_leg call = call_uri(server, uri);
    refused(call, {"403"});
  }
  // The second line stays silent although it is idle and the default: a call that names a line
  // does not fall back to another.
  second.expect_nothing();
  give_up(named);
}

TEST_F(incoming_call, number_chooses_the_group_and_its_account_decides_on_waiting) {
  rig_phone& second = add_phone();
  set_store({"SIP_REGISTRAR=127.0.0.2", "SIP_GROUP_NUM=2", "SIP_CONTACT0_GROUP=0",
             "SIP_CONTACT0_DIAL_DIGITS=1001", "SIP_CONTACT1_GROUP=1",
             "SIP_CONTACT1_DIAL_DIGITS=2001", "SIP_CONTACT1_DIAL_DIGITS_2=2002",
             "SIP_CONTACT1_CALL_WAIT=0"});
  ASSERT_TRUE(try_start({"--syscfg"}));
  finish_registration();

  // 2002 is the second number of the account in group 1, whose line is the second telephone. The
  // Contact gives 2002 and not the account's first number, 2001.
  sip_leg call = server.call("2002");
  EXPECT_EQ(call.expect_each({"100", "180"}).header_uri("Contact"), "sip:2002@127.0.0.1:5060");
  EXPECT_EQ(second.state(), LS_RINGING);

  // The same account by its first number, while its line is ringing. SIP_CONTACT1_CALL_WAIT=0
  // leaves no place to wait, hence 486; the idle first telephone is in group 0 and does not step
  // in.
  sip_leg busy = server.call("2001");
  refused(busy, {"486"});
  phone.expect_nothing();
  give_up(call);
}

// Every answer names in its Contact the number that was called, though a call to another number of
// the account rings in between.
TEST_F(incoming_call, answers_name_the_number_that_was_called) {
  rig_phone& second = add_phone();
  set_store({"SIP_REGISTRAR=127.0.0.2", "SIP_GROUP_NUM=1", "SIP_CONTACT0_GROUP=0",
             "SIP_CONTACT0_DIAL_DIGITS=2001", "SIP_CONTACT0_DIAL_DIGITS_2=2002",
             "SIP_LINE1_GROUP=0"});
  ASSERT_TRUE(try_start({"--syscfg"}));
  finish_registration();
  const std::string own = "sip:2002@127.0.0.1:5060";

  sip_leg call = server.call("2002");
  EXPECT_EQ(call.expect_each({"100", "180"}).header_uri("Contact"), own);
  // Both telephones are in group 0 and either may take the first call, so the roles are read from
  // the state. Whichever did not ring must take the next call.
  rig_phone& ringing = phone.state() == LS_RINGING ? phone : second;
  rig_phone& other = &ringing == &phone ? second : phone;
  sip_leg next = server.call("2001");
  EXPECT_EQ(next.expect_each({"100", "180"}).header_uri("Contact"), "sip:2001@127.0.0.1:5060");
  EXPECT_EQ(other.state(), LS_RINGING);

  ringing.send("hd");
  const sip_text ok = call.expect("200 INVITE");
  EXPECT_EQ(ok.header_uri("Contact"), own);
  call.ack(ok);
  // The number has to last beyond the answer: the 200 to a later INVITE in the dialog names 2002
  // as well, while the call to 2001 is still ringing.
  EXPECT_EQ(call.reinvite().header_uri("Contact"), own);
  give_up(next);
  hang_up(ringing, call);
  other.take();
}

TEST_F(incoming_call, peer_to_peer_line_rings_for_any_number_without_being_registered) {
  start({"--p2p"});
  // What the line sends on starting, and in the second after it, is dropped here, so that the
  // inbox then holds the call's responses alone.
  server.take();
  advance(1s);
  server.take();
  sip_leg call = server.call("whoever");
  call.expect_each({"100", "180"});
  phone.expect_among({"ci(555,Bob)", "rg1"});
  give_up(call);
}

TEST_F(incoming_call, user_type_2_rings_a_line_that_has_dial_tone) {
  start_registered({"--user-type", "2", "-t", "3", "-f", "777"});
  phone.send("hd").take();
  sip_leg call = server.call();
  const sip_text ringing = call.expect_each({"100", "180"});
  // The "idle" comes before the caller's number: the dial tone is ended first, and the line then
  // rings as an idle one does.
  phone.expect({"T_OB_DTMF 0", "idle", "ci(555,Bob)", "rg1"});

  // Such a call is not forwarded.
  const sip_text timeout = server.await("408");
  // Type 3 would redirect an unanswered call with 302 after 30 seconds. This one rings for the
  // full 180 seconds and ends with 408.
  EXPECT_EQ(timeout.ms_after(ringing), 180'000);
  server.take("180");
  call.ack(timeout);
}

// The record of a caller that gave up waiting goes out whichever group the called number is in.
TEST_F(incoming_call, waiting_caller_of_a_later_group_who_gives_up_is_recorded) {
  rig_phone& second = add_phone();
  set_store({"SIP_REGISTRAR=127.0.0.2", "SIP_GROUP_NUM=2", "SIP_CONTACT0_GROUP=0",
             "SIP_CONTACT0_DIAL_DIGITS=1001", "SIP_CONTACT1_GROUP=1",
             "SIP_CONTACT1_DIAL_DIGITS=2001"});
  ASSERT_TRUE(try_start({"--syscfg"}));
  finish_registration();
  sip_leg call = server.call("2001", "551");
  call.expect_each({"100", "180"});
  second.send("hd");
  call.ack(call.expect("200 INVITE"));
  second.take();

  // No CALL_WAIT setting is given for this account, and the second caller gets 180 where one with
  // CALL_WAIT=0 would refuse with 486.
  sip_leg waiting = server.call("2001", "553");
  waiting.expect_each({"100", "180"});
  second.take();
  give_up(waiting);
  // The two zeros stand where the record of an answered call has its start and its duration.
  second.expect_among({"CDR I 553 \"Bob\" 0 0"});
  hang_up(second, call);
}

TEST_F(incoming_call, busy_lines_take_one_waiting_call_each) {
  rig_phone& second = add_phone();
  start_registered();
  sip_leg first_call = call_in(second, "551");
  sip_leg second_call = call_in(phone, "552");

  // Waiting calls are handed out in the same order as the ringing ones were: first to the second
  // telephone, then to the first.
  sip_leg waits_on_second = server.call("1001", "553");
  waits_on_second.expect_each({"100", "180"});
  second.expect({"T_OB_DTMF 0", "callstate 551,Bob,0", "SCRI 553 pending", "LED:ON"});
  sip_leg waits_on_first = server.call("1001", "554");
  waits_on_first.expect_each({"100", "180"});
  phone.expect_among({"SCRI 554 pending"});

  // Both lines are talking and both have a call waiting. The caller gets 180 all the same, and the
  // 486 after it carries the same To tag, so it closes the early dialog that the 180 opened.
  sip_leg one_too_many = server.call();
  const sip_text ringing = one_too_many.expect_each({"100", "180"});
  EXPECT_EQ(refused(one_too_many, {"486"}).to_tag(), ringing.to_tag());
  // The waiting call has a session beside the talking one, switched off. When the first
  // telephone's waiting caller gives up below, a single session is left there.
  second.expect_media({"on ulaw " + first_call.rtp_address(), "off"});

  give_up(waits_on_first);
  // Once the waiting caller is gone, the line is shown its own call again and the pending entry is
  // cleared. The duration is 0 because the clock has not moved since the answer.
  phone.expect({"CDR I 554 \"Bob\" 0 0", "callstate 552,Bob,0", "SCRI", "LED:OFF"});
  phone.expect_media({"on ulaw " + second_call.rtp_address()});
  give_up(waits_on_second);
  hang_up(phone, second_call);
  hang_up(second, first_call);
}

TEST_F(incoming_call, waiting_call_that_nobody_takes_times_out) {
  start_registered();
  sip_leg call = call_in(phone);
  sip_leg waiting = ring("666");
  const sip_text timed_out = server.await("408");
  EXPECT_EQ(timed_out.ms_after(waiting.invite), 180'000);
  waiting.ack(timed_out);
  server.take("180");
  // The conversation's clock ran on while the other call waited: it was answered just before the
  // second call came, so it shows the same 180 seconds after which the waiting one timed out.
  phone.expect_among({"CDR I 666 \"Bob\" 0 0", "callstate 555,Bob,180", "SCRI", "LED:OFF"});
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

// A caller may end the early dialog with BYE as well as with CANCEL (RFC 3261 section 15): the
// waiting call is missed all the same.
TEST_F(incoming_call, waiting_call_ended_by_bye_is_missed) {
  start_registered();
  sip_leg call = call_in(phone);
  sip_leg waiting = ring("666");
  waiting.request("BYE");
  // The BYE gets its own 200, but it does not close the INVITE, which still needs a final response
  // and an ACK for it.
  waiting.ack(server.await("487 INVITE", 1s));
  waiting.expect("200 BYE");
  phone.expect_among({"CDR I 666 \"Bob\" 0 0"});
  hang_up(phone, call);
}

TEST_F(incoming_call, mode_5_rings_and_then_refuses_when_busy) {
  start_registered({"--mode", "5"});
  sip_leg first = ring();
  sip_leg call = server.call();
  const sip_text ringing = call.expect("180");
  // Here the tags differ, unlike those of a call too many without this mode: the 486 does not
  // belong to the early dialog of the 180.
  EXPECT_NE(refused(call, {"486"}).to_tag(), ringing.to_tag());
  phone.expect_nothing();

  advance(179s);
  // One 180 a minute makes two within 179 seconds. The 180th second then brings another one
  // together with the 408 that ends the ringing.
  EXPECT_EQ(server.take("180").size(), 2U);
  advance(1s);
  refused(first, {"180", "408"});
}

// Forwarding.

struct forwarding_case {
  const char* name;
  texts options;
  const char* when_idle;  // The first response, and the last one when nobody answers.
  const char* unanswered;
  // Counted from the INVITE to the last response. Zero stands for a call that is redirected at
  // once and never rings.
  int after_ms;
  // The response to a call that comes while the handset is off the hook.
  const char* when_busy;
};
using call_forwarding = scenario_with<forwarding_case>;

TEST_P(call_forwarding, redirects_when_its_type_says) {
  texts options = GetParam().options;
  // "--nowait" takes away the waiting place, so that the second call finds the line busy instead
  // of being held pending.
  options.insert(options.end(), {"--nowait", "-e", "3600"});
  start_registered(options);
  // A redirect alone has a target to check, so any other status leaves after the tag, which every
  // response checked here must have.
  const auto check_target = [](const sip_text& response) {
    EXPECT_NE(response.to_tag(), "");
    if (response.status() != 302) return;
    EXPECT_EQ(response.header("Contact"), "<sip:777@127.0.0.2>");
  };

  sip_leg call = server.call();
  // Looked at in place and not taken out: when the call is redirected at once, this first 302 is
  // also the last response, which await still has to find.
  EXPECT_TRUE(server.inbox.at(0).matches(GetParam().when_idle));
  phone.take();
  const sip_text last = server.await(GetParam().unanswered);
  call.ack(last);
  EXPECT_EQ(last.ms_after(call.invite), GetParam().after_ms);
  check_target(last);
  // A call redirected at once has never reached the telephone, so nothing may be shown. One that
  // rang is cleared from the display and recorded as missed.
  phone.expect(GetParam().after_ms == 0
                   ? texts{}
                   : texts{"ss", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Bob\" 0 0"});
  phone.expect_media({});
  server.take("100");
  server.take("180");

  // Lifting the handset is enough to make the line busy; no conversation is needed.
  phone.send("hd");
  sip_leg second = server.call();
  check_target(refused(second, {GetParam().when_busy}));
}

// A number without a type and a type without a number both act like no forwarding: 408 after 180
// seconds, and 486 when busy. Types 3 and 4 shorten the ringing to 30 seconds, while types 1, 2
// and 4 redirect a call that finds the line busy.
INSTANTIATE_TEST_SUITE_P(
    types, call_forwarding,
    testing::ValuesIn(std::vector<forwarding_case>{
        {"none", {"-f", "777"}, "100", "408", 180'000, "486"},
        {"always", {"-t", "1", "-f", "777"}, "302", "302", 0, "302"},
        {"busy", {"-t", "2", "-f", "777"}, "100", "408", 180'000, "302"},
        {"no_answer", {"-t", "3", "-f", "777"}, "100", "302", 30'000, "486"},
        {"busy_or_no_answer", {"-t", "4", "-f", "777"}, "100", "302", 30'000, "302"},
        {"without_a_number", {"-t", "4"}, "100", "408", 180'000, "486"}}),
    case_name);

// A call is busy only when no line takes it: not one that replaces a call of a busy line, nor one
// that a peer-to-peer line takes unregistered.
TEST_F(incoming_call, busy_forwarding_leaves_a_call_that_replaces_one_of_the_line) {
  start_registered({"-t", "2", "-f", "777"});
  sip_leg call = call_in(phone);
  // Replaces names the call that the line is in, so the new one is not sent on to 777. It is
  // answered with nothing done at the telephone, and the replaced call is ended with BYE.
  sip_leg takeover = server.call("1001", "777", {{"Replaces: " + call.replaces()}});
  takeover.ack(takeover.expect_each({"100", "180", "200 INVITE"}));
  call.accept("BYE");
  phone.take();
  hang_up(phone, takeover);
}

TEST_F(incoming_call, busy_forwarding_leaves_a_call_that_a_peer_to_peer_line_takes) {
  start({"--p2p", "-t", "2", "-f", "777"});
  server.take();
  advance(1s);
  server.take();
  // The line is idle but not registered. If that counted as busy, type 2 would answer 302 here.
  sip_leg call = server.call();
  call.expect_each({"100", "180"});
  phone.expect_among({"ci(555,Bob)", "rg1"});
  give_up(call);
}

TEST_F(incoming_call, ring_timers_are_configurable_and_belong_to_one_call) {
  // Shortens the ringing before a redirect from 30 seconds to 10.
  set_store({"UNANSWER_FW_EXP=10"});
  start_registered({"-t", "3", "-f", "777", "-e", "3600"});
  sip_leg declined = ring();
  // Six of the first call's ten seconds pass before it is declined. If its timer ran on, the
  // second call would be redirected after 4 seconds and not after its own 10.
  advance(6s);
  phone.send("DND");
  refused(declined, {"480"});

  sip_leg forwarded = ring();
  const sip_text moved = server.await("302");
  EXPECT_EQ(moved.ms_after(forwarded.invite), 10'000);
  forwarded.ack(moved);

  sip_leg answered = call_in(phone);
  // Longer than the 10 seconds before a redirect and the 180 before a 408, so a ring timer that
  // outlived the answer would show itself.
  advance(200s);
  phone.expect_nothing();
  hang_up(phone, answered);
}

// The end of the ringing, in each dialect.

// The record of the call from 555, Bob.
std::string ccp_record(std::string_view start, std::string_view duration) {
  // The qualification is needed: an unqualified call would stop at this function, which takes two
  // arguments, and not reach the one it wraps.
  return fxsipd::ccp_record("IN", "555", "Bob", start, duration);
}

struct dialect_case {
  const char* name;
  texts options;
  // A list that a case leaves out is empty, which means that the telephone is sent nothing at that
  // point.
  texts ringing, missed, rung_out, answered, held, retrieved, hung_up, far_hung_up, waiting_gave_up;
};
using incoming_texts = scenario_with<dialect_case>;

TEST_P(incoming_texts, of_a_call_that_is_not_answered) {
  // Less than the minute after which a 180 is repeated, so that a call which rings out brings
  // nothing before its 408.
  set_store({"UNANSWER_EXP=40"});
  start_registered(GetParam().options);
  const auto rings = [&] {
    sip_leg call = server.call();
    call.expect_each({"100", "180"});
    phone.expect(GetParam().ringing);
    return call;
  };
  const auto ends_with = [&](sip_leg& call, std::string_view status, const texts& shown) {
    SCOPED_TRACE(status);
    const sip_text last = server.await(status, 40s);
    // The final response has to carry the To of the dialog that the earlier responses opened,
    // whichever way the ringing ends.
    EXPECT_EQ(last.header("To"), call.remote);
    call.ack(last);
    phone.expect(shown);
    phone.expect_media({});
    EXPECT_EQ(phone.state(), LS_IDLE);
  };

  sip_leg call = rings();
  call.cancel();
  ends_with(call, "487 INVITE", GetParam().missed);
  call.expect("200 CANCEL");

  call = rings();
  call.request("BYE");
  ends_with(call, "487 INVITE", GetParam().missed);
  call.expect("200 BYE");

  call = rings();
  // The telephone can refuse in two ways: "hu" gives 486 and "DND", below, gives 480. What it is
  // shown is the same for both.
  phone.send("hu");
  ends_with(call, "486", GetParam().missed);

  call = rings();
  phone.send("DND");
  ends_with(call, "480", GetParam().missed);

  call = rings();
  // 39 of the 40 seconds pass in silence, and the 408 comes within the time that ends_with waits.
  advance(39s);
  call.expect_nothing();
  ends_with(call, "408", GetParam().rung_out);

  // Neither a 180 nor a second final response follows any of them.
  advance(3min);
  server.expect_nothing();
}

TEST_P(incoming_texts, of_a_conversation) {
  start_registered(GetParam().options);
  sip_leg call = ring();
  // A call answered without delay starts at 1700000001 in these records. Two seconds of ringing
  // make that 1700000003, and the five seconds on hold count as duration, giving 5. The next call
  // then starts at 1700000008 and lasts 0.
  advance(2s);
  phone.send("hd").expect(GetParam().answered);
  call.ack(call.expect("200"));
  call.hold();
  phone.expect(GetParam().held);
  advance(5s);
  // An INVITE in the dialog that no longer asks for hold takes the call back.
  call.reinvite();
  phone.expect(GetParam().retrieved);

  sip_leg waiting = ring();
  give_up(waiting);
  phone.expect(GetParam().waiting_gave_up);
  phone.send("hu").expect(GetParam().hung_up);
  call.accept("BYE");

  call = call_in(phone);
  call.request("BYE");
  call.expect("200 BYE");
  phone.expect(GetParam().far_hung_up);
}

INSTANTIATE_TEST_SUITE_P(
    dialects, incoming_texts,
    testing::ValuesIn(std::vector<dialect_case>{
        {.name = "standard",
         .ringing = {"T_OB_DTMF 0", "ci(555,Bob)", "rg1"},
         .missed = {"ss", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Bob\" 0 0"},
         .rung_out = {"ss", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Bob\" 0 0"},
         .answered = {"ss", "CONNECTED", "callstate 555,Bob,0", "SCRI", "LED:OFF"},
         .held = {"music"},
         .retrieved = {"ss"},
         .hung_up = {"idle", "SCRI", "LED:OFF", "CDR I 555 \"Bob\" 1700000003 5"},
         .far_hung_up = {"bz", "display CALL END", "CDR I 555 \"Bob\" 1700000008 0"},
         .waiting_gave_up = {"CDR I 555 \"Bob\" 0 0", "callstate 555,Bob,5", "SCRI", "LED:OFF"}},
        {.name = "old",
         .options = {"--oldui"},
         .ringing = {"T_OB_DTMF 0", "ci(555,Bob)"},
         .missed = {"hu"},
         .rung_out = {"ss"},
         .far_hung_up = {"REASON CALLEND", "hu"}},
        {.name = "ccp",
         .options = {"--newui"},
         .ringing = {"T_OB_DTMF 0", ccp_state("RINGING", "nunmber: 555\nname: Bob\n")},
         .missed = {ccp_record("0", "0"), ccp_state("IDLE", "pending: \n")},
         .rung_out = {"ss", ccp_record("0", "0"), ccp_state("IDLE", "pending: \n")},
         .answered = {ccp_state("CONNECTED", "number: 555\nname: Bob\nduration: 0\npending: \n")},
         .held = {ccp_state("HELD", "")},
         .retrieved = {ccp_state("CONNECTED", "number: 555\nname: Bob\nduration: 5\n")},
         .hung_up = {ccp_record("1700000003", "5"), ccp_state("IDLE", "pending: \n")},
         .far_hung_up = {ccp_record("1700000008", "0"), ccp_state("CALL-END", "")},
         .waiting_gave_up = {ccp_record("0", "0"),
                             ccp_state("CONNECTED",
                                       "number: 555\nname: Bob\nduration: 5pending: \n")}}}),
    case_name);

// Who is calling.

TEST_F(incoming_call, headers_name_the_caller_and_the_cadence) {
  struct row {
    texts headers;
    std::string caller_id;
    // Rows that are not about the cadence keep this default.
    std::string ring = "rg1";
  };
  const std::string asserted = "P-Asserted-Identity: \"Carol\" <sip:777@example.com>";
  const std::string party = "Remote-Party-ID: \"  Dave\" <sip:888@example.com>;party=calling";
  const std::string long_number(200, '7');
  // Name and number are settled separately: an asserted identity without a name keeps Bob, and one
  // with a tel URI gives Carol but keeps 555. A number of 200 digits is cut to 127 in From, but
  // passed over in P-Asserted-Identity. The cadence comes from the first Alert-Info entry, so <2>
  // before <5> gives rg2, while <0> and a web address leave rg1.
  const row rows[] = {
      {{"From: <sip:555@example.com>;tag=1"}, "ci(555,)"},
      {{"From: Bob Smith <sip:555@example.com>;tag=1"}, "ci(555,Bob Smith)"},
      {{"From: <sip:" + long_number + "@example.com>;tag=1"},
       "ci(" + long_number.substr(0, 127) + ",)"},
      {{asserted}, "ci(777,Carol)"},
      {{"P-Asserted-Identity: <sip:777@example.com>"}, "ci(777,Bob)"},
      {{"P-Asserted-Identity: \"Carol\" <tel:+777>"}, "ci(555,Carol)"},
      {{"P-Asserted-Identity: <sip:" + long_number + "@example.com>"}, "ci(555,Bob)"},
      {{party}, "ci(Dave,Bob)"},
      {{"Remote-Party-ID: <sip:888@example.com>"}, "ci(555,Bob)"},
      {{party, asserted}, "ci(777,Carol)"},
      {{"Alert-Info: <3>"}, "ci(555,Bob)", "rg3"},
      {{"Alert-Info: <2>;info=internal, <5>"}, "ci(555,Bob)", "rg2"},
      {{"Alert-Info: <http://example.com/3.wav>"}, "ci(555,Bob)"},
      {{"Alert-Info: <0>"}, "ci(555,Bob)"},
  };
  start_registered();
  for (const row& each : rows) {
    SCOPED_TRACE(each.headers.front());
    sip_leg call = server.call("1001", "555", {each.headers});
    call.expect_each({"100", "180"});
    phone.expect({"T_OB_DTMF 0", each.caller_id, each.ring});
    give_up(call);
    // Drops what is shown for the missed call, which would otherwise mix with the texts expected
    // in the next row.
    phone.take();
  }
}

TEST_F(incoming_call, several_numbers_tell_the_line_which_one_is_called) {
  start_registered({"--mul-num", "--u2", "1002"});
  sip_leg call = server.call("1002");
  call.expect_each({"100", "180"});
  // The prefix tells which number was called: "#2" for 1002, the second one, followed by the
  // caller's 555. The record below keeps it.
  phone.expect({"T_OB_DTMF 0", "ci(#2555,Bob)", "rg1"});
  phone.send("hd").expect_among({"CONNECTED", "LINEX NOPEND", "LINE2 USED 555"});
  const sip_text ok = call.expect("200");
  EXPECT_EQ(ok.header_uri("Contact"), "sip:1002@127.0.0.1:5060");
  call.ack(ok);
  phone.send("hu").expect_among({"CDR I #2555 \"Bob\" 1700000001 0"});
  call.accept("BYE");
}

TEST_F(incoming_call, caller_cannot_add_a_line_to_a_report) {
  start_registered({"--newui"});
  // Decoded, the number contains two line breaks, and the name two control characters. Each of
  // them becomes a space, so 5%0Aname%3A%0D6 is reported as "5 name: 6" on a single line and
  // cannot pass for a field of its own.
  sip_leg call = server.call("1001", "555",
                             {{"From: \"A\x1b\x7fZ\" <sip:5%0Aname%3A%0D6@example.com>;tag=1"}});
  call.expect_each({"100", "180"});
  phone.expect({"T_OB_DTMF 0", ccp_state("RINGING", "nunmber: 5 name: 6\nname: A  Z\n")});
  phone.send("hd").take();
  call.ack(call.expect("200"));

  // The same must hold for a waiting caller, whose number appears first as pending and then in the
  // record of the missed call.
  sip_leg waiting = server.call("1001", "7%0Aphone-state%3AIDLE");
  waiting.expect_each({"100", "180"});
  EXPECT_TRUE(phone.take().back().ends_with("pending: 7 phone-state:IDLE\n\n\n"));
  give_up(waiting);
  EXPECT_TRUE(contains(phone.take().at(0), "\nnumber: 7 phone-state:IDLE\n"));

  // An INVITE within the call can change who the caller is. The new name and number go through the
  // same replacement, which leaves a space after 8 and after B.
  call.request("INVITE", {{"P-Asserted-Identity: \"B\x0b\" <sip:8\x0c@example.com>"}, call.sdp()});
  call.ack(call.expect_each({"100", "200"}));
  EXPECT_TRUE(contains(phone.take().at(0), "\nnumber: 8 \nname: B \n"));
  hang_up(phone, call);
}

TEST_F(incoming_call, each_account_of_several_servers_has_its_prefix) {
  // The accounts stand at places 2 and 3 of the settings, but their prefixes count from 1: 2001 is
  // "#2", and a call to the other account is shown with "#1".
  set_store({"SIP_REGISTRAR=127.0.0.2", "SIP_GROUP_NUM=1", "SIP_CONTACT2_GROUP=0",
             "SIP_CONTACT2_DIAL_DIGITS=1001", "SIP_CONTACT3_GROUP=0",
             "SIP_CONTACT3_DIAL_DIGITS=2001"});
  ASSERT_TRUE(try_start({"--syscfg", "--mul-svr"}));
  finish_registration();
  sip_leg call = server.call("2001");
  phone.expect({"T_OB_DTMF 0", "ci(#2555,Bob)", "rg1"});
  phone.send("hd").expect_among({"LINE2 USED 555"});
  // The 100 and the 180 were not taken while the call rang, so they are collected here along with
  // the 200.
  call.ack(call.expect_each({"100", "180", "200"}));

  sip_leg waiting = ring("666");
  give_up(waiting);
  phone.expect_among({"CDR I #1666 \"Bob\" 0 0", "LINE2 USED 555"});
  hang_up(phone, call);
}

// Lost and repeated datagrams.

TEST_F(incoming_call, line_stops_ringing_for_a_caller_that_cannot_be_answered) {
  start_registered();
  // Responses go where the Via says, and nothing can be sent to port 0. The leg is not kept, since
  // no response will come to follow.
  server.call("1001", "555", {{"Via: SIP/2.0/UDP 127.0.0.2:0;branch=z9hG4bKnowhere"}});
  EXPECT_EQ(phone.state(), LS_IDLE);
  phone.expect_media({});
}

TEST_F(incoming_call, ringing_is_repeated_each_minute_however_often_the_invite_is) {
  start_registered();
  sip_leg call = ring();
  // Each repetition, at 1, 2 and 3 seconds, is answered at once with a 180, and the telephone is
  // not told again.
  for (int repeat = 0; repeat < 3; ++repeat) {
    advance(1s);
    server.send(call.invite);
    call.expect("180");
  }
  phone.expect_nothing();

  // Still counted from the first INVITE: the repetitions neither put off the minute nor start a
  // timer of their own.
  EXPECT_EQ(server.await("180").ms_after(call.invite), 60'000);
  EXPECT_EQ(server.await("180").ms_after(call.invite), 120'000);
  advance(60'100ms);
  refused(call, {"408"});
}

TEST_F(incoming_call, answer_is_repeated_until_its_own_ack) {
  start_registered({"-e", "3600"});
  sip_leg call = ring();
  // Answered one second before the 180 falls due again, so that the wait further down passes the
  // minute with the call already up.
  advance(59s);
  phone.send("hd").take();
  const sip_text ok = call.expect("200");

  // After the answer a repeated INVITE brings no 180 and no extra 200; the answer is repeated by
  // its own timer.
  server.send(call.invite);
  // Neither ACK belongs to the answer, the first for its CSeq number and the second for its To
  // tag, so the 200 must go on being repeated.
  call.ack(ok, {{"CSeq: 2 ACK"}});
  call.ack(ok, {{"To: <sip:1001@127.0.0.2>;tag=other"}});
  call.expect_nothing();

  // The minute passes too, and brings no 180.
  advance(1600ms);
  const auto repeats = server.take();
  // The repetitions fall 500 and 1500 ms after the answer. The wait of 1600 ms takes in both and
  // ends well before the third, at 3500.
  ASSERT_EQ(repeats.size(), 2U);
  EXPECT_EQ(repeats[1].text, ok.text);
  EXPECT_EQ(repeats[1].ms_after(ok), 1500);

  call.ack(ok);
  // Long enough for the BYE of an unconfirmed session, due after 32 seconds, to have come if the
  // right ACK had not stopped it.
  advance(2min);
  call.expect_nothing();
  phone.expect_nothing();
  hang_up(phone, call);
}

// From T1 the interval doubles up to T2, and 64*T1 after the first sending the session that the far
// end never confirmed is ended with BYE, which the telephone shows as a hang-up of the far end (RFC
// 3261 section 13.3.1.4).
struct unacknowledged_case {
  const char* name;
  texts store;
  std::vector<int> repeated_at;  // In ms after the first.
  int bye_at;
};
using unacknowledged_answer = scenario_with<unacknowledged_case>;

TEST_P(unacknowledged_answer, backs_off_and_ends_the_call) {
  set_store(GetParam().store);
  start_registered();
  sip_leg call = ring();
  phone.send("hd").take();
  const sip_text ok = call.expect("200");

  const sip_text bye = server.await("BYE");
  EXPECT_EQ(bye.call_id(), call.call_id);
  EXPECT_EQ(bye.ms_after(ok), GetParam().bye_at);
  std::vector<int> repeated_at;
  // Waiting for the BYE left the repeated answers in the inbox. Each must be the first one
  // unchanged, and their times are compared as a whole, so one too many counts as much as one too
  // few.
  for (const sip_text& again : server.take("200")) {
    EXPECT_EQ(again.text, ok.text);
    repeated_at.push_back(again.ms_after(ok));
  }
  EXPECT_EQ(repeated_at, GetParam().repeated_at);
  // Whole seconds, rounded down: 12800 ms are recorded as 12.
  const std::string duration = std::to_string(GetParam().bye_at / 1000);
  phone.expect({"bz", "display CALL END", "CDR I 555 \"Bob\" 1700000001 " + duration});
  EXPECT_EQ(phone.state(), LS_CALL_END);
  phone.expect_media({});

  server.reply(bye, 200);
  advance(1min);
  call.expect_nothing();
  phone.send("hu").expect_among({"idle"});
}

// With T1 at 500 ms the gaps are 500, 1000, 2000 and then 4000 each time; after 31500 the next
// would fall at 35500, past the end at 64 * 500 = 32000. With 200 and 2000 the gaps grow from 200
// to 2000, the last repetition is at 11000, and the end is at 64 * 200 = 12800.
const unacknowledged_case unacknowledged_cases[] = {
    {"defaults", {}, {500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}, 32000},
    {"settings",
     {"RETRANSMIT_T1=200", "RETRANSMIT_T2=2000"},
     {200, 600, 1400, 3000, 5000, 7000, 9000, 11000},
     12800},
};
INSTANTIATE_TEST_SUITE_P(, unacknowledged_answer, testing::ValuesIn(unacknowledged_cases),
                         case_name);

// The call has been held, or has ended, meanwhile. A held one ends as the far end's BYE would end
// it; an ended one has had its BYE.
TEST_F(incoming_call, unacknowledged_answer_ends_a_call_held_meanwhile) {
  start_registered();
  sip_leg call = ring();
  phone.send("hd").take();
  const sip_text ok = call.expect("200");
  phone.send(":hold");
  call.accept_hold();
  phone.take();
  EXPECT_EQ(phone.state(), LS_HOLDING);

  const sip_text bye = server.await("BYE");
  // Counted from the answer: the exchange that put the call on hold neither confirms the 200 nor
  // starts the time anew.
  EXPECT_EQ(bye.ms_after(ok), 32'000);
  server.take("200");
  server.reply(bye, 200);
  phone.expect({"bz", "display CALL END", "CDR I 555 \"Bob\" 1700000001 32"});
  EXPECT_TRUE(phone.daemon_line().calls.empty());
  phone.send("hu").expect_among({"idle"});
}

TEST_F(incoming_call, unacknowledged_answer_of_an_ended_call_brings_no_second_bye) {
  start_registered();
  sip_leg call = ring();
  phone.send("hd").take();
  const sip_text ok = call.expect("200");
  advance(1s);
  phone.send("hu").take();
  // A far end that never had the 200 may not answer the BYE either, and the call stays meanwhile.
  const sip_text bye = server.await("BYE");
  advance(1min);
  // These are repetitions of the one BYE that the hang-up caused. A second BYE would be a new
  // request and differ in its text.
  for (const sip_text& again : server.take("BYE")) EXPECT_EQ(again.text, bye.text);
  const auto repeats = server.take("200");
  ASSERT_FALSE(repeats.empty());
  // The answer is repeated after the hang-up as well, up to its usual last time. At 32 seconds,
  // where an unconfirmed call is otherwise ended, no further BYE follows.
  EXPECT_EQ(repeats.back().ms_after(ok), 31'500);
  call.expect_nothing();
  phone.expect_nothing();
}

TEST_F(incoming_call, cancel_that_crosses_the_answer_leaves_the_call_up) {
  start_registered();
  sip_leg call = ring();
  phone.send("hd").take();
  // The INVITE already has its final response, so this CANCEL gets its 200 but has nothing left to
  // stop.
  call.cancel();
  const sip_text ok = call.expect("200 INVITE");
  call.expect("200 CANCEL");
  // Until the ACK comes the answer is repeated after 500 ms as usual, which shows that the CANCEL
  // has not stopped its timer either.
  EXPECT_EQ(server.await("200 INVITE").ms_after(ok), 500);
  call.ack(ok);
  phone.expect_nothing();
  far_hang_up(phone, call);
}

TEST_F(incoming_call, second_invite_does_not_answer_a_ringing_call) {
  start_registered();
  sip_leg call = ring();
  // The copy sends in the same dialog, while call keeps the first INVITE, which give_up has to
  // cancel at the end.
  sip_leg again = call;
  again.request("INVITE", {.body = again.sdp()});
  // Not before the first has its final response (RFC 3261 section 14.2).
  const int retry_after = std::stoi(refused(again, {"500"}).header("Retry-After"));
  // The delay is chosen at random from 0 to 10 seconds, so the range is all that can be checked.
  EXPECT_GE(retry_after, 0);
  EXPECT_LE(retry_after, 10);
  // A single session, still switched off: the offer in the second INVITE has not started the
  // conversation.
  phone.expect_media({"off"});
  phone.expect_nothing();
  give_up(call);
}

struct stray_case {
  const char* name;
  texts options;
  // The one response that depends on the options: with "--pmode 1" a BYE for an unknown dialog
  // gets 200 instead of 481.
  const char* bye;
};
using stray_requests = scenario_with<stray_case>;

TEST_P(stray_requests, do_not_touch_the_call_of_another_dialog) {
  start_registered(GetParam().options);
  sip_leg call = ring();
  // The copy differs from the ringing call in its From tag, so a comparison of the Call-ID alone
  // would take its requests for the call's own.
  sip_leg stranger = call;
  stranger.local = "<sip:555@127.0.0.2>;tag=other";
  stranger.request("CANCEL");
  stranger.request("INFO", {{"Content-Type: application/dtmf-relay"}, "Signal=1\r\n"});
  stranger.request("BYE");
  stranger.expect_each({"481 CANCEL", "481 INFO", GetParam().bye});
  phone.expect_nothing();
  // The real caller can still cancel, so none of the three requests has ended the ringing.
  give_up(call);
}

INSTANTIATE_TEST_SUITE_P(options, stray_requests,
                         testing::Values(stray_case{"usual", {}, "481 BYE"},
                                         stray_case{"pmode", {"--pmode", "1"}, "200 BYE"}),
                         case_name);

}  // namespace
}  // namespace fxsipd
