// Transfers: the line as transferor, as transferee and as target (RFC 3515, RFC 3891).
#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using transfer = scenario;

sip_parts sipfrag(std::string_view status_line, std::string_view state = "terminated") {
  return {
      {"Event: refer", concat({"Subscription-State: ", state}), "Content-Type: message/sipfrag"},
      std::string(status_line)};
}

std::string tag_of(std::string_view name_addr) {
  return std::string(name_addr.substr(name_addr.rfind("tag=") + 4));
}

// As the daemon escapes a header of a URI (RFC 3261 section 19.1.1).
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '@' ? std::string("%40") : std::string(1, c);
  return out;
}

// The transferee tells how the call to the target went.
void notify(sip_leg& call, std::string_view status_line, place where = {}) {
  call.request("NOTIFY", sipfrag(status_line));
  call.expect("200 NOTIFY", where);
}

// ":transfer" holds the call, and the line waits for the target's number.
void dial_target(rig_phone& phone, sip_leg& held, std::string_view target = "666",
                 place where = {}) {
  phone.send(":transfer").expect({"LED:ON", "dial", "dl"}, where);
  held.accept("INVITE");
  phone.send(target).expect({"ss", "display HANGUP FOR BLNDXFR"}, where);
}

// Hanging up within two seconds transfers the held call blindly. Gives the REFER, unanswered.
sip_text transfer_blindly(rig_phone& phone, sip_leg& held, place where = {}) {
  dial_target(phone, held, "666", where);
  phone.send("hu").expect({"idle", "SCRI", "LED:OFF"}, where);
  return held.expect("REFER", where);
}

// A transfer that failed rings, and lifting the handset takes the call back.
void rings_back(rig_phone& phone, sip_leg& held, place where = {}) {
  phone.expect({"rg1", "display TRANSFER FAILED"}, where);
  phone.send("hd");
  held.accept("INVITE", where);
  phone.expect_among({"callstate 555,Bob,..."}, where);
  phone.expect_media({"on ulaw " + held.rtp_address()}, where);
}

// Two seconds after the target's number the line calls the target.
sip_leg consult(rig& r, rig_phone& phone, place where = {}) {
  r.advance(2s);
  phone.expect({"T_OB_DTMF 0", "ss", "display CONNECTING 666"}, where);
  sip_leg consultation = r.server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp", where);
  consultation.answer({}, where);
  phone.expect_among({"CONNECTED"}, where);
  return consultation;
}

TEST_F(transfer, blind_transfer_hangs_up_the_held_call_once_the_target_answered) {
  start_registered();
  sip_leg call = call_in(phone);
  const sip_text refer = transfer_blindly(phone, call);
  EXPECT_EQ(refer.header("Refer-To"), "<sip:666@127.0.0.2>");
  EXPECT_EQ(refer.header_uri("Referred-By"), "sip:1001@127.0.0.2");
  EXPECT_EQ(phone.state(), LS_IDLE);
  call.reply(202);

  notify(call, "SIP/2.0 100 Trying\r\n");
  call.expect_nothing();
  notify(call, "SIP/2.0 200 OK\r\n");
  call.accept("BYE");
  phone.expect_nothing();
  phone.expect_media({});
}

// Any 2xx of the target's is its answer (RFC 3261 section 13.2.2.4; RFC 3515 section 2.4.5), and
// the transfer has succeeded.
TEST_F(transfer, target_that_answers_with_another_2xx_has_taken_the_call) {
  start_registered();
  sip_leg call = call_in(phone);
  transfer_blindly(phone, call);
  call.reply(202);
  notify(call, "SIP/2.0 299 Taken\r\n");
  call.accept("BYE");
  phone.expect_nothing();
  phone.expect_media({});
}

// The NOTIFY of our REFER is a request of the call's dialog (RFC 3515 section 2.4.4): with the
// tag of another dialog it finds none, and below the dialog's CSeq it is out of order (RFC 3261
// section 12.2.2). Neither ends the transfer.
TEST_F(transfer, notify_outside_the_order_of_its_dialog_tells_nothing) {
  start_registered();
  sip_leg call = call_in(phone);
  transfer_blindly(phone, call);
  call.reply(202);
  notify(call, "SIP/2.0 100 Trying\r\n");

  sip_leg stranger = call;
  stranger.remote = stranger.remote.substr(0, stranger.remote.rfind("tag=")) + "tag=other";
  stranger.request("NOTIFY", sipfrag("SIP/2.0 200 OK\r\n"));
  stranger.expect("481 NOTIFY");
  call.cseq -= 2;
  call.request("NOTIFY", sipfrag("SIP/2.0 200 OK\r\n"));
  call.expect("500 NOTIFY");
  call.expect_nothing();

  call.cseq += 2;
  notify(call, "SIP/2.0 200 OK\r\n");
  call.accept("BYE");
  phone.expect_nothing();
  phone.expect_media({});
}

// The status is read from the sipfrag's status line, whatever follows it.
TEST_F(transfer, attended_transfer_replaces_the_consultation) {
  start_registered();
  sip_leg held = call_in(phone);
  dial_target(phone, held);
  sip_leg consultation = consult(*this, phone);

  phone.send("hu").expect_among({"idle"});
  // The target is to replace its own call with us, so its tag is the To tag (RFC 3891 section 3).
  const sip_text refer = held.expect("REFER");
  EXPECT_EQ(refer.header_uri("Refer-To"),
            concat({"sip:666@127.0.0.2?Replaces=", escaped(consultation.call_id), "%3Bto-tag%3D",
                    tag_of(consultation.local), "%3Bfrom-tag%3D", tag_of(consultation.remote)}));
  held.reply(202);
  notify(held, "SIP/2.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
  held.accept("BYE");
  const sip_text bye = server.await("BYE");
  EXPECT_EQ(bye.call_id(), consultation.call_id);
  EXPECT_EQ(bye.ms_after(refer), 2000);
  server.reply(bye, 200);
  phone.expect_nothing();
  phone.expect_media({});
}

// The held call's re-INVITE has no use while the line waits for the target's number, and leaves it
// where the transfer will find it.
TEST_F(transfer, reinvite_of_the_held_call_leaves_it_to_the_transfer) {
  start_registered();
  sip_leg held = call_in(phone);
  phone.send(":transfer").expect({"LED:ON", "dial", "dl"});
  held.accept("INVITE");
  held.reinvite();
  phone.expect_nothing();
  phone.send("666").expect({"ss", "display HANGUP FOR BLNDXFR"});
  sip_leg consultation = consult(*this, phone);

  phone.send("hu").expect_among({"idle"});
  held.expect("REFER");
  held.reply(202);
  notify(held, "SIP/2.0 200 OK\r\n");
  held.accept("BYE");
  server.reply(server.await("BYE"), 200);
  phone.expect_media({});
}

// The consultation calls the number without the '#' that ended it, but the REFER names the target
// as it was dialled.
TEST_F(transfer, attended_transfer_refers_to_the_target_as_dialled) {
  start_registered();
  sip_leg held = call_in(phone);
  dial_target(phone, held, "666#");
  sip_leg consultation = consult(*this, phone);
  phone.send("hu").take();
  const sip_text refer = held.expect("REFER");
  const std::string target = refer.header_uri("Refer-To");
  EXPECT_EQ(target.substr(0, target.find('?')), "sip:666%23@127.0.0.2");
  held.reply(202);
  notify(held, "SIP/2.0 200 OK\r\n");
  held.accept("BYE");
  advance(2s);
  consultation.accept("BYE");
}

// The consultation calls 666, but no REFER can name "666#<": the transfer fails at once.
TEST_F(transfer, attended_transfer_whose_refer_cannot_be_made_fails) {
  start_registered();
  sip_leg held = call_in(phone);
  dial_target(phone, held, "666#<");
  sip_leg consultation = consult(*this, phone);
  phone.send("hu").expect({"idle", "SCRI", "LED:OFF", "rg1", "display TRANSFER FAILED"});
  consultation.accept("BYE");
  phone.send("hd");
  held.accept("INVITE");
  phone.take();
  phone.expect_media({"on ulaw " + held.rtp_address()});
  hang_up(phone, held);
}

TEST_F(transfer, failed_attended_transfer_hangs_up_the_consultation) {
  start_registered();
  sip_leg held = call_in(phone);
  dial_target(phone, held);
  sip_leg consultation = consult(*this, phone);
  phone.send("hu").take();
  held.expect("REFER");
  held.reply(202);
  notify(held, "SIP/2.0 603 Declined\r\n");
  consultation.accept("BYE");
  rings_back(phone, held);
  hang_up(phone, held);
}

// A transfer given up takes the held call back, and cancels a consultation under way.
TEST_F(transfer, giving_up_retrieves_the_held_call) {
  start_registered();
  sip_leg held = call_in(phone);
  phone.send(":transfer").take();
  held.accept("INVITE");
  phone.send(":transfer");
  held.accept("INVITE");
  phone.expect({"ss", "callstate 555,Bob,0", "SCRI", "LED:OFF"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);

  dial_target(phone, held);
  advance(2s);
  phone.take();
  sip_leg consultation = server.expect_call();
  consultation.reply(180);
  phone.send(":transfer");
  consultation.expect("CANCEL");
  consultation.reply(200);
  held.accept("INVITE");
  consultation.last_request = consultation.invite;
  consultation.refuse(487);
  phone.expect_among({"callstate 555,Bob,2"});
  phone.expect_media({"on ulaw " + held.rtp_address()});
  hang_up(phone, held);
}

// The REFER follows the dialog's route, and is sent once more with credentials (RFC 3261 22.3).
TEST_F(transfer, challenged_refer_is_sent_again_once) {
  start_registered();
  sip_leg held = server.call("1001", "555", {{"Record-Route: <sip:127.0.0.2;lr>"}});
  held.expect_each({"100", "180"});
  phone.send("hd").take();
  held.ack(held.expect("200 INVITE"));
  const sip_text refer = transfer_blindly(phone, held);
  server.challenge(refer, 407);
  const sip_text again = held.expect("REFER");
  EXPECT_EQ(again.headers("Route"), refer.headers("Route"));
  EXPECT_EQ(again.headers("Route"), texts{"<sip:127.0.0.2;lr>"});
  EXPECT_EQ(again.cseq(), refer.cseq() + 1);
  EXPECT_TRUE(again.is_authorized(OWN_PASSWORD));
  EXPECT_EQ(again.header("Refer-To"), refer.header("Refer-To"));
  server.challenge(again, 407);
  rings_back(phone, held);
  hang_up(phone, held);
}

// A challenge of no algorithm that an MD5 digest answers (RFC 8760) fails the REFER at once.
TEST_F(transfer, refer_challenged_with_another_algorithm_fails) {
  start_registered();
  sip_leg held = call_in(phone);
  server.reply(transfer_blindly(phone, held), 407,
               {{"Proxy-Authenticate: Digest realm=\"test\", nonce=\"n\", algorithm=SHA-256"}});
  rings_back(phone, held);
  hang_up(phone, held);
}

// The line has another call by the time the transfer fails, so the first waits in the queue.
TEST_F(transfer, failed_transfer_joins_the_queue_of_a_busy_line) {
  start_registered();
  sip_leg first = call_in(phone);
  transfer_blindly(phone, first);
  first.reply(202);
  sip_leg second = call_out(phone, "777");
  notify(first, "SIP/2.0 486 Busy Here\r\n");
  phone.expect_among({"SCRI 555 pending"});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_media({"off ulaw " + first.rtp_address(), "on ulaw " + second.rtp_address()});
  second.expect_nothing();

  phone.send("hf");
  second.accept("INVITE");
  first.accept("INVITE");
  phone.expect_among({"callstate 555,Bob,..."});
  phone.expect_media({"on ulaw " + first.rtp_address(), "off ulaw " + second.rtp_address()});
  second.request("BYE");
  second.expect("200 BYE");
  hang_up(phone, first);
}

// A pick-up that cannot take the call back, because the gateway fails, leaves the line ringing with
// the call in the queue; hanging up then gives the line back.
TEST_F(transfer, line_that_cannot_take_back_a_failed_transfer_can_hang_up) {
  start_registered();
  sip_leg held = call_in(phone);
  transfer_blindly(phone, held);
  held.reply(202);
  notify(held, "SIP/2.0 486 Busy Here\r\n");
  phone.expect({"rg1", "display TRANSFER FAILED"});
  phone.gateway.fail(mgsim_fault::refuse);
  phone.send("hd").take();
  held.expect_nothing();
  phone.send("hu").take();
  EXPECT_EQ(phone.state(), LS_IDLE);
  held.request("BYE");
  held.expect("200 BYE");
  phone.take();
}

// A request under way keeps no ended call: the far end hangs up while the REFER is unanswered, the
// call is gone at once, and the answer that comes after it finds nothing to act on.
TEST_F(transfer, call_ended_during_its_refer_is_gone_at_once) {
  start_registered();
  sip_leg held = call_in(phone);
  const sip_text refer = transfer_blindly(phone, held);
  const std::weak_ptr<call> transferred = klist_first(phone.daemon_line().ct_sessions)->first_call;
  held.request("BYE");
  held.expect("200 BYE");
  EXPECT_TRUE(transferred.expired());
  server.reply(refer, 202);
  phone.expect_nothing();
  held.expect_nothing();
}

// The far end hangs up before it answers our REFER: the transfer is over, and its consultation is
// hung up as after any other, not when the wait for a NOTIFY runs out.
TEST_F(transfer, call_ended_before_its_refer_is_answered_ends_the_transfer) {
  start_registered();
  sip_leg held = call_in(phone);
  dial_target(phone, held);
  sip_leg consultation = consult(*this, phone);
  phone.send("hu").take();
  const sip_text refer = held.expect("REFER");
  held.request("BYE");
  held.expect("200 BYE");
  server.reply(refer, 481);
  const sip_text bye = server.await("BYE", 1min);
  EXPECT_EQ(bye.call_id(), consultation.call_id);
  EXPECT_EQ(bye.ms_after(refer), 2000);
  server.reply(bye, 200);
  EXPECT_TRUE(phone.daemon_line().ct_sessions.empty());
}

// A transferee that takes the REFER and then never tells how it went has gone away: ten minutes
// later the held call is hung up, and the transfer is over.
TEST_F(transfer, unreported_transfer_ends_after_ten_minutes) {
  start_registered();
  sip_leg held = call_in(phone);
  const sip_text refer = transfer_blindly(phone, held);
  held.reply(202);
  const sip_text bye = server.await("BYE", 11min);
  EXPECT_EQ(bye.call_id(), held.call_id);
  EXPECT_EQ(bye.ms_after(refer), 600'000);
  server.reply(bye, 200);
  EXPECT_TRUE(phone.daemon_line().ct_sessions.empty());
}

// Every way a transfer can fail, each of which gives the call back to the line.
struct failure_case {
  const char* name;
  std::function<void(rig& r, sip_leg& held, const sip_text& refer)> fails;
};

class failed_transfer : public scenario_with<failure_case> {};

TEST_P(failed_transfer, rings_back) {
  start_registered();
  sip_leg held = call_in(phone);
  const sip_text refer = transfer_blindly(phone, held);
  GetParam().fails(*this, held, refer);
  rings_back(phone, held);
  advance(2s);
  EXPECT_TRUE(phone.daemon_line().ct_sessions.empty());
  hang_up(phone, held);
}

const failure_case failure_cases[] = {
    {"refused", [](rig&, sip_leg& held, const sip_text&) { held.reply(603); }},
    {"target_busy",
     [](rig&, sip_leg& held, const sip_text&) {
       held.reply(202);
       notify(held, "SIP/2.0 486 Busy Here\r\n");
     }},
    {"target_unavailable",
     [](rig&, sip_leg& held, const sip_text&) {
       held.reply(202);
       notify(held, "SIP/2.0 503 Service Unavailable\r\n");
     }},
    // The event may name the REFER that it is for (RFC 3515 section 2.4.6).
    {"notified_with_the_id_of_the_refer",
     [](rig&, sip_leg& held, const sip_text& refer) {
       held.reply(202);
       sip_parts parts = sipfrag("SIP/2.0 486 Busy Here\r\n");
       parts.headers.front() = "Event: refer;id=" + std::to_string(refer.cseq());
       held.request("NOTIFY", parts);
       held.expect("200 NOTIFY");
     }},
    {"notified_before_the_answer",
     [](rig&, sip_leg& held, const sip_text& refer) {
       notify(held, "SIP/2.0 480 Temporarily Unavailable\r\n");
       held.peer->reply(refer, 202);
     }},
    {"unanswered",
     [](rig& r, sip_leg& held, const sip_text&) {
       r.advance(32s);
       held.peer->take("REFER");
     }},
};
INSTANTIATE_TEST_SUITE_P(, failed_transfer, testing::ValuesIn(failure_cases), case_name);

// As the transferee: the far end refers the line to 666, and hears at once that the transfer has
// begun (RFC 3515 section 2.4.4). Gives the call to the target; `first_notify` is not answered.
sip_leg referred(rig& r, sip_leg& transferor, place where = {}, sip_text* first_notify = nullptr) {
  transferor.request("REFER", {{"Refer-To: <sip:666@127.0.0.2>"}});
  transferor.expect("202", where);
  sip_leg target = r.server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp", where);
  const sip_text trying = first_notify != nullptr ? transferor.expect("NOTIFY", where)
                                                  : transferor.accept("NOTIFY", where);
  EXPECT_EQ(trying.header("Event"), "refer");
  EXPECT_EQ(trying.header("Subscription-State"), "active;expires=600");
  EXPECT_EQ(trying.header("Content-Type"), "message/sipfrag");
  EXPECT_EQ(trying.body(), "SIP/2.0 100 Trying\r\n");
  if (first_notify != nullptr) *first_notify = trying;
  return target;
}

TEST_F(transfer, transferee_hands_the_call_over_to_the_target) {
  start_registered();
  sip_leg transferor = call_in(phone);
  advance(5s);
  sip_leg target = referred(*this, transferor);
  phone.expect({"T_OB_DTMF 0"});
  phone.expect_media({"off ulaw " + transferor.rtp_address(), "off"});
  target.reply(180);
  phone.expect_nothing();
  transferor.expect_nothing();

  const sip_text ack = target.answer();
  EXPECT_EQ(ack.method(), "ACK");
  const sip_text done = transferor.accept("NOTIFY");
  EXPECT_EQ(done.header("Event"), "refer");
  EXPECT_EQ(done.header("Subscription-State"), "terminated");
  EXPECT_EQ(done.body(), "SIP/2.0 200 OK\r\n");
  target.expect_nothing();
  phone.expect_among({"callstate 666,,0"});
  phone.expect_media({"off ulaw " + transferor.rtp_address(), "on ulaw " + target.rtp_address()});

  const sip_text bye = server.await("BYE");
  EXPECT_EQ(bye.call_id(), transferor.call_id);
  EXPECT_EQ(bye.ms_after(done), 2000);
  server.reply(bye, 200);
  hang_up(phone, target);
}

// Whoever can make the telephone ring must not thereby place calls on its account, and a second
// REFER would race the first: both are refused. The compact form of Refer-To is "r" (RFC 3515
// section 2.1).
TEST_F(transfer, transferee_takes_a_refer_only_for_an_answered_call_not_yet_transferred) {
  start_registered();
  sip_leg transferor = ring();
  transferor.request("REFER", {{"Refer-To: <sip:666@127.0.0.2>"}});
  transferor.expect("400 REFER");
  phone.send("hd");
  transferor.ack(transferor.expect("200 INVITE"));
  phone.take();

  transferor.request("REFER", {{"r: <sip:666@127.0.0.2>"}});
  transferor.expect("202");
  sip_leg target = server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
  transferor.accept("NOTIFY");
  transferor.request("REFER", {{"Refer-To: <sip:777@127.0.0.2>"}});
  transferor.expect("400 REFER");
  server.expect_nothing();

  target.refuse(486);
  transferor.accept("NOTIFY");
  phone.take();
  hang_up(phone, transferor);
}

// A target that refuses, at once or after ringing, leaves the call as it was: talking or held.
struct refusal_case {
  const char* name;
  bool rings;
  bool held;
};

class transferee_refused : public scenario_with<refusal_case> {};

TEST_P(transferee_refused, keeps_the_call) {
  start_registered();
  sip_leg transferor = call_in(phone);
  if (GetParam().held) transferor.hold();
  sip_leg target = referred(*this, transferor);
  if (GetParam().rings) target.reply(180);
  target.refuse(486);
  EXPECT_EQ(transferor.accept("NOTIFY").body(), "SIP/2.0 480 Remote Busy\r\n");
  const std::string mode = GetParam().held ? "off" : "on";
  phone.expect_media({mode + " ulaw " + transferor.rtp_address()});
  advance(2s);
  EXPECT_TRUE(phone.daemon_line().ct_sessions.empty());
  phone.take();
  hang_up(phone, transferor);
}

const refusal_case refusal_cases[] = {
    {"at_once", false, false},
    {"after_ringing", true, false},
    {"while_held", true, true},
};
INSTANTIATE_TEST_SUITE_P(, transferee_refused, testing::ValuesIn(refusal_cases), case_name);

// The call that carries the REFER ends, by either side, before the target answers. The line is
// told as for any far end that hangs up, and the target's call is cancelled, but not before its
// INVITE has had a provisional response (RFC 3261 section 9.1).
enum class target_rings { before, after, never };

struct first_call_end_case {
  const char* name;
  bool by_the_transferor;
  target_rings rings;
};

class transferee_first_call_ends : public scenario_with<first_call_end_case> {};

TEST_P(transferee_first_call_ends, cancels_the_target) {
  start_registered();
  sip_leg transferor = call_in(phone);
  sip_leg target = referred(*this, transferor);
  if (GetParam().rings == target_rings::before) target.reply(180);
  if (GetParam().by_the_transferor) {
    transferor.request("BYE");
    transferor.expect("200 BYE");
    phone.expect({"T_OB_DTMF 0", "bz", "display CALL END", "CDR I 555 \"Bob\"..."});
  } else {
    phone.send("hu");
    transferor.accept("BYE");
  }
  if (GetParam().rings == target_rings::never) {
    advance(32s);
    EXPECT_EQ(target.peer->take("INVITE").size(), 6);  // At 0.5, 1.5, 3.5, 7.5, 15.5 and 31.5 s.
    server.expect_nothing();
  } else {
    if (GetParam().rings == target_rings::after) {
      target.expect_nothing();
      target.reply(180);
    }
    target.expect("CANCEL");
    target.reply(200);
    target.last_request = target.invite;
    target.refuse(487);
  }
  transferor.expect_nothing();
  phone.send("hu").take();
  EXPECT_EQ(phone.state(), LS_IDLE);
  phone.expect_media({});
}

const first_call_end_case ending_cases[] = {
    {"by_the_transferor", true, target_rings::before},
    {"by_the_user", false, target_rings::before},
    {"by_the_transferor_before_the_target_answers", true, target_rings::after},
    {"by_the_user_before_the_target_answers", false, target_rings::after},
    {"by_the_transferor_to_a_target_that_never_answers", true, target_rings::never},
};
INSTANTIATE_TEST_SUITE_P(, transferee_first_call_ends, testing::ValuesIn(ending_cases), case_name);

// The final NOTIFY waits for the answer to the first, which it would otherwise overtake; a first
// one that is refused, or never answered, ends the subscription (RFC 6665 section 4.2.2). Either
// way the call goes over to the target.
struct first_notify_case {
  const char* name;
  int status;  // 0: none ever comes.
};

class transferee_first_notify : public scenario_with<first_notify_case> {};

TEST_P(transferee_first_notify, holds_back_the_final_one) {
  start_registered();
  sip_leg transferor = call_in(phone);
  sip_text trying;
  sip_leg target = referred(*this, transferor, {}, &trying);
  target.answer();
  phone.expect_among({"callstate 666,,0"});
  transferor.expect_nothing();

  const int status = GetParam().status;
  if (status != 0) server.reply(trying, status);
  if (status == 200) {
    EXPECT_EQ(transferor.accept("NOTIFY").body(), "SIP/2.0 200 OK\r\n");
  }
  server.reply(server.await("BYE"), 200);
  advance(32s);
  for (const sip_text& again : server.take("NOTIFY")) EXPECT_EQ(again.text, trying.text);
  server.expect_nothing();
  phone.expect_media({"on ulaw " + target.rtp_address()});
  hang_up(phone, target);
}

const first_notify_case first_notify_cases[] = {
    {"answered_after_the_target", 200},
    {"refused_as_unknown", 481},
    {"refused", 603},
    {"never_answered", 0},
};
INSTANTIATE_TEST_SUITE_P(, transferee_first_notify, testing::ValuesIn(first_notify_cases),
                         case_name);

// As the target of an attended transfer: the new call takes the place of the one it names.
TEST_F(transfer, target_answers_an_invite_that_replaces_its_call) {
  rig_peer& transferee = add_peer("127.0.0.3");
  start_registered();
  sip_leg consultation = call_in(phone);
  sip_leg replacing = transferee.call("1001", "777", {{"Replaces: " + consultation.replaces()}});
  const sip_text ok = replacing.expect_each({"100", "180", "200 INVITE"});
  replacing.ack(ok);
  consultation.accept("BYE");
  phone.expect_among({"callstate 777,..."});
  phone.expect_media({"on ulaw " + replacing.rtp_address()});
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  hang_up(phone, replacing);
}

// A transfer that the user left ends with the line going idle. With a call held and another one
// dialled, hanging up then ends the one in talk, and refers nobody.
TEST_F(transfer, left_when_the_held_call_ends_is_not_completed_by_a_later_hang_up) {
  start_registered();
  sip_leg ended = call_in(phone);
  phone.send(":transfer").take();
  ended.accept("INVITE");
  ended.request("BYE");
  ended.expect("200 BYE");
  phone.send("hu").take();
  EXPECT_EQ(phone.state(), LS_IDLE);

  sip_leg held = call_in(phone, "666");
  phone.send(":hold");
  held.accept_hold();
  phone.take();
  sip_leg other = dial_again(phone, "777");
  phone.send("hu");
  other.accept("BYE");
  phone.expect_among({"SCRI 666 pending"});
  held.request("BYE");
  held.expect("200 BYE");
  phone.take();
}

}  // namespace
}  // namespace fxsipd
