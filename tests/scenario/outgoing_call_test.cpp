// A call that the user places: how each response, and the lack of one, shows on the telephone.
#include "support/scenario.h"

namespace fxsipd {
namespace {

using outgoing_call = scenario;

// What the phone gets when an outgoing call to 555 ends without having connected: the name is
// empty, and start and duration are both 0.
constexpr const char* RECORD = "CDR O 555 \"\" 0 0";

TEST_F(outgoing_call, early_media_plays_until_the_answer_moves_it) {
  start_registered({"--obddtmf", "2"});
  sip_leg call = dial(phone);
  // None of these four may open early media: no body, a body that is not labelled as SDP, one that
  // does not parse, and a 181 even though its SDP is good.
  call.reply(183);
  call.reply(183, {{"Content-Type: text/plain"}, call.sdp()});
  call.reply(183, {.body = "v=nonsense"});
  call.reply(181, {.body = call.sdp()});
  phone.expect_nothing();

  // A tone that is only sent to us is heard all the same.
  call.reply(180, {.body = call.sdp({.attributes = {"sendonly"}, .port = 30000})});
  phone.expect({"ss"});
  phone.expect_media({"on ulaw 127.0.0.2:30000"});
  // Early media is already playing, so a later 180 without SDP must not bring the ring back tone
  // ("wt") over it.
  call.reply(180);
  phone.expect_nothing();

  // The digit goes out as an INFO inside the early dialog, before any final answer, and takes a
  // CSeq above that of the INVITE.
  phone.send("7");
  const sip_text info = call.accept("INFO");
  EXPECT_EQ(info.body(), "Signal=7\r\nDuration=160\r\n");
  EXPECT_GT(info.cseq(), call.invite.cseq());

  // The ACK has to go back to the number of the INVITE although the INFO has used a higher one
  // since. Format 8 is A-law, so both the codec and the port change from those of the early media.
  EXPECT_EQ(call.answer({.formats = "8"}).cseq(), call.invite.cseq());
  phone.expect({"ss", "callstate 555,,0", "SCRI", "LED:OFF", "CONNECTED"});
  phone.expect_media({"on alaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(outgoing_call, virtual_ring_back_keeps_early_media_off) {
  start_registered({"--vrb"});
  phone.send("hd").take();
  // With this option the ring back tone starts on dialling, before the server has responded at
  // all, and so the SDP of the 183 below must change neither tone nor media.
  phone.send("555").expect({"T_OB_DTMF 0", "ss", "display CONNECTING 555", "wt"});
  sip_leg call = server.expect_call();
  call.reply(183, {.body = call.sdp()});
  phone.expect_nothing();
  phone.expect_media({"off..."});

  call.answer();
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(outgoing_call, answer_without_sdp_needs_that_of_the_early_media) {
  start_registered();
  sip_leg early = dial(phone);
  early.reply(183, {.body = early.sdp()});
  // This 200 has no body, so the address and codec have to come from the 183 that went before it.
  early.reply(200);
  early.expect("ACK");
  phone.expect_media({"on ulaw " + early.rtp_address()});
  hang_up(phone, early);

  // With no SDP from either response there is nowhere to send audio. The 200 has still set up a
  // dialog, so the phone must acknowledge it and then end it with BYE; a CANCEL would come too
  // late.
  sip_leg mute = dial(phone);
  mute.reply(200);
  mute.expect("ACK");
  mute.accept("BYE");
  phone.expect({"display LINE BUSY", "bz", RECORD});
  phone.send("hu");
}

// In either form of a hold (RFC 3264 section 8.4).
TEST_F(outgoing_call, answer_that_holds_connects_when_the_far_end_retrieves) {
  start_registered();
  const std::pair<int, sdp_parts> rows[] = {
      {100, {.address = "0.0.0.0"}},       {180, {.address = "0.0.0.0"}},
      {183, {.address = "0.0.0.0"}},       {180, {.attributes = {"sendonly"}}},
      {183, {.attributes = {"inactive"}}},
  };
  for (const auto& [progress, holding] : rows) {
    SCOPED_TRACE(progress);
    sip_leg call = dial(phone);
    // Only the 183 carries SDP, so the rows reach the holding answer from silence, from ring back
    // and from early media that is already playing and has to be switched off.
    call.reply(progress, {.body = progress == 183 ? call.sdp() : ""});
    phone.take();
    call.answer(holding);
    phone.expect_nothing();
    phone.expect_media({"off..."});

    // The new offer has a usable address and no hold attribute. Only now does the phone hear of
    // the connection, and media goes to the port of this offer, not to that of an earlier one.
    call.reinvite({.port = 30000});
    phone.expect_among({"ss", "callstate 555,,0", "CONNECTED"});
    phone.expect_media({"on ulaw 127.0.0.2:30000"});
    hang_up(phone, call);
  }
}

// Until the far end takes it up, a call answered on hold has not begun: its record is that of a
// call that never connected.
TEST_F(outgoing_call, answer_that_holds_and_is_hung_up_was_no_conversation) {
  start_registered();
  sip_leg call = dial(phone);
  call.answer({.address = "0.0.0.0"});
  phone.take();
  // Time spent on hold must not be counted: after 30 seconds the record still ends in "0 0".
  advance(30s);
  phone.send("hu").expect_among({RECORD});
  // The INVITE has had its 200, so hanging up sends BYE here, not CANCEL, whatever the phone was
  // shown.
  call.accept("BYE");
}

// Any 2xx is the answer, and is acknowledged (RFC 3261 section 13.2.2.4).
TEST_F(outgoing_call, answer_with_another_2xx_connects) {
  start_registered();
  sip_leg call = dial(phone);
  call.reply(202, {.body = call.sdp()});
  EXPECT_EQ(call.expect("ACK").cseq(), call.invite.cseq());
  phone.expect_among({"CONNECTED"});
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

// The callee may not end the early dialog with BYE (RFC 3261 section 15); one that does has ended
// the call all the same, and the line is busy rather than ringing out for nobody.
TEST_F(outgoing_call, bye_before_the_answer_is_busy) {
  start_registered();
  sip_leg call = dial(phone);
  call.reply(180);
  phone.take();
  call.request("BYE");
  call.expect("200 BYE");
  phone.expect({"bz", "display LINE BUSY", RECORD});
  phone.send("hu").take();
}

// An INVITE of the callee's own in the early dialog crosses ours (RFC 3261 section 14.2).
TEST_F(outgoing_call, invite_of_the_callee_before_the_answer_is_refused_as_crossing) {
  start_registered();
  sip_leg call = dial(phone);
  call.reply(180);
  phone.expect({"wt"});
  // The callee's INVITE goes through a copy of the leg, so that `call` still holds the phone's own
  // INVITE, which is the one answered below.
  sip_leg callee = call;
  callee.request("INVITE", {.body = callee.sdp()});
  callee.ack(callee.expect("491 INVITE"));
  phone.expect_nothing();

  call.answer();
  phone.expect({"ss", "callstate 555,,0", "SCRI", "LED:OFF", "CONNECTED"});
  hang_up(phone, call);
}

TEST_F(outgoing_call, answer_from_another_fork_is_the_one_that_counts) {
  rig_peer& other = add_peer("127.0.0.3");
  start_registered();
  sip_leg call = dial(phone);
  // This route belongs to the dialog of the first fork alone. It is there to show up in the ACK
  // below if the phone mixes the two dialogs.
  call.reply(180, {{"Record-Route: <sip:127.0.0.2;lr>"}});

  sip_leg fork = other.leg_of(call.invite);
  const sip_text ack = fork.answer();
  // The To header must carry the tag of the fork that answered, not the one learnt from the 180.
  EXPECT_EQ(ack.header("To"), fork.local);
  EXPECT_EQ(ack.header("Route"), "");
  hang_up(phone, fork);
}

TEST_F(outgoing_call, repeated_answer_gets_the_same_ack_for_ten_seconds) {
  start_registered();
  sip_leg call = dial(phone);
  const sip_text ok = call.reply(200, {.body = call.sdp()});
  const sip_text ack = call.expect("ACK");
  phone.take();

  // At 9 seconds a repeated 200 still gets an ACK, identical to the first to the letter. At 9 + 2
  // = 11 seconds it gets none, yet the call itself goes on and can be hung up as usual.
  advance(9s);
  server.send(ok);
  EXPECT_EQ(call.expect("ACK").text, ack.text);
  advance(2s);
  server.send(ok);
  call.expect_nothing();
  phone.expect_nothing();
  hang_up(phone, call);
}

TEST_F(outgoing_call, each_failure_shows_its_own_reason) {
  // A 5xx or 6xx follows a status that has a text, and must not show that one.
  const std::pair<int, std::string> failures[] = {
      {404, "VACANT NUMBER"}, {500, "LINE BUSY"}, {408, "NO ANSWER"}, {603, "LINE BUSY"},
      {484, "PARTIAL DIAL"},  {486, "LINE BUSY"}, {488, "LINE BUSY"}};
  start_registered({"-e", "3600"});
  for (const auto& [status, reason] : failures) {
    SCOPED_TRACE(status);
    sip_leg call = dial(phone);
    // The ACK of a failure belongs to the transaction of the INVITE and so repeats its branch,
    // unlike the ACK of a 2xx.
    EXPECT_EQ(call.refuse(status).branch(), call.invite.branch());
    phone.expect({"display " + reason, "bz", RECORD});
    phone.expect_media({});

    // The busy tone lasts 30 seconds, after which the phone goes idle by itself. That is why the
    // next round can dial without sending "hu" first.
    advance(29s);
    phone.expect_nothing();
    advance(1s);
    phone.expect({"idle", "SCRI", "LED:OFF"});
  }
}

TEST_F(outgoing_call, invite_that_nobody_hears_times_out_and_renews_the_registration) {
  set_store({"INVITE_TS_EXP=10"});
  start_registered();
  const int registered = server.registrations;
  sip_leg call = dial(phone);

  advance(9900ms);
  std::vector<int> repeated_at;
  // Collected before the limit of 10 seconds is reached, so everything taken here must be a repeat
  // of the INVITE, identical to the first.
  for (const sip_text& again : server.take()) {
    EXPECT_EQ(again.text, call.invite.text);
    repeated_at.push_back(again.ms_after(call.invite));
  }
  // The gap doubles from 500 ms: 500, +1000, +2000, +4000. The next repeat would be due at 15500
  // ms, beyond the limit.
  EXPECT_EQ(repeated_at, (std::vector{500, 1500, 3500, 7500}));
  phone.expect_nothing();

  // 9900 + 200 = 10100 ms, just past the limit. The phone gives up, cancels although no response
  // ever came, and registers once more.
  advance(200ms);
  phone.expect_among({"display CALL END", "bz", RECORD});
  phone.expect_media({});
  call.accept("CANCEL");
  EXPECT_EQ(server.registrations, registered + 1);
  phone.send("hu");
}

// Peer to peer without a server, the "registrar" is our own address, which never answers: an
// INVITE that nobody hears renews no registration there.
TEST_F(outgoing_call, invite_that_nobody_hears_peer_to_peer_registers_nothing) {
  set_store({"INVITE_TS_EXP=10"});
  ASSERT_TRUE(try_start({"--p2p"}));
  advance(1s);
  sip_leg call = dial(phone, "127*0*0*2");
  advance(10s);
  phone.expect_among({"display CALL END", "bz"});
  // Clears away the repeats of the INVITE so that the CANCEL is the next request to be looked at.
  server.take("INVITE");
  call.accept("CANCEL");
  phone.send("hu");
}

// Cancelling

TEST_F(outgoing_call, cancel_repeats_the_invite_that_is_running) {
  rig_peer& proxy = add_peer("127.0.0.3");
  proxy.serve_registrations();
  start({"--obdproxy", proxy.host});
  finish_registration();
  phone.send("hd").send("555");
  sip_leg call = proxy.expect_call();
  // The challenge makes the phone send a second INVITE with a new transaction. The CANCEL has to
  // match that one; built from the first, it would find nothing to cancel.
  proxy.challenge(call.invite, 407);
  const sip_text invite = call.expect_each({"ACK", "INVITE"});
  call.reply(180);

  phone.send("hu");
  const sip_text cancel = call.accept("CANCEL " + invite.uri());
  // A CANCEL is matched to its INVITE by these headers together with the URI and the CSeq number,
  // so each must be copied unchanged. Route counts too, as the call goes through a proxy.
  for (const char* name : {"Via", "Route", "From", "To"}) {
    EXPECT_EQ(cancel.headers(name), invite.headers(name));
  }
  EXPECT_EQ(cancel.cseq(), invite.cseq());
  EXPECT_EQ(cancel.header("Contact"), "");
  phone.expect_media({});
  call.refuse(487);
}

TEST_F(outgoing_call, response_that_crosses_the_cancel_leaves_the_next_call_alone) {
  start_registered();
  for (const int status : {200, 302, 401, 486}) {
    SCOPED_TRACE(status);
    sip_leg first = dial(phone);
    first.reply(180);
    phone.send("hu");
    first.accept("CANCEL");
    // The next call is already under way when the late response to the first arrives, so a mix-up
    // would show in this call.
    sip_leg next = dial(phone, "666");

    // The callee believes that it has a call, so the late 200 needs an ACK and then a BYE. The
    // other statuses need only their ACK.
    if (status == 200) {
      EXPECT_EQ(first.answer().cseq(), first.invite.cseq());
      first.accept("BYE");
    } else {
      first.refuse(status, {{"Contact: <sip:777@127.0.0.2>"}});
    }
    // The 302 must not lead to an INVITE to 777, nor the 401 to one with credentials, since the
    // user has hung up.
    server.expect_nothing();
    phone.expect_nothing();
    next.answer();
    phone.expect_media({"on ulaw " + next.rtp_address()});
    hang_up(phone, next);
  }
}

TEST_F(outgoing_call, invite_that_arrives_after_its_cancel_is_cancelled_again) {
  start_registered();
  sip_leg call = dial(phone);  // The server is to behave as if this one had been lost.
  phone.send("hu");
  // The 481 says that the server knows no such INVITE, so this CANCEL has achieved nothing.
  server.reply(call.expect("CANCEL"), 481);

  // The INVITE has had no response and is still repeated after its first 500 ms. Once this repeat
  // gets a provisional response, a fresh CANCEL must follow, or the callee would ring for nobody.
  advance(500ms);
  call.expect("INVITE");
  call.reply(100);
  call.reply(180);
  call.accept("CANCEL");
  call.refuse(487);
  advance(4s);
}

TEST_F(outgoing_call, flash_before_the_answer_cancels_and_gives_dial_tone) {
  start_registered();
  sip_leg call = dial(phone);
  call.reply(180);
  phone.take();
  phone.send("hf");
  advance(1ms);
  // The old call is closed in full, record included, before the dial tone of the new one.
  phone.expect({"idle", "SCRI", "LED:OFF", RECORD, "dial", "dl"});
  call.accept("CANCEL");  // No 487 ever comes, and the INVITE has to go all the same.
}

// Redirection

TEST_F(outgoing_call, redirected_call_keeps_its_number_and_its_caller) {
  rig_peer& other = add_peer("127.0.0.3:5070");
  start_registered({"--mul-num", "--u2", "1002"});
  phone.send("RPID Desk\n");
  // The prefix "#2" picks the second number: the redirected INVITE must still have 1002 as its
  // Contact, and the phone reports LINE2.
  sip_leg first = dial(phone, "#2555");
  first.reply(180);
  first.refuse(302, {{"Contact: \"Mobile\" <sip:666@127.0.0.3:5070>;q=1, <sip:777@127.0.0.2>"}});

  sip_leg second = other.expect_call("INVITE sip:666@127.0.0.3:5070;transport=udp");
  EXPECT_NE(second.call_id, first.call_id);
  EXPECT_EQ(second.invite.header_uri("Contact"), "sip:1002@127.0.0.1:5060");
  EXPECT_EQ(second.invite.header("Remote-Party-ID"), first.invite.header("Remote-Party-ID"));
  second.answer();
  phone.expect_among({"callstate 666,,0", "CONNECTED", "LINE2 USED 666"});
  phone.expect_media({"on ulaw " + second.rtp_address()});
  hang_up(phone, second);
}

TEST_F(outgoing_call, redirection_that_leads_nowhere_is_busy) {
  start_registered();
  sip_leg call = dial(phone, "_555");
  // Five redirections are followed and the sixth ends the call, so a number that redirects to
  // itself cannot loop for ever. The prefix "_" hides the caller, and each hop has to keep it
  // hidden.
  for (int hop = 0; hop < 5; ++hop) {
    call.refuse(302, {{"Contact: <sip:555@127.0.0.2>"}});
    call = server.expect_call();
    EXPECT_EQ(call.invite.header_uri("From"), "sip:anonymous@127.0.0.2");
  }
  call.refuse(302, {{"Contact: <sip:555@127.0.0.2>"}});
  phone.expect_among({"display LINE BUSY", "bz"});

  // An empty contact, a star and a tel URI all give no SIP address to call, so the call fails at
  // once.
  for (const char* contact : {"Contact:", "Contact: *", "Contact: <tel:+15550100>"}) {
    phone.send("hu");
    dial(phone).refuse(302, {{contact}});
    phone.expect({"display LINE BUSY", "bz", RECORD});
  }
  phone.send("hu");
}

// Only a 302 is followed; the others fail the call as a refusal does.
TEST_F(outgoing_call, redirection_that_is_not_followed_fails_the_call_at_once) {
  start_registered();
  for (const int status : {300, 301, 305, 380}) {
    SCOPED_TRACE(status);
    sip_leg call = dial(phone);
    call.reply(180);
    phone.take();
    call.refuse(status, {{"Contact: <sip:666@127.0.0.2>"}});
    phone.expect({"bz", "display LINE BUSY", RECORD});
    phone.expect_media({});
    phone.send("hu").take();
    // The INVITE has its final response, so nothing is left to cancel (RFC 3261 section 9.1).
    advance(33s);
    // Rules out both a late CANCEL and an INVITE to the 666 that was offered.
    server.expect_nothing();
  }
}

// The texts of every step in each dialect

struct dialect {
  const char* name;
  texts options;
  // A list that a dialect leaves out is empty: the phone is then told nothing at that step.
  texts ringing, early_media, answered;
  // The plain name is for a call that has had only a 100, `_ringing` for one after a 180 and
  // `_early` for one after a 183.
  texts refused, refused_ringing, refused_early;
  // There is no plain form here, as the test of the time limit starts each call with a 180.
  texts dropped_ringing, dropped_early;
  // `abandoned_ringing` serves for 183 as well as for 180.
  texts abandoned, abandoned_ringing;
};

// The text always ends in two newlines after the detail. state("IDLE") therefore ends in three, as
// does a detail with a newline of its own, while "reason: VACANT NUMBER" without one ends in two.
std::string state(const std::string& name, const std::string& detail = "") {
  return "STATE CCP/1.0\nphone-state: " + name + "\n" + detail + "\n\n";
}

constexpr const char* CCP_RECORD =
    "INFO CCP/1.0\ninfo-type: CDR\ndirection: OUT\nnumber: 555\nname: \nstart: 0\nduration: 0\n\n";

// Texts are exact, and their order differs by step: the standard dialect gives the reason before
// the tone for a refusal after 100, but the tone first after 180 or 183. The old one has no
// records and only two reasons, so a 404 shows there as LINEBUSY.
const dialect dialects[] = {
    {.name = "standard",
     .ringing = {"wt"},
     .early_media = {"ss"},
     .answered = {"ss", "callstate 555,,0", "SCRI", "LED:OFF", "CONNECTED"},
     .refused = {"display VACANT NUMBER", "bz", RECORD},
     .refused_ringing = {"bz", "display VACANT NUMBER", RECORD},
     .refused_early = {"bz", "display VACANT NUMBER", RECORD},
     .dropped_ringing = {"display CALL END", "bz", RECORD},
     .dropped_early = {"bz", "display CALL END", RECORD},
     .abandoned = {"idle", "SCRI", "LED:OFF", RECORD},
     .abandoned_ringing = {"idle", "SCRI", "LED:OFF", RECORD}},
    {.name = "old",
     .options = {"--oldui"},
     .ringing = {"wt"},
     .early_media = {"ss"},
     .refused = {"REASON LINEBUSY", "hu"},
     .refused_ringing = {"REASON LINEBUSY", "hu"},
     .refused_early = {"REASON LINEBUSY", "hu"},
     .dropped_ringing = {"REASON CALLEND", "hu"},
     .dropped_early = {"REASON CALLEND", "hu"}},
    {.name = "ccp",
     .options = {"--newui"},
     .ringing = {state("REMOTE-RINGING")},
     .early_media = {"ss", state("REMOTE-IN-PROG")},
     .answered = {state("CONNECTED", "number: 555\nname: \nduration: 0\npending: \n")},
     .refused = {CCP_RECORD, state("REMOTE-BUSY", "VACANT NUMBER\n")},
     .refused_ringing = {CCP_RECORD, state("REMOTE-BUSY", "reason: VACANT NUMBER")},
     .refused_early = {CCP_RECORD, state("REMOTE-BUSY", "reason: VACANT NUMBER\n")},
     .dropped_ringing = {CCP_RECORD, state("CALL-END", "reason: TIME OUT\n")},
     .dropped_early = {CCP_RECORD, state("CALL-END", "reason: TIME OUT\n")},
     .abandoned = {CCP_RECORD, state("IDLE")},
     .abandoned_ringing = {CCP_RECORD, state("IDLE", "pending: \n")}},
};

class outgoing_texts : public scenario_with<dialect> {
 protected:
  // A new call that has had this provisional response.
  sip_leg reach(int status) {
    // The call before may have left the phone off hook with a busy tone, so it is put down first.
    phone.send("hu");
    sip_leg call = dial(phone);
    call.reply(status, {.body = status == 183 ? call.sdp() : ""});
    // Takes the texts of the progress itself, so that the caller sees only those of its next step.
    phone.expect(by_progress(status, {}, GetParam().ringing, GetParam().early_media));
    return call;
  }

  static texts by_progress(int status, const texts& none, const texts& ringing,
                           const texts& early) {
    if (status == 100) return none;
    return status == 180 ? ringing : early;
  }
};

TEST_P(outgoing_texts, show_the_answer_the_refusal_and_the_hang_up) {
  const dialect& d = GetParam();
  start_registered(d.options);
  for (const int status : {100, 180, 183}) {
    SCOPED_TRACE(status);
    sip_leg call = reach(status);
    call.answer();
    phone.expect(d.answered);
    phone.expect_media({"on ulaw " + call.rtp_address()});
    hang_up(phone, call);

    reach(status).refuse(404);
    phone.expect(by_progress(status, d.refused, d.refused_ringing, d.refused_early));

    call = reach(status);
    phone.send("hu").expect(status == 100 ? d.abandoned : d.abandoned_ringing);
    call.accept("CANCEL");
    // The final response to the cancelled INVITE comes after the phone has gone idle and must show
    // nothing.
    call.refuse(487);
    phone.expect_nothing();
  }
}

TEST_P(outgoing_texts, show_that_a_call_which_rings_too_long_is_dropped) {
  const dialect& d = GetParam();
  set_store({"CALLEE_UNANSWER_EXP=20"});
  start_registered(d.options);
  for (const int status : {180, 183}) {
    SCOPED_TRACE(status);
    // Both rounds start with a 180; the second then moves on to early media before the limit of 20
    // seconds.
    sip_leg call = reach(180);
    if (status == 183) {
      advance(15s);  // The time counts from the latest progress.
      call.reply(183, {.body = call.sdp()});
      phone.expect(d.early_media);
    }
    // In the 183 round this is 15 + 19 = 34 seconds after the 180 but only 19 after the 183, so
    // the call must still be up. One second later it is dropped.
    advance(19s);
    phone.expect_nothing();
    advance(1s);
    phone.expect(status == 180 ? d.dropped_ringing : d.dropped_early);
    call.accept("CANCEL");
    call.refuse(487);
  }

  sip_leg answered = reach(180);
  answered.answer();
  // Well past the 20 seconds: the answer must have stopped the count, or there would be no call
  // left to hang up.
  advance(1min);
  hang_up(phone, answered);
}

// Runs both tests above once for each row of `dialects`.
INSTANTIATE_TEST_SUITE_P(, outgoing_texts, testing::ValuesIn(dialects), case_name);

}  // namespace
}  // namespace fxsipd
