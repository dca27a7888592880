// What the far end does to an established call: hold, retrieve, new media, and hanging up.
#include "app/app.h"
#include "core/text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using far_end = scenario;

// A re-INVITE without an offer. Gives the 200, which is not yet acknowledged.
sip_text ask_for_offer(sip_leg& call, place where = {}) {
  call.request("INVITE");
  return call.expect_each({"100", "200"}, where);
}

TEST_F(far_end, holds_and_retrieves_from_another_address) {
  start_registered({"--music-on-hold", "0"});
  sip_leg call = call_in(phone);
  const sip_text held = call.reinvite({.attributes = {"sendonly"}, .address = "0.0.0.0"});
  EXPECT_EQ(held.header("To"), call.invite.header("To"));
  EXPECT_EQ(held.body_line("c="), "c=IN IP4 127.0.0.1");
  EXPECT_EQ(held.body_line("a=recvonly"), "a=recvonly");
  phone.expect_nothing();
  phone.expect_media({"off..."});

  call.hold();
  EXPECT_EQ(phone.state(), LS_HELD);

  const sip_text back = call.reinvite({.formats = "8", .address = "127.0.0.9", .port = 30000});
  EXPECT_EQ(back.body_line("m="), "m=audio 10000 RTP/AVP 8");
  EXPECT_EQ(back.body_line("a=recvonly"), "");
  phone.expect({"ss"});
  phone.expect_media({"on alaw 127.0.0.9:30000"});
  hang_up(phone, call);
}

// An offer like `sdp` with `attribute` at the session level, which holds for every stream.
std::string with_session_attribute(std::string sdp, std::string_view attribute) {
  return sdp.insert(sdp.find("m="), concat({"a=", attribute, "\r\n"}));
}

// The direction attribute of an SDP with one m= line, or nothing.
std::string direction_of(const sip_text& message) {
  std::string found;
  for (const char* direction : {"a=sendrecv", "a=sendonly", "a=recvonly", "a=inactive"}) {
    for (const std::string& line : message.body_lines(direction)) found += line;
  }
  return found;
}

// A hold is a stream that the far end will not receive, in either form: the address 0.0.0.0, or
// the direction (RFC 3264 section 8.4). Our answer says what we send, and the channel follows it.
TEST_F(far_end, holds_in_either_form_and_retrieves) {
  struct row {
    const char* name;
    std::string offer;
    const char* answered;
    bool holds = true;
  };
  start_registered();
  sip_leg call = call_in(phone);
  const row rows[] = {
      {"old form", call.sdp({.address = "0.0.0.0"}), ""},
      {"sendonly", call.sdp({.attributes = {"sendonly"}}), "a=recvonly"},
      {"inactive", call.sdp({.attributes = {"inactive"}}), "a=inactive"},
      {"sendonly for the session", with_session_attribute(call.sdp(), "sendonly"), "a=recvonly"},
      {"recvonly", call.sdp({.attributes = {"recvonly"}}), "a=sendonly", false},
  };
  for (const row& each : rows) {
    SCOPED_TRACE(each.name);
    call.request("INVITE", {.body = each.offer});
    const sip_text ok = call.expect_each({"100", "200"});
    call.ack(ok);
    EXPECT_EQ(ok.body_lines("m="), texts{"m=audio 10000 RTP/AVP 0"});
    EXPECT_EQ(direction_of(ok), each.answered);
    phone.expect(each.holds ? texts{"music"} : texts{"callstate 555,Bob,0", "SCRI", "LED:OFF"});
    EXPECT_EQ(phone.state(), each.holds ? LS_HELD : LS_CONNECTED);
    phone.expect_media({(each.holds ? "off ulaw " : "on ulaw ") + call.rtp_address()});

    call.reinvite();
    phone.expect_among({each.holds ? "ss" : "callstate 555,Bob,0"});
    phone.expect_media({"on ulaw " + call.rtp_address()});
  }
  hang_up(phone, call);
}

TEST_F(far_end, moves_the_call_and_a_repetition_is_absorbed) {
  rig_peer& elsewhere = add_peer("127.0.0.3");
  start_registered();
  sip_leg call = call_in(phone);
  advance(3s);
  call.request("INVITE", {{"Contact: <sip:carol@127.0.0.3>",
                           "P-Asserted-Identity: \"Carol\" <sip:777@example.com>"},
                          call.sdp({.formats = "18", .address = "127.0.0.3"})});
  const sip_text ok = call.expect_each({"100", "200"});
  phone.expect({"callstate 777,Carol,3", "SCRI", "LED:OFF"});
  phone.expect_media({"on g729 127.0.0.3:20000"});

  phone.gateway.take_history();
  server.send(call.invite);
  call.expect_nothing();
  EXPECT_EQ(server.await("200").text, ok.text);
  call.ack(ok);
  EXPECT_EQ(phone.gateway.take_history(), texts{});

  phone.send("hu").expect_among({"CDR I 777 \"Carol\" 1700000001 3"});
  elsewhere.reply(elsewhere.expect("BYE sip:carol@127.0.0.3"), 200);
}

TEST_F(far_end, retrieves_without_an_offer_and_answers_ours_in_the_ack) {
  start_registered();
  sip_leg call = call_in(phone);
  call.hold();
  const sip_text offer = ask_for_offer(call);
  EXPECT_EQ(offer.body_line("m="), "m=audio 10000 RTP/AVP 0 8 18 4 3");
  call.ack(offer, {.body = call.sdp({.formats = "3", .address = "127.0.0.9"})});
  phone.expect({"music", "ss"});
  phone.expect_media({"on gsm 127.0.0.9:20000"});
  hang_up(phone, call);
}

TEST_F(far_end, asking_for_an_offer_does_not_take_it_out_of_a_conference) {
  start_registered();
  sip_leg first = call_in(phone);
  phone.send("hf");
  first.accept("INVITE");
  phone.send("666");
  sip_leg second = server.expect_call();
  second.answer();
  phone.send(":conf");
  first.accept("INVITE");

  second.ack(ask_for_offer(second), {.body = second.sdp({.address = "127.0.0.9"})});
  phone.expect_media({"conference ulaw " + first.rtp_address(), "conference ulaw 127.0.0.9:20002"});
  phone.send("hu");
  first.accept("BYE");
  second.accept("BYE");
}

TEST_F(far_end, link_test_answers_a_reinvite_without_offer_without_one) {
  start_registered({"--link-test"});
  sip_leg call = call_in(phone);
  const sip_text ok = ask_for_offer(call);
  EXPECT_EQ(ok.header("Content-Length"), "0");
  call.ack(ok);
  phone.expect_media({"on ulaw " + call.rtp_address()});

  EXPECT_EQ(call.reinvite({.formats = "8"}).body_line("m="), "m=audio 10000 RTP/AVP 8");
  hang_up(phone, call);
}

// A refused offer leaves the call exactly as it was (RFC 3261 section 14.2): its channel, what the
// line shows, the far end's SDP and ours.
TEST_F(far_end, offer_that_cannot_be_answered_leaves_the_call_as_it_was) {
  start_registered();
  sip_leg call = ring();
  phone.send("hd").take();
  const sip_text ok = call.expect("200 INVITE");
  call.ack(ok);
  const auto offer_in_vain = [&](line_state state, place where = {}) {
    phone.gateway.take_history();
    for (const bool parses : {false, true}) {
      call.request("INVITE", {.body = parses ? call.sdp({.formats = "9", .address = "127.0.0.9"})
                                             : "v=0\r\nrubbish"});
      const sip_text refusal = call.expect_each(parses ? texts{"100", "488"} : texts{"400"}, where);
      EXPECT_EQ(refusal.header("To"), call.invite.header("To"));
      call.ack(refusal);
    }
    phone.expect_nothing(where);
    EXPECT_EQ(phone.gateway.take_history(), texts{});
    EXPECT_EQ(phone.state(), state);
  };
  offer_in_vain(LS_CONNECTED);
  call.hold();
  phone.expect({"music"});
  offer_in_vain(LS_HELD);
  call.reinvite();
  phone.expect({"ss"});
  phone.expect_media({"on ulaw " + call.rtp_address()});

  phone.send(":hold");
  const sip_text hold = call.accept_hold();
  EXPECT_EQ(hold.body_lines("m="), ok.body_lines("m="));
  EXPECT_EQ(hold.body_lines("a=rtpmap"), ok.body_lines("a=rtpmap"));
  phone.send(":hold");
  call.accept_retrieve();
  hang_up(phone, call);
}

TEST_F(far_end, hanging_up_leaves_busy_tone_until_the_handset_is_down) {
  start_registered();
  sip_leg call = call_in(phone);
  const sip_text bye = call.request("BYE");
  server.send(bye);
  call.expect_each({"200 BYE", "200 BYE"});
  phone.expect({"bz", "display CALL END", "CDR I..."});
  advance(10min);
  EXPECT_EQ(phone.state(), LS_CALL_END);
}

TEST_F(far_end, busy_tone_ends_by_auto_idle_or_half_a_minute_after_a_hold) {
  start_registered({"--auto-idle", "2000"});
  for (const bool held : {false, true}) {
    sip_leg call = call_in(phone);
    if (held) call.hold();
    call.request("BYE");
    call.expect("200 BYE");
    phone.expect_among({"bz", "display CALL END", "CDR I..."});
    advance((held ? 30s : 2s) - 10ms);
    phone.expect_nothing();
    advance(10ms);
    phone.expect({"idle", "SCRI", "LED:OFF"});
  }
}

TEST_F(far_end, held_user_can_hang_up_or_flash_for_dial_tone) {
  start_registered();
  for (const bool flash : {false, true}) {
    sip_leg call = call_in(phone);
    call.hold();
    phone.send(flash ? "hf" : "hu").expect_among({"idle", "CDR I 555 \"Bob\" 1700000001 0"});
    call.accept("BYE");
    EXPECT_EQ(phone.state(), flash ? LS_DIAL : LS_IDLE);
  }
}

TEST_F(far_end, cannot_break_into_a_conversation_from_the_queue) {
  start_registered();
  sip_leg held = call_in(phone);
  sip_leg other = ring("666");
  phone.send("hf");
  held.accept("INVITE");
  other.ack(other.expect("200"));
  phone.take();

  held.request("INVITE", {.body = held.sdp({.address = "127.0.0.9"})});
  held.ack(held.expect("403"));
  phone.expect_nothing();
  phone.expect_media({"off ulaw " + held.rtp_address(), "on ulaw " + other.rtp_address()});
  hang_up(phone, other);
  far_hang_up(phone, held);
}

// The user has held a call and put the handset down, and the far end takes the call up again.
class ring_back : public scenario {
 protected:
  sip_leg rings_back() {
    sip_leg call = call_in(phone);
    phone.send(":hold");
    call.accept("INVITE");
    phone.send("hu").take();
    advance(4s);
    call.reinvite({.address = "127.0.0.9", .port = 30000});
    phone.expect({"SCRI PICK UP TO RECONNECT 555", "lchold"});
    phone.expect_media({"off..."});
    return call;
  }
};

TEST_F(ring_back, is_picked_up_with_the_new_address) {
  start_registered({"-e", "3600"});
  sip_leg call = rings_back();
  phone.send("hd").expect({"dial", "ss", "callstate 555,Bob,4", "SCRI", "LED:OFF"});
  phone.expect_media({"on ulaw 127.0.0.9:30000"});
  advance(500ms);
  phone.expect({"tonef5"});
  advance(4min);
  phone.expect_nothing();
  hang_up(phone, call);
}

// The indication tone is for the call that was picked up: a call placed as soon as that one is
// hung up hears none.
TEST_F(ring_back, takes_its_tone_along_when_hung_up_at_once) {
  start_registered({"-e", "3600"});
  sip_leg call = rings_back();
  phone.send("hd").take();
  hang_up(phone, call);
  sip_leg next = call_out(phone);
  advance(1s);
  phone.expect_nothing();
  hang_up(phone, next);
}

TEST_F(ring_back, ends_by_bye_whoever_gives_up) {
  start_registered({"-e", "3600"});
  sip_leg call = rings_back();
  phone.send("hu").expect({"ss", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Bob\" 0 0"});
  call.accept("BYE");

  call = rings_back();
  call.request("BYE");
  call.expect("200 BYE");
  phone.expect({"ss", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Bob\" 0 0"});

  call = rings_back();
  advance(180s);
  EXPECT_EQ(call.accept("BYE").ms_after(call.invite), 180'000);
  phone.expect({"ss", "idle", "SCRI", "LED:OFF"});
}

// A 2xx to a re-INVITE that is never acknowledged ends the session as that of the first INVITE
// does (RFC 3261 section 13.3.1.4), here for a call that the far end holds.
TEST_F(far_end, hold_whose_answer_is_never_acknowledged_ends_the_call) {
  start_registered();
  sip_leg call = call_in(phone);
  call.request("INVITE", {.body = call.sdp({.address = "0.0.0.0"})});
  const sip_text ok = call.expect_each({"100", "200"});
  EXPECT_EQ(phone.state(), LS_HELD);

  const sip_text bye = server.await("BYE");
  EXPECT_EQ(bye.ms_after(ok), 32'000);
  EXPECT_EQ(server.take("200").size(), 10U);
  server.reply(bye, 200);
  phone.expect_among({"bz", "display CALL END", "CDR I..."});
  EXPECT_EQ(phone.state(), LS_CALL_END);
  phone.send("hu").expect_among({"idle"});
}

// A peer that floods a call with re-INVITEs cannot make the copies kept for repeating grow without
// end: neither the INVITEs and ACKs kept against repeats nor the 2xx that await their ACK.
TEST_F(far_end, flood_of_reinvites_keeps_a_bounded_number_of_copies) {
  start_registered();
  sip_leg call = call_in(phone);
  std::vector<sip_text> answers;
  for (int i = 0; i < 100; ++i) {
    call.request("INVITE", {.body = call.sdp()});
    answers.push_back(call.expect_each({"100", "200"}));
  }
  const fxsipd::phone& agent = daemon().phone;
  EXPECT_EQ(agent.rerecv_msgs.size(), 64U);
  EXPECT_EQ(agent.resend_msgs.size(), 64U);
  for (const sip_text& ok : answers) call.ack(ok);
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
