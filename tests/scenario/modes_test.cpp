// The five service modes, each by what it does differently from the default tables; and, in every
// mode, no state that a row leads to leaves the line deaf.
#include "core/text.h"
#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using modes = scenario;

const sip_parts sipfrag_ok = {
    {"Event: refer", "Subscription-State: terminated", "Content-Type: message/sipfrag"},
    "SIP/2.0 200 OK\r\n"};

// The far end accepts a REFER, reports the target's 200 and is then left.
sip_text transfer_succeeds(sip_leg& call, place where = {}) {
  const sip_text refer = call.expect("REFER", where);
  call.reply(202);
  call.request("NOTIFY", sipfrag_ok);
  call.expect("200 NOTIFY", where);
  call.accept("BYE", where);
  return refer;
}

// A held call 555 by flash, and a current call 666 dialled at the dial tone. `to_call` is the time
// that the mode takes to place it.
struct held_and_current {
  sip_leg held, current;
};

held_and_current flash_and_call(rig& r, milliseconds to_call = 0ms, place where = {}) {
  held_and_current calls{.held = r.call_in(r.phone, "555", where)};
  r.phone.send("hf");
  calls.held.accept("INVITE", where);
  r.phone.take();
  r.phone.send("666#");
  r.advance(to_call);
  calls.current = r.server.expect_call("INVITE", where);
  calls.current.answer({}, where);
  r.phone.take();
  return calls;
}

void far_end_leaves(sip_leg& call, place where = {}) {
  call.request("BYE");
  call.expect("200 BYE", where);
}

// A state that a mode's rows reach but that the mode says nothing of takes the default rows.

struct mode_case {
  const char* name;
  const char* mode;
};
using every_mode = scenario_with<mode_case>;

const std::vector<mode_case> all_modes = {{"default", "0"}, {"mode1", "1"}, {"mode2", "2"},
                                          {"mode3", "3"},   {"mode4", "4"}, {"mode5", "5"}};

TEST_P(every_mode, hardware_failure_and_logging_out_are_left_again) {
  start_registered({"--mode", GetParam().mode});
  phone.send("HWF");
  // Mode 2 ignores the failure when idle.
  EXPECT_EQ(phone.state(), std::string_view(GetParam().mode) == "2" ? LS_IDLE : LS_HW_FAIL);
  phone.send("HW");
  EXPECT_EQ(phone.state(), LS_IDLE);

  phone.send(":logout");
  EXPECT_EQ(phone.state(), LS_LOGOUT);
  phone.send(":login");
  EXPECT_NE(phone.state(), LS_LOGOUT);
  phone.take();
  EXPECT_TRUE(advance_until([&] { return phone.state() == LS_IDLE; }, 5min));

  sip_leg call = call_out(phone, "555");
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, call);
}

// However the far end says that it holds the call, and whenever before the answer, the call is
// held and rings out no more; the far end's retrieve then connects it (RFC 3264 section 8.4).
TEST_P(every_mode, call_answered_on_hold_connects_when_the_far_end_takes_it_up) {
  start_registered({"--mode", GetParam().mode});
  struct row {
    const char* name;
    int provisional;  // Before the answer; 183 with SDP.
    line_state held;
  };
  const row rows[] = {
      {"dialling", 0, LS_HELD_ON_DIALING},
      {"ringing out", 180, LS_HELD_ON_REMOTE_RINGING},
      {"early media", 183, LS_HELD_ON_REMOTE_RINGING},
  };
  const std::pair<const char*, sdp_parts> holds[] = {
      {"to 0.0.0.0", {.address = "0.0.0.0"}},
      {"sendonly", {.attributes = {"sendonly"}}},
  };
  for (const row& each : rows) {
    for (const auto& [how, hold] : holds) {
      SCOPED_TRACE(concat({each.name, ", held ", how}));
      sip_leg call = dial(phone, "555");
      if (each.provisional == 180) call.reply(180);
      if (each.provisional == 183) call.reply(183, {.body = call.sdp()});
      phone.take();
      call.answer(hold);
      phone.take();
      EXPECT_EQ(phone.state(), each.held);
      for (const std::string& session : phone.media()) EXPECT_FALSE(session.starts_with("on"));

      call.reinvite();
      EXPECT_EQ(phone.state(), LS_CONNECTED);
      phone.expect_among({"CONNECTED"});
      phone.expect_media({"on ulaw " + call.rtp_address()});
      hang_up(phone, call);
    }
  }
}

// Modes 2 to 5 do without the attendant's commands, and mode 1 keeps them.
TEST_P(every_mode, attendant_commands_are_taken_only_by_the_default_and_mode1) {
  start_registered({"--mode", GetParam().mode, "--dispatch"});
  sip_leg call = call_out(phone);
  const std::string_view mode = GetParam().mode;
  if (mode == "0" || mode == "1") {
    phone.send("DISPATCH 3").expect({"callstate 555,,0", "SCRI", "LED:OFF"});
  } else {
    phone.send("DISPATCH 3").expect_nothing();
  }
  hang_up(phone, call);
}

// RFC 3261 section 14.1: the session stays as it was, and so do the line and the next offer.
TEST_P(every_mode, refused_hold_and_refused_retrieve_leave_the_call_as_it_was) {
  start_registered({"--mode", GetParam().mode});
  sip_leg call = call_in(phone);
  phone.send(":hold").take();
  call.expect("INVITE");
  call.refuse(500);
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_among({"ss", "callstate 555,Bob,0"});
  phone.expect_media({"on ulaw " + call.rtp_address()});

  phone.send(":hold");
  call.accept_hold();
  phone.send(":hold").take();
  call.expect("INVITE");
  call.refuse(603);
  EXPECT_EQ(phone.state(), LS_HOLDING);
  phone.expect({"LED:ON", "display HOLDING", "ss"});
  phone.expect_media({"off ulaw " + call.rtp_address()});

  phone.send(":hold");
  call.accept_retrieve();
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, call);
}

// A number that cannot be called shows why, and the line stays at the dial tone.
TEST_P(every_mode, number_that_cannot_be_called_shows_its_failure) {
  start_registered({"--mode", GetParam().mode});
  phone.send("hd").take();
  phone.send("<").expect_among({"ss", "display LINE ERROR", "bz"});
  EXPECT_EQ(phone.state(), LS_DIAL);
  phone.send("hu").take();
}

INSTANTIATE_TEST_SUITE_P(modes, every_mode, testing::ValuesIn(all_modes), case_name);

// Mode 1

TEST_F(modes, mode1_transfers_blind_as_soon_as_the_target_is_dialled) {
  start_registered({"--mode", "1"});
  sip_leg call = call_in(phone);
  phone.send(":transfer");
  call.accept("INVITE");
  phone.take();
  EXPECT_EQ(phone.state(), LS_CT_DIAL);

  phone.send("200#");
  EXPECT_EQ(phone.state(), LS_IDLE);
  const sip_text refer = transfer_succeeds(call);
  EXPECT_EQ(refer.header_uri("Refer-To"), "sip:200%23@127.0.0.2");
  EXPECT_EQ(refer.header("Replaces"), "");
  phone.take();
}

// Mode 2

TEST_F(modes, mode2_with_ccp_starts_in_progress_and_shows_a_failed_registration) {
  start({"--mode", "2", "--newui", "--pmode", "2"});
  EXPECT_EQ(phone.state(), LS_START_IN_PROGRESS);
  // Every third refusal is reported.
  for (int refusal = 0; refusal < 3; ++refusal) server.reply(server.await("REGISTER"), 403);
  EXPECT_EQ(phone.state(), LS_REGISTRY_FAILED);
  phone.expect_among({"STATE CCP/1.0\nphone-state: REGISTRY-FAIL\n..."});
  server.serve_registrations();
  EXPECT_TRUE(advance_until([&] { return phone.state() == LS_IDLE; }, 10min));
  phone.take();
}

TEST_F(modes, mode2_dialled_with_a_held_call_transfers_blind_on_hang_up) {
  start_registered({"--mode", "2"});
  sip_leg call = call_in(phone);
  phone.send("hf");
  call.accept("INVITE");
  phone.take();
  phone.send("666#").expect({"ss", "display HANGUP FOR BLNDXFR"});
  server.expect_nothing();

  phone.send("hu");
  const sip_text refer = transfer_succeeds(call);
  EXPECT_EQ(refer.header("Replaces"), "");
  EXPECT_TRUE(refer.header("Refer-To").starts_with("<sip:666@")) << refer.header("Refer-To");
  EXPECT_EQ(phone.state(), LS_IDLE);
  phone.take();
}

TEST_F(modes, mode2_conference_sends_the_current_call_to_the_server) {
  start_registered({"--mode", "2"});
  auto [held, current] = flash_and_call(*this, 2s);

  phone.send(":conf");
  const sip_text refer = current.expect("REFER");
  EXPECT_TRUE(refer.header("Refer-To").starts_with("<sip:conf_1001@")) << refer.header("Refer-To");
  EXPECT_NE(refer.header("Refer-To").find(held.call_id.substr(0, held.call_id.find('@'))),
            std::string::npos)
      << refer.header("Refer-To");
  current.reply(202);
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  held.expect_nothing();

  hang_up(phone, current);
  far_end_leaves(held);
}

// Mode 3

TEST_F(modes, mode3_transfer_command_starts_and_completes_a_transfer) {
  start_registered({"--mode", "3"});
  sip_leg held = call_in(phone, "555");
  phone.send(":transfer");
  held.accept("INVITE");
  phone.expect({"LED:ON", "dial", "dl"});
  EXPECT_EQ(phone.state(), LS_CT_DIAL);

  phone.send("666#");
  advance(2s);
  sip_leg target = server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
  target.answer();
  phone.take();
  EXPECT_EQ(phone.state(), LS_CONNECTED);

  // Without hanging up: the held call is sent to the target, in place of our call to it.
  phone.send(":transfer");
  const sip_text refer = transfer_succeeds(held);
  const std::string call_id = target.call_id.substr(0, target.call_id.find('@'));
  EXPECT_NE(refer.header("Refer-To").find("?Replaces=" + call_id + "%40"), std::string::npos)
      << refer.header("Refer-To");
  EXPECT_EQ(phone.state(), LS_IDLE);
  far_end_leaves(target);
  phone.take();
}

// Mode 4

TEST_F(modes, mode4_sends_the_flash_to_the_far_end) {
  start_registered({"--mode", "4"});
  sip_leg call = call_in(phone, "555");
  phone.send("hf");
  const sip_text info = call.accept("INFO");
  EXPECT_NE(info.body().find("event flashhook"), std::string::npos) << info.body();
  EXPECT_EQ(phone.state(), LS_CONNECTED);

  hang_up(phone, call);
}

// Mode 5

// A line at the dial tone may ring (user type 2), but modes 2 and 5 take no call there: the caller
// hears busy at once, and the line keeps its dial tone.
TEST_F(modes, mode2_is_busy_for_a_call_at_the_dial_tone) {
  start_registered({"--mode", "2", "--user-type", "2"});
  phone.send("hd").take();
  sip_leg call = server.call();
  call.ack(call.expect_each({"100", "180", "486"}));
  phone.expect({"T_OB_DTMF 0"});
  EXPECT_EQ(phone.state(), LS_DIAL);
  phone.send("hu").take();
}

TEST_F(modes, mode5_holds_one_call_only) {
  start_registered({"--mode", "5"});
  auto [first, second] = flash_and_call(*this);

  phone.send("hf").expect_nothing();
  phone.send(":hold").expect_nothing();
  EXPECT_TRUE(logged("disable retrieve"));
  second.expect_nothing();
  EXPECT_EQ(phone.state(), LS_CONNECTED);

  phone.send("hu");
  second.accept("BYE");
  phone.take();
  far_end_leaves(first);
}

TEST_F(modes, mode5_goes_back_to_the_call_whose_hold_is_refused) {
  start_registered({"--mode", "5"});
  sip_leg call = call_in(phone, "555");
  phone.send(":hold");
  call.expect("INVITE");
  call.refuse(488);
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_among({"callstate 555,Bob,0"});
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
