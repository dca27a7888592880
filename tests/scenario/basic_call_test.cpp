// One registered line and one call each way, with everything that each neighbour sees.
#include "support/scenario.h"

namespace fxsipd {
namespace {

using basic_call = scenario;

TEST_F(basic_call, line_registers_with_its_credentials) {
  start();
  phone.expect({"RSIP"});

  const sip_text first = server.expect("REGISTER sip:127.0.0.2");
  EXPECT_EQ(first.header_uri("To"), "sip:1001@127.0.0.2");
  EXPECT_EQ(first.header_uri("Contact"), "sip:1001@127.0.0.1:5060");
  server.challenge(first);

  const sip_text second = server.expect("REGISTER");
  // The retry belongs to the same registration: it keeps the Call-ID and raises CSeq by one.
  EXPECT_EQ(second.call_id(), first.call_id());
  EXPECT_EQ(second.cseq(), first.cseq() + 1);
  EXPECT_EQ(second.param("Authorization", "username"), OWN_LOGIN);
  EXPECT_TRUE(second.is_authorized(OWN_PASSWORD, "", server.host));
  // Shows that the check above can fail, so its success means something.
  EXPECT_FALSE(second.is_authorized("wrong", "", server.host));
  phone.expect_nothing();

  const sip_text granted = server.reply(second, 200, {{"Expires: 60", "Contact:"}});
  phone.expect_among({"SVRD0"});
  // The refresh comes at half of the 60 seconds granted.
  EXPECT_EQ(server.await("REGISTER").ms_after(granted), 30'000);
  EXPECT_FALSE(logged(OWN_PASSWORD));
}

TEST_F(basic_call, outgoing_call_rings_is_answered_and_hung_up) {
  start_registered();
  phone.send("hd").expect({"dial", "dl"});
  // The '#' ends the dialling and is not part of the number sent.
  phone.send("555#").expect({"T_OB_DTMF 0", "ss", "display CONNECTING 555"});

  sip_leg call = server.expect_call("INVITE sip:555@127.0.0.2:5060;transport=udp");
  EXPECT_EQ(call.invite.body_line("c="), "c=IN IP4 127.0.0.1");
  EXPECT_TRUE(call.invite.body_line("m=").starts_with("m=audio 10000 RTP/AVP 0 8"));
  call.reply(100);
  call.reply(180);
  phone.expect({"wt"});
  phone.expect_media({"off..."});

  // The offer lists formats 0 and 8; choosing 8 makes the media below alaw instead of ulaw.
  const sip_text ack = call.answer({.formats = "8"});
  EXPECT_EQ(ack.uri(), "sip:far@127.0.0.2:5060");
  EXPECT_EQ(ack.cseq(), call.invite.cseq());
  phone.expect({"ss", "callstate 555,,0", "SCRI", "LED:OFF", "CONNECTED"});
  phone.expect_media({"on alaw 127.0.0.2:20000"});

  // The clock moves only on request, so these seconds are the duration that ends the call record.
  advance(42s);
  phone.send("hu").expect({"idle", "SCRI", "LED:OFF", "CDR O 555 \"\" 1700000001 42"});
  // The ACK reused the number of the INVITE, but BYE is a new request in the dialog and needs a
  // higher one.
  EXPECT_GT(call.accept("BYE").cseq(), call.invite.cseq());
  phone.expect_media({});
}

TEST_F(basic_call, incoming_call_rings_is_answered_and_ended_by_the_caller) {
  start_registered();
  sip_leg call = server.call("1001", "555");
  const sip_text ringing = call.expect_each({"100", "180"});
  phone.expect({"T_OB_DTMF 0", "ci(555,Bob)", "rg1"});

  phone.send("hd").expect({"ss", "CONNECTED", "callstate 555,Bob,0", "SCRI", "LED:OFF"});
  const sip_text ok = call.expect("200 INVITE");
  // Both responses must carry one tag, or the caller would take the 200 for a second dialog.
  EXPECT_EQ(ok.to_tag(), ringing.to_tag());
  EXPECT_TRUE(ok.body_line("m=").starts_with("m=audio 10000 RTP/AVP 0"));
  call.ack(ok);
  phone.expect_media({"on ulaw 127.0.0.2:20000"});

  advance(7s);
  call.request("BYE");
  call.expect("200 BYE");
  // The far end's BYE stops the media and completes the record at once, with 7 seconds, but the
  // telephone is still off hook: the line turns idle only after "hu".
  phone.expect({"bz", "display CALL END", "CDR I 555 \"Bob\" 1700000001 7"});
  phone.expect_media({});
  phone.send("hu").expect({"idle", "SCRI", "LED:OFF"});
}

TEST_F(basic_call, two_lines_talk_at_once_and_end_apart) {
  rig_phone& second = add_phone();
  start_registered();
  sip_leg out = call_out(phone, "555");
  sip_leg in = call_in(second, "666");
  phone.expect_media({"on ulaw " + out.rtp_address()});
  second.expect_media({"on ulaw " + in.rtp_address()});

  far_hang_up(phone, out);
  phone.expect_media({});
  // The end of the first call must reach neither the other telephone nor its media.
  second.expect_nothing();
  second.expect_media({"on ulaw " + in.rtp_address()});
  hang_up(second, in);
}

// The call is held and taken back by the far end first, so that what is counted afterwards is a
// call that has been renegotiated.
TEST_F(basic_call, call_lasts_until_somebody_ends_it) {
  start_registered();
  sip_leg call = call_in(phone);
  call.hold();
  EXPECT_EQ(phone.state(), LS_HELD);
  call.reinvite();

  // The call, its count on the user and its gateway session must all still be there, one of each.
  EXPECT_EQ(run_out(), (texts{"1 current call of line 1 in state 9", "1 calls counted on 1001",
                              "1 gateway sessions of phone 1"}));
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
