// What a re-INVITE does in each state of the line, what becomes of two re-INVITEs that cross, and
// what ends a stream or the whole call on the way.
#include <functional>

#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

class reinvite_rules : public scenario {
 protected:
  // The user holds the call, and the far end refuses that as crossing an offer of its own. Gives
  // the ACK of the refusal.
  sip_text hold_that_crosses(sip_leg& call, place where = {}) {
    phone.send(":hold").take();
    call.expect("INVITE", where);
    return call.refuse(491, {}, where);
  }

  void retrieve_and_hang_up(sip_leg& call, place where = {}) {
    phone.send(":hold");
    call.accept_retrieve(where);
    hang_up(phone, call, where);
  }
};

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
  // A call that rings back waits for the user, whatever the far end offers meanwhile.
  start_registered();
  sip_leg call = call_in(phone);
  phone.send(":hold");
  call.accept_hold();
  phone.send("hu").take();
  call.reinvite();
  phone.take();
  EXPECT_EQ(phone.state(), LS_RETRIEVING);

  call.reinvite({.address = "127.0.0.9"});
  phone.expect_nothing();
  EXPECT_EQ(phone.state(), LS_RETRIEVING);
  phone.expect_media({"off ulaw 127.0.0.9:" + std::to_string(call.rtp_port)});
  phone.send("hd");
  phone.expect_media({"on ulaw 127.0.0.9:" + std::to_string(call.rtp_port)});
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

TEST_F(reinvite_rules, fax_offer_that_takes_a_held_call_up_again_switches_it_to_fax) {
  start_registered({"--t38"});
  sip_leg call = call_in(phone);
  phone.send(":hold");
  call.accept_hold();
  phone.take();

  EXPECT_EQ(call.reinvite({.media = "image"}).body_line("m="), "m=image 10000 udptl t38");
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_among({"T38"});
  phone.expect_media({"on t38fax " + call.rtp_address()});
  hang_up(phone, call);
}

// A call that rings back is taken up as what our answer to the far end's offer agreed.
TEST_F(reinvite_rules, fax_offer_to_a_call_that_rings_back_switches_it_to_fax_when_taken) {
  start_registered({"--t38"});
  sip_leg call = call_in(phone);
  phone.send(":hold");
  call.accept_hold();
  phone.send("hu").take();

  EXPECT_EQ(call.reinvite({.media = "image"}).body_line("m="), "m=image 10000 udptl t38");
  EXPECT_EQ(phone.state(), LS_RETRIEVING);
  phone.expect({"SCRI PICK UP TO RECONNECT 555", "lchold"});
  phone.expect_media({"off ulaw " + call.rtp_address()});

  phone.send("hd");
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_among({"T38"});
  phone.expect_media({"on t38fax " + call.rtp_address()});
  hang_up(phone, call);
}

// RFC 3264 section 8.3.1: the answer to an offer from a new address is sent there.
TEST_F(reinvite_rules, conference_party_is_heard_at_its_new_address) {
  start_registered();
  sip_leg held = call_in(phone, "555");
  phone.send("hf");
  held.accept("INVITE");
  phone.send("666#");
  sip_leg added = server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
  added.answer();
  phone.send(":conf");
  held.accept("INVITE");
  phone.take();
  ASSERT_EQ(phone.state(), LS_LOCAL_CONF);

  added.reinvite({.address = "127.0.0.9", .port = 30000});
  EXPECT_EQ(phone.state(), LS_LOCAL_CONF);
  phone.expect_nothing();
  phone.expect_media({"conference ulaw " + held.rtp_address(), "conference ulaw 127.0.0.9:30000"});
  phone.send("hu");
  added.accept("BYE");
  held.accept("BYE");
  phone.take();
}

// Two offers that cross (RFC 3261 section 14).

TEST_F(reinvite_rules, far_end_reinvite_that_crosses_ours_is_refused_and_ours_goes_on) {
  start_registered();
  sip_leg call = call_in(phone);
  phone.send(":hold").take();
  const sip_text ours = call.expect("INVITE");

  call.request("INVITE", {.body = call.sdp({.address = "127.0.0.9"})});
  call.ack(call.expect("491 INVITE"));
  phone.expect_nothing();

  server.reply(ours, 200, {.body = call.sdp()});
  call.expect("ACK");
  EXPECT_EQ(phone.state(), LS_HOLDING);
  phone.expect_media({"off ulaw " + call.rtp_address()});
  retrieve_and_hang_up(call);
}

TEST_F(reinvite_rules, reinvite_refused_as_crossing_goes_again_after_a_random_wait) {
  start_registered();
  // The side that made the Call-ID waits the longer.
  const std::tuple<bool, int, int> rows[] = {{false, 0, 2000}, {true, 2100, 4000}};
  for (const auto& [we_called, shortest, longest] : rows) {
    SCOPED_TRACE(we_called ? "placed" : "received");
    sip_leg call = we_called ? call_out(phone) : call_in(phone);
    const sip_text refused = hold_that_crosses(call);
    call.expect_nothing();
    EXPECT_EQ(phone.state(), LS_HOLDING);

    const sip_text again = server.await("INVITE", 5s);
    EXPECT_GE(again.ms_after(refused), shortest);
    EXPECT_LE(again.ms_after(refused), longest);
    EXPECT_NE(again.body_line("a=sendonly"), "");
    call.learn(again);
    call.answer();
    phone.expect_nothing();
    retrieve_and_hang_up(call);
  }
}

TEST_F(reinvite_rules, far_end_reinvite_taken_during_the_wait_stands_for_ours) {
  start_registered();
  sip_leg call = call_out(phone);
  hold_that_crosses(call);

  call.reinvite({.address = "127.0.0.9"});
  phone.take();
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  advance(5s);
  call.expect_nothing();
  phone.expect_media({"on ulaw 127.0.0.9:20000"});
  hang_up(phone, call);
}

TEST_F(reinvite_rules, offer_of_ours_made_during_the_wait_stands_for_the_refused_one) {
  start_registered();
  sip_leg call = call_in(phone);
  hold_that_crosses(call);

  phone.send(":hold");
  EXPECT_EQ(call.accept_retrieve().body_line("a=sendonly"), "");
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  advance(5s);
  call.expect_nothing();
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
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
  refused.ack(refused.expect("488"));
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

// The dialog is gone (RFC 3261 section 12.2.1.2).

TEST_F(reinvite_rules, hold_that_finds_no_dialog_or_no_answer_ends_the_call) {
  start_registered();
  for (const int status : {481, 408, 0}) {
    SCOPED_TRACE(status);
    sip_leg call = call_in(phone);
    phone.send(":hold").take();
    call.expect("INVITE");
    if (status != 0) {
      call.refuse(status);
    } else {
      advance(32s);  // Timer B.
      server.take("INVITE");
    }
    call.accept("BYE");
    phone.expect({"bz", "display CALL END", "CDR I 555 \"Bob\"..."});
    EXPECT_EQ(phone.state(), LS_CALL_END);
    phone.expect_media({});
    phone.send("hu").take();
  }
}

TEST_F(reinvite_rules,
       retrieve_that_finds_no_dialog_ends_the_call_in_a_mode_that_ignores_failures) {
  start_registered({"--mode", "3"});
  sip_leg call = call_in(phone);
  phone.send(":hold");
  call.accept_hold();
  phone.send(":hold").take();
  call.expect("INVITE");
  call.refuse(481);
  call.accept("BYE");
  phone.expect({"bz", "display CALL END", "CDR I 555 \"Bob\" 1700000001 0"});
  EXPECT_EQ(phone.state(), LS_CALL_END);
  phone.expect_media({});
  phone.send("hu").take();
}

// Any other refusal leaves the session as it was (RFC 3261 section 14.1), and ends the re-INVITE.

TEST_F(reinvite_rules, refused_hold_leaves_the_conversation_as_it_was) {
  start_registered();
  // A flash gives dial tone and ":transfer" begins a transfer; a 3xx is no redirection here.
  const std::pair<const char*, int> rows[] = {{"hf", 488}, {":transfer", 500}, {":hold", 302}};
  for (const auto& [command, status] : rows) {
    SCOPED_TRACE(command);
    sip_leg call = call_in(phone);
    phone.send(command).take();
    call.expect("INVITE");
    call.refuse(status);
    EXPECT_EQ(phone.state(), LS_CONNECTED);
    phone.expect({"ss", "callstate 555,Bob,0", "SCRI", "LED:OFF"});
    phone.expect_media({"on ulaw " + call.rtp_address()});
    EXPECT_EQ(phone.daemon_line().i_transfer, TRANSFER_NONE);
    // Ours is no longer in progress, so the far end's is taken (RFC 3261 section 14.2).
    call.reinvite();
    hang_up(phone, call);
  }
}

TEST_F(reinvite_rules, reinvite_that_stays_in_progress_is_cancelled) {
  start_registered();
  for (const bool answered_after_cancel : {true, false}) {
    SCOPED_TRACE(answered_after_cancel);
    sip_leg call = call_in(phone);
    phone.send(":hold").take();
    const sip_text hold = call.expect("INVITE");
    call.reply(180);
    advance(31s);
    call.expect_nothing();

    // Only after a provisional response, and with all but the method of the re-INVITE (RFC 3261
    // section 9.1).
    advance(1s);
    const sip_text cancel = call.expect("CANCEL " + hold.uri());
    for (const char* name : {"Via", "From", "To", "Call-ID", "Route"}) {
      EXPECT_EQ(cancel.headers(name), hold.headers(name)) << name;
    }
    EXPECT_EQ(cancel.cseq(), hold.cseq());
    call.reply(200);
    if (answered_after_cancel) {
      server.reply(hold, 487);
      call.expect("ACK");
      EXPECT_EQ(phone.state(), LS_CONNECTED);
      phone.expect_media({"on ulaw " + call.rtp_address()});
      hang_up(phone, call);
    } else {
      // The far end never ends it: that is a time-out, which ends the dialog.
      advance(32s);
      call.accept("BYE");
      phone.expect({"bz", "display CALL END", "CDR I 555 \"Bob\"..."});
      phone.send("hu").take();
    }
  }
}

}  // namespace
}  // namespace fxsipd
