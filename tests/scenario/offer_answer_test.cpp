// The SDP that a caller is answered with, and what the gateway is told of it.
#include "app/app.h"
#include "core/text.h"
#include "net/stun.h"
#include "sim/process.h"
#include "support/scenario.h"
#include "ua/datagram_cipher.h"

namespace fxsipd {
namespace {

// `media` has one SDP line between each two bars.
std::string offer_of(std::string_view media, std::string_view address = "127.0.0.2") {
  std::string text =
      concat({"v=0\r\no=far 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 ", address, "\r\nt=0 0\r\n"});
  while (!media.empty()) text += concat({take_until(media, '|'), "\r\n"});
  return text;
}

// The m= sections of a message, written the same way.
std::string media_of(const sip_text& message) {
  std::string text;
  for (const std::string& sdp_line : message.body_lines("")) {
    // A blank line adds no bar, so an empty piece at the end of the body does not leave a bar at
    // the end of the text.
    if (!text.empty() && !sdp_line.empty()) text += "|";
    // Lines are dropped until the first m= line has put something in `text`; from then on all are
    // kept. A session-wide attribute that stands before the streams is therefore not seen by the
    // tests that compare this text.
    if (!text.empty() || sdp_line.starts_with("m=")) text += sdp_line;
  }
  return text;
}

// Splits an incoming call into its steps, so that a test can look at the gateway between them:
// ring_with() leaves the call ringing, pick_up() gives the 200, and the test itself sends the ACK.
// expect_refusal() goes through a whole call that is turned down.
class offer_answer : public scenario {
 protected:
  // An empty offer makes an INVITE without SDP, to which the daemon must make the offer itself. As
  // a 180 is awaited here, tests of early media, which get a 183, do not use this.
  sip_leg ring_with(std::string offer, place where = {}) {
    sip_leg call = server.open();
    call.request("INVITE", {.body = std::move(offer)});
    call.expect_each({"100", "180"}, where);
    return call;
  }

  // The 200 is handed back without an ACK. The caller has to send one, and may put SDP in it or
  // first check what the channel does before it arrives.
  sip_text pick_up(sip_leg& call, place where = {}) {
    phone.send("hd").take();
    return call.expect("200 INVITE", where);
  }

  // Gives the refusal.
  sip_text expect_refusal(std::string offer, std::string_view status, place where = {}) {
    sip_leg call = server.call("1001", "555", {.body = std::move(offer)});
    const sip_text refusal = call.expect(status, where);
    call.ack(refusal);
    phone.expect({"T_OB_DTMF 0"}, where);
    // The list is empty, where a call that still waits for its SDP gives "off": a refused call may
    // leave no channel behind.
    phone.expect_media({}, where);
    return refusal;
  }
};

TEST_F(offer_answer, whole_answer_and_every_request_to_the_gateway) {
  // With this option telephone-event is answered beside the codecs. Without it the same kind of
  // offer gets the codecs alone, as the row with payload 101 in the next test shows.
  start_registered({"--obddtmf", "1"});
  // Drops what the gateway was told during the start, so that the comparison at the end holds the
  // requests of this call and no others.
  phone.gateway.take_history();
  sip_leg call = ring_with(
      offer_of("m=audio 4000 RTP/AVP 18 9 0 96|a=rtpmap:96 telephone-event/8000|a=ptime:30"));
  const sip_text ok = pick_up(call);
  call.ack(ok);
  EXPECT_EQ(ok.header("Content-Type"), "application/sdp");
  EXPECT_EQ(ok.body(),
            "v=0\r\no=QEX 1700000001 1700000001 IN IP4 127.0.0.1\r\ns=QEX Session\r\n"
            "c=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 10000 RTP/AVP 18 0 96\r\n"
            "a=rtpmap:18 G729/8000\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:96 telephone-event/8000\r\n"
            "a=fmtp:96 0-15\r\na=ptime:30\r\n");
  // G.729 has frames of 10 ms, so the offered packet time of 30 ms makes 3 frames in a packet.
  // Payload 9 was in the offer but is not among our codecs, and 18 comes first of those left.
  EXPECT_EQ(phone.channel().info.fmt, (media_fmt{"g729", 18, 0, 8000, 10, 0, 3, 10}));

  hang_up(phone, call);
  // The channel is opened while the call still rings, when just the far end's signalling address
  // is used for RTCP. Answering then sets the real addresses, with RTCP one port above the media
  // (4000 and 4001), and the channel is switched on after its format is known.
  EXPECT_EQ(phone.gateway.take_history(),
            (texts{"session 1: open channel 1 remote-rtcp 127.0.0.2:5060",
                   "session 1: set channel 1 remote 127.0.0.2:4000 remote-rtcp 127.0.0.2:4001 "
                   "format g729 pt 18 frames 3",
                   "session 1: switch channel 1 on",
                   "session 1: set channel 1 format rfc2833 pt 96", "session 1: closed"}));
}

// Every offered stream keeps its place in the answer (RFC 3264 section 6).
TEST_F(offer_answer, first_usable_stream_is_taken_and_the_rest_declined) {
  struct row {
    const char* offer;
    const char* answer;
    const char* channel;
    // Stays 0 for an offer without a packet time. Otherwise it comes from the packet time and the
    // codec's frame: 4 ms of G.729, whose frames last 10 ms, gives 1, and 50 ms of G.723, whose
    // frames last 30 ms, gives 2. The answer still repeats the offered time.
    int frames = 0;
  };
  const row rows[] = {
      {"m=audio 4000 RTP/AVP 97 8 0|a=rtpmap:97 iLBC/8000",
       "m=audio 10000 RTP/AVP 8 0|a=rtpmap:8 PCMA/8000|a=rtpmap:0 PCMU/8000",
       "on alaw 127.0.0.2:4000"},
      {"m=audio 4000 RTP/AVP 96|a=rtpmap:96 G729a/8000|a=ptime:4",
       "m=audio 10000 RTP/AVP 18|a=rtpmap:18 G729/8000|a=ptime:4", "on g729 127.0.0.2:4000", 1},
      {"m=audio 4000 RTP/AVP 4|a=ptime:50",
       "m=audio 10000 RTP/AVP 4|a=rtpmap:4 G723/8000|a=ptime:50", "on g7231 127.0.0.2:4000", 2},
      {"m=audio 4000 RTP/AVP 0 101|c=IN IP4 127.0.0.7|a=rtpmap:101 telephone-event/8000",
       "m=audio 10000 RTP/AVP 0|a=rtpmap:0 PCMU/8000", "on ulaw 127.0.0.7:4000"},
      {"m=audio 4000 RTP/AVP 0|c=IN IP4 media.example.com",
       "m=audio 10000 RTP/AVP 0|a=rtpmap:0 PCMU/8000", "on ulaw 127.0.0.8:4000"},
      {"m=video 5000 RTP/AVP 31|m=video 5002 RTP/AVP 34|m=audio 4000 RTP/AVP 0|"
       "m=audio 4002 RTP/AVP 8",
       "m=video 0 RTP/AVP 31|m=video 0 RTP/AVP 34|m=audio 10000 RTP/AVP 0|a=rtpmap:0 PCMU/8000|"
       "m=audio 0 RTP/AVP 8",
       "on ulaw 127.0.0.2:4000"},
      {"m=audio 4000 RTP/AVP 8|m=video 5000 RTP/AVP 31|a=sendonly",
       "m=audio 10000 RTP/AVP 8|a=rtpmap:8 PCMA/8000|m=video 0 RTP/AVP 31|a=recvonly",
       "on alaw 127.0.0.2:4000"},
      // The gateway has no keys for the secure profile (RFC 3711).
      {"m=audio 4000 RTP/SAVP 0|a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"
       "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|m=audio 4002 RTP/AVP 8",
       "m=audio 0 RTP/SAVP 0|m=audio 10000 RTP/AVP 8|a=rtpmap:8 PCMA/8000",
       "on alaw 127.0.0.2:4002"},
      {"m=image 6000 udptl t38|m=audio 4000 RTP/AVP 9|m=audio 4002 RTP/AVP 3",
       "m=image 0 udptl t38|m=audio 0 RTP/AVP 9|m=audio 10000 RTP/AVP 3|a=rtpmap:3 GSM/8000",
       "on gsm 127.0.0.2:4002"},
  };
  hosts += "127.0.0.8 media.example.com\n";
  start_registered();
  for (const row& each : rows) {
    SCOPED_TRACE(each.offer);
    sip_leg call = ring_with(offer_of(each.offer));
    const sip_text ok = pick_up(call);
    call.ack(ok);
    EXPECT_EQ(media_of(ok), each.answer);
    phone.expect_media({each.channel});
    EXPECT_EQ(phone.channel().info.fmt.value().frames_per_packet, each.frames);
    hang_up(phone, call);
  }
}

// With 488, not 6xx, so that a forking proxy lets the other branches of the call go on (RFC 3261
// sections 13.3.1.3 and 16.7). The Warning says why (section 20.43).
TEST_F(offer_answer, offer_without_a_common_codec_is_refused_before_it_rings) {
  // Set before the start, because the daemon learns the codecs when it joins the gateway. What
  // counts of this list is ulaw, payload 0, so an offer of 8 and 18 has nothing in common with it.
  phone.gateway.set_codecs({"opus", "ulaw", "ulaw"});
  start_registered({"--obddtmf", "1"});
  constexpr const char* FORMAT = "305 127.0.0.1:5060 \"Incompatible media format\"";
  constexpr const char* TRANSPORT = "302 127.0.0.1:5060 \"Incompatible transport protocol\"";
  constexpr const char* TYPE = "304 127.0.0.1:5060 \"Media type not available\"";
  // The warning tells how far the best stream got. Audio over plain RTP without a shared codec
  // gives the format warning, and telephone-event is no codec by itself. Audio over RTP/SAVP alone
  // gives the transport warning. Without live audio it is the type warning: a video stream with
  // payload 0 does not count as ulaw, nor does an audio stream with port 0.
  const std::pair<const char*, const char*> rows[] = {
      {"m=audio 4000 RTP/AVP 8 18", FORMAT},
      {"m=audio 4000 RTP/AVP 101|a=rtpmap:101 telephone-event/8000", FORMAT},
      {"m=audio 4000 RTP/AVP 9 101|a=rtpmap:101 telephone-event/8000|a=sendonly|a=ptime:20",
       FORMAT},
      {"m=audio 4000 RTP/SAVP 0|a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"
       "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
       TRANSPORT},
      {"m=video 5000 RTP/AVP 0", TYPE},
      {"m=image 6000 udptl t38", TYPE},
      {"m=audio 0 RTP/AVP 0|m=video 5000 RTP/AVP 31", TYPE},
  };
  for (const auto& [media, warning] : rows) {
    SCOPED_TRACE(media);
    EXPECT_EQ(expect_refusal(offer_of(media), "488").header("Warning"), warning);
  }
  // A body that is not SDP is the sender's mistake and not a lack of common codecs, so it gets 400
  // in place of 488.
  expect_refusal("v=0\r\nrubbish\r\n", "400");
}

TEST_F(offer_answer, packet_time_of_one_caller_does_not_reach_the_next) {
  start_registered({"--ptime", "40", "--agent", "box"});
  // The third caller asks for nothing, like the first. Had the second caller's 30 ms been stored
  // for the line and not for the call, it would show up here in place of the configured 40.
  const std::pair<texts, const char*> rows[] = {
      {{}, "a=ptime:40"}, {{"ptime:30"}, "a=ptime:30"}, {{}, "a=ptime:40"}};
  for (const auto& [attributes, answered] : rows) {
    // The leg opened in the argument just lends its SDP; the call itself is made by the one that
    // ring_with() opens.
    sip_leg call = ring_with(server.open().sdp({.attributes = attributes}));
    const sip_text ok = pick_up(call);
    call.ack(ok);
    EXPECT_EQ(ok.body_line("a=ptime"), answered);
    EXPECT_EQ(ok.body_line("s="), "s=BOX");
    EXPECT_TRUE(ok.body_line("o=").starts_with("o=BOX "));
    // This later offer names no packet time, yet the answer keeps the one settled at the start of
    // the call: 30 in the second row, not the configured 40.
    EXPECT_EQ(call.reinvite().body_line("a=ptime"), answered);
    hang_up(phone, call);
  }
}

TEST_F(offer_answer, account_has_its_own_codecs_with_alias_codec) {
  set_store({"SIP_REGISTRAR=127.0.0.2", "SIP_GROUP_NUM=1", "SIP_CONTACT0_GROUP=0",
             "SIP_CONTACT0_DIAL_DIGITS=1001", "P0_AUDIO_CODEC_PREFERENCE=g729,alaw"});
  ASSERT_TRUE(try_start({"--syscfg", "--alias-codec"}));
  finish_registration();
  // The gateway can do ulaw, but the account's own list has g729 and alaw alone, so the offer is
  // refused as if the codec did not exist.
  expect_refusal(offer_of("m=audio 4000 RTP/AVP 0"), "488");

  sip_leg call = ring_with("");
  const sip_text ok = pick_up(call);
  // Our offer follows the order of the account's list: g729 is 18 and alaw is 8.
  EXPECT_EQ(ok.body_line("m="), "m=audio 10000 RTP/AVP 18 8");
  // The answer puts 0 first, which we did not offer here. The choice has to pass over it and fall
  // on 8.
  call.ack(ok, {.body = call.sdp({.formats = "0 8"})});
  phone.expect_media({"on alaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(offer_answer, only_our_whole_address_counts_as_local) {
  start_registered();
  // The second address is ours without its last digit, and the third is ours with a digit more. A
  // comparison that stopped at the shorter of the two texts would take either for our own and open
  // the channel towards 0.0.0.0.
  for (const auto& [address, peer] : {std::pair{"127.0.0.1", "0.0.0.0:5060"},
                                      {"127.0.0.", "127.0.0.2:5060"},
                                      {"127.0.0.12", "127.0.0.2:5060"}}) {
    sip_leg call = ring_with(offer_of("m=audio 4000 RTP/AVP 0", address));
    // Read while the call rings, since this is the address that the channel is opened with. The
    // call is then turned down by DND, which the caller sees as a 480.
    EXPECT_EQ(endpoint_text(phone.channel().info.remote_rtcp.value()), peer) << address;
    phone.send("DND");
    call.ack(call.expect("480"));
  }
}

// One session all through the call: each SDP of ours has the origin of the first, and a version
// one higher than the one before when it differs from it (RFC 3264 section 8; RFC 4566 section
// 5.2). Here all within one second.
TEST_F(offer_answer, every_sdp_of_the_call_has_one_origin) {
  start_registered();
  sip_leg call = ring_with(offer_of("m=audio 4000 RTP/AVP 0"));
  const auto version = [](const sip_text& message) {
    const std::string origin = message.body_line("o=");
    EXPECT_TRUE(origin.starts_with("o=QEX 1700000001 ")) << origin;
    EXPECT_TRUE(origin.ends_with(" IN IP4 127.0.0.1")) << origin;
    // The prefix checked above, "o=QEX 1700000001 ", is 17 characters long, and the version after
    // it has 10 digits.
    return origin.substr(17, 10);
  };
  const sip_text ok = pick_up(call);
  call.ack(ok);
  EXPECT_EQ(version(ok), "1700000001");
  EXPECT_EQ(version(call.reinvite({.formats = "8"})), "1700000002");
  EXPECT_EQ(version(call.reinvite({.formats = "8"})), "1700000002");
  // The far end has moved its media, but our answer reads the same as before, so the version must
  // stay at ...02.
  EXPECT_EQ(version(call.reinvite({.formats = "8", .address = "127.0.0.9"})), "1700000002");
  // Now both codecs are answered where there was one, so our SDP differs and the version goes up.
  // The hold and the retrieve below each change the direction and so take one more each.
  EXPECT_EQ(version(call.reinvite({.formats = "0 8"})), "1700000003");
  phone.send(":hold");
  EXPECT_EQ(version(call.accept_hold()), "1700000004");
  phone.send(":hold");
  EXPECT_EQ(version(call.accept_retrieve()), "1700000005");
  hang_up(phone, call);
}

// A later offer of ours keeps every stream of the SDP before it in its place (RFC 3264 section 8).
TEST_F(offer_answer, our_later_offers_keep_every_stream) {
  start_registered();
  sip_leg call = ring_with(offer_of("m=video 5000 RTP/AVP 31|m=audio 4000 RTP/AVP 0 8"));
  call.ack(pick_up(call));
  // A hold offers again the codecs settled in the call, 0 and 8, and not the full list. The
  // declined video stays first with port 0, because the far end matches streams by their place.
  const texts kept = {"m=video 0 RTP/AVP 31", "m=audio 10000 RTP/AVP 0 8"};
  phone.send(":hold");
  const sip_text hold = call.accept_hold();
  EXPECT_EQ(hold.body_lines("m="), kept);
  // The attribute has to follow the audio's m= line. Ahead of it, it would belong to the whole
  // session or to the declined video.
  EXPECT_GT(hold.body().find("a=sendonly"), hold.body().find("m=audio"));
  phone.send(":hold");
  EXPECT_EQ(call.accept_retrieve().body_lines("m="), kept);

  // So does an answer to a later offer of theirs, which adds a stream at the end.
  call.request("INVITE", {.body = offer_of("m=video 5000 RTP/AVP 31|m=audio 4000 RTP/AVP 8|"
                                           "m=video 5002 RTP/AVP 34")});
  const sip_text ok = call.expect_each({"100", "200"});
  call.ack(ok);
  EXPECT_EQ(media_of(ok),
            "m=video 0 RTP/AVP 31|m=audio 10000 RTP/AVP 8|a=rtpmap:8 PCMA/8000|"
            "m=video 0 RTP/AVP 34");
  phone.expect_media({"on alaw 127.0.0.2:4000"});

  // Without SDP this INVITE asks us for an offer. That is made afresh from all our codecs, though
  // the call had settled on 8, but it still has to keep the three places. The answer to it comes
  // in the ACK.
  call.request("INVITE");
  const sip_text offer = call.expect_each({"100", "200"});
  EXPECT_EQ(
      offer.body_lines("m="),
      (texts{"m=video 0 RTP/AVP 31", "m=audio 10000 RTP/AVP 0 8 18 4 3", "m=video 0 RTP/AVP 34"}));
  call.ack(offer, {.body = offer_of("m=video 0 RTP/AVP 31|m=audio 4002 RTP/AVP 8|"
                                    "m=video 0 RTP/AVP 34")});
  phone.expect_media({"on alaw 127.0.0.2:4002"});
  hang_up(phone, call);
}

// When the media starts.

TEST_F(offer_answer, late_offer_goes_in_the_200_and_its_answer_starts_the_media) {
  start_registered({"--obddtmf", "1", "--dtmf", "97", "--ptime", "20"});
  sip_leg call = ring_with("");
  const sip_text ok = pick_up(call);
  EXPECT_EQ(media_of(ok),
            "m=audio 10000 RTP/AVP 0 8 18 4 3 97|a=rtpmap:0 PCMU/8000|a=rtpmap:8 PCMA/8000|"
            "a=rtpmap:18 G729/8000|a=rtpmap:4 G723/8000|a=rtpmap:3 GSM/8000|"
            "a=rtpmap:97 telephone-event/8000|a=fmtp:97 0-15|a=ptime:20");
  // The 200 held an offer, not an answer, so there is neither a format nor a far address yet, and
  // the channel is open but silent.
  phone.expect_media({"off"});

  call.ack(ok, {.body = call.sdp({.formats = "8"})});
  phone.expect_media({"on alaw " + call.rtp_address()});

  // Only the first ACK counts.
  call.ack(ok, {.body = call.sdp({.address = "127.0.0.9"})});
  phone.expect_media({"on alaw " + call.rtp_address()});
  hang_up(phone, call);
}

// Our answer says that we send nothing, and the channel does as it says (RFC 3264 section 6.1).
TEST_F(offer_answer, call_offered_on_hold_sends_nothing_until_it_is_taken_up) {
  start_registered();
  for (const char* direction : {"sendonly", "inactive"}) {
    SCOPED_TRACE(direction);
    sip_leg call = ring_with(offer_of(concat({"m=audio 4000 RTP/AVP 0|a=", direction})));
    const sip_text ok = pick_up(call);
    call.ack(ok);
    EXPECT_EQ(ok.body_line("m="), "m=audio 10000 RTP/AVP 0");
    // The format and the address are already set, unlike the bare "off" of a call without an
    // answer; the channel just stays switched off. The far end's next offer, which has no
    // direction, switches it on.
    phone.expect_media({"off ulaw 127.0.0.2:4000"});
    call.reinvite();
    phone.expect_media({"on ulaw " + call.rtp_address()});
    hang_up(phone, call);
  }
}

TEST_F(offer_answer, sdp_in_the_ack_is_ignored_when_the_invite_had_the_offer) {
  start_registered();
  sip_leg call = ring();
  // The offer came in the INVITE and its answer in the 200, so the exchange is closed. The SDP
  // here differs in both codec and address, to show up if either were used.
  call.ack(pick_up(call), {.body = call.sdp({.formats = "8", .address = "127.0.0.9"})});
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(offer_answer, behind_a_nat_the_media_waits_for_the_ack) {
  rig_peer& stun = add_peer("127.0.0.4:3478");
  stun.auto_answer = [&](const sip_text& request) {
    stun_msg message;
    stunParseMessage(request.text, message);
    stun.post(stunEncodeMessage({.header = {.type = STUN_BINDING_RESPONSE, .id = message.header.id},
                                 .mappedAddress = stun_address{5060, INADDR_LOOPBACK}}));
    return true;
  };
  start({"-x", stun.host});
  advance(3s);
  finish_registration();

  sip_leg call = ring();
  const sip_text ok = pick_up(call);
  // The answer has gone out in the 200, but the channel does not even have a format until the ACK
  // below.
  phone.expect_media({"off"});
  call.ack(ok);
  phone.expect_media({"on ulaw " + call.rtp_address()});

  call.hold();
  phone.expect_media({"off..."});
  // After the call is set up, a later offer may move the media to another address and port, and
  // the channel follows it.
  call.reinvite({.address = "127.0.0.9", .port = 30000});
  phone.expect_media({"on ulaw 127.0.0.9:30000"});
  hang_up(phone, call);
}

TEST_F(offer_answer, early_media_starts_with_a_183) {
  start_registered({"--early-media"});
  sip_leg call = server.call();
  const sip_text early = call.expect_each({"100", "183"});
  EXPECT_EQ(early.start_line(), "SIP/2.0 183 Session Progress");
  EXPECT_EQ(early.body_line("m="), "m=audio 10000 RTP/AVP 0");
  phone.expect_media({"on ulaw " + call.rtp_address()});
  // The early media goes on for over a minute with the call unanswered, and the line can still
  // pick it up afterwards.
  advance(70s);
  const sip_text ok = pick_up(call);
  // The 200 repeats the SDP of the 183 to the letter, its version included: one offer has one
  // answer.
  EXPECT_EQ(ok.body(), early.body());
  call.ack(ok);
  hang_up(phone, call);

  // Without an offer there is nowhere to send it yet.
  call = server.open();
  call.request("INVITE");
  // The 183 carries our own offer here, with all our codecs. The channel stays off, since the
  // caller has not yet said where it listens.
  EXPECT_EQ(call.expect_each({"100", "183"}).body_line("m="), "m=audio 10000 RTP/AVP 0 8 18 4 3");
  phone.expect_media({"off"});
  phone.send("DND");
  call.ack(call.expect("480"));
}

TEST_F(offer_answer, waiting_caller_does_not_listen_in_by_early_media) {
  start_registered({"--early-media"});
  // The line is off the hook before the call comes, so the call waits. Its 183 goes out all the
  // same, but the channel must stay off until the flash below takes the call; otherwise the
  // waiting caller would hear the line.
  phone.send("hd");
  sip_leg call = server.call();
  call.expect_each({"100", "183"});
  phone.expect_media({"off..."});

  phone.send("hf");
  call.ack(call.expect("200"));
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

// A gateway in trouble. That is our fault, not the offer's (RFC 3261 section 21.5.1).

TEST_F(offer_answer, call_is_refused_while_the_gateway_is_absent_or_refuses) {
  const std::string offer = offer_of("m=audio 4000 RTP/AVP 0");
  // Not start_registered(): the daemon first joins the gateway some time after its start, so the
  // call below finds a registered number without a gateway. finish_registration() then lets the
  // rest of the start run.
  start();
  server.serve_registrations();
  phone.take();
  expect_refusal(offer, "500");
  finish_registration();

  // The request to open the channel fails in three ways: the gateway says no, sends something
  // unreadable, or drops the connection. The caller gets the same 500 for all of them.
  for (const auto fault : {mgsim_fault::refuse, mgsim_fault::rubbish, mgsim_fault::hang_up}) {
    phone.gateway.fail(fault, MG_MSG_OPEN_CHANNEL);
    expect_refusal(offer, "500");
  }
  phone.gateway.stop();
  advance(5s);
  expect_refusal(offer, "500");

  phone.gateway.start();
  // The daemon tries a lost gateway again every second, so this is enough for the next try to
  // succeed.
  advance(1s);
  sip_leg call = call_in(phone);
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(offer_answer, call_from_before_a_gateway_restart_ends_without_closing_a_newer_session) {
  start_registered();
  sip_leg old_call = call_in(phone);
  phone.gateway.stop();
  phone.gateway.set_codecs({"alaw"});
  phone.gateway.start();
  advance(1s);
  // The line is still in the old call, so this one waits. Its session belongs to the restarted
  // gateway, which now has alaw alone, while the old call's session went with the restart.
  sip_leg new_call = ring_with(offer_of("m=audio 4000 RTP/AVP 0 8"));

  // A new offer needs the old call's session, which is gone. The daemon answers 500 and ends that
  // call with a BYE.
  old_call.request("INVITE", {.body = old_call.sdp({.formats = "8"})});
  old_call.ack(old_call.expect_each({"100", "500"}));
  old_call.accept("BYE");
  // The one channel left is that of the waiting call: ending the old call has not touched it.
  phone.expect_media({"off"});

  phone.send("hf");
  new_call.ack(new_call.expect("200"));
  phone.expect_media({"on alaw 127.0.0.2:4000"});
  hang_up(phone, new_call);
}

// Ciphers.

using attributes = std::map<std::string, std::string>;

struct cipher_case {
  const char* name;
  const char* option;
  const char* offered_key;
  // Empty when the answer has no k= line. Just the fast cipher with the key that it knows gives
  // the key back.
  const char* answered_key;
  // An empty map means that nothing was set on the session, which differs from a "crypt" set to an
  // empty text, as for a key that the fast cipher does not know.
  attributes session;
};

class media_cipher : public offer_answer, public testing::WithParamInterface<cipher_case> {};

TEST_P(media_cipher, is_set_on_the_session_when_the_call_is_answered) {
  // The option enciphers the signalling too, so the server has to speak it from the first
  // REGISTER, and these are set before the start. They look the daemon up when called, so it need
  // not exist yet. A datagram that cannot be deciphered becomes an empty text.
  server.encode = [&](std::string text) { return transport_encipher(daemon().phone, text); };
  server.decode = [&](std::string text) {
    return transport_decipher(daemon().phone, text).value_or("");
  };
  start_registered({GetParam().option});
  sip_leg call = ring_with(offer_of(concat({"m=audio 4000 RTP/AVP 0|", GetParam().offered_key})));
  // The call rings and its key has been read, but nothing is set on the session until the line
  // answers.
  EXPECT_EQ(phone.gateway.sessions().at(0).attrs, attributes{});

  const sip_text ok = pick_up(call);
  call.ack(ok);
  EXPECT_EQ(ok.body_line("k="), GetParam().answered_key);
  EXPECT_EQ(phone.gateway.sessions().at(0).attrs, GetParam().session);
  hang_up(phone, call);
}

// The reference value is the code of the Call-ID's first character, here a 'c'.
INSTANTIATE_TEST_SUITE_P(
    options, media_cipher,
    testing::ValuesIn(std::vector<cipher_case>{
        {"fast", "--fast-crypt", "k=X-ACrypt", "k=X-ACrypt", {{"crypt", "X-ACrypt"}}},
        {"fast_with_another_key", "--fast-crypt", "k=clear:abc", "", {{"crypt", ""}}},
        {"fast_without_key", "--fast-crypt", "", "", {}},
        {"vos", "--vos-crypt", "", "", {{"callReferenceValue", "99"}, {"crypt", "VOS2000"}}},
        {"n2c", "--n2c-crypt", "k=X-ACrypt", "", {{"crypt", "N2C"}}}}),
    case_name);

// Fax.

class fax : public offer_answer {
 protected:
  // The buffer size is written in hexadecimal and its name in small letters, and both must be
  // understood: 0x100 is the 256 in t38_format(), beside the 72 of the datagram size.
  static constexpr std::string_view T38_OFFER =
      "m=image 6000 udptl t38|a=T38FaxVersion:1|a=T38FaxRateManagement:localTCF|"
      "a=T38FaxFillBitRemoval|a=t38faxmaxbuffer:0x100|a=T38FaxMaxDatagram:72|"
      "a=T38FaxUdpEC:t38UDPFEC";

  // The flag is 1 when the far end made the fax offer and 0 when it answered ours.
  static media_fmt t38_format(uint32_t flag) { return {"t38fax", 1, flag, 1, 256, 72, 1, 0}; }

  // The response is acknowledged whatever its status, since an INVITE that is refused needs its
  // ACK as well.
  static sip_text offer_again(sip_leg& call, std::string_view media, std::string_view status) {
    call.request("INVITE", {.body = offer_of(media)});
    sip_text response = call.expect_each({"100", std::string(status)});
    call.ack(response);
    return response;
  }
};

TEST_F(fax, far_end_switches_to_t38_and_back) {
  start_registered({"--t38"});
  sip_leg call = call_in(phone);
  phone.gateway.take_history();
  EXPECT_EQ(media_of(offer_again(call, concat({"m=audio 0 RTP/AVP 0|", T38_OFFER}), "200")),
            "m=audio 0 RTP/AVP 0|m=image 10000 udptl t38");
  phone.expect({"T38", "callstate 555,Bob,0", "SCRI", "LED:OFF"});
  EXPECT_EQ(phone.channel().info.fmt, t38_format(1));
  // Fax does not reuse the session of the speech: the old one is closed before a new one is
  // opened. The new channel is given the local ports of the old, 10000 and 10001, so that the port
  // in our answer stays right.
  EXPECT_EQ(phone.gateway.take_history(),
            (texts{"session 1: switch channel 1 off", "session 1: close channel 1",
                   "session 1: closed", "session 2: open channel 1 remote-rtcp 127.0.0.2:5060",
                   "session 2: set channel 1 local 127.0.0.1:10000 local-rtcp 127.0.0.1:10001 "
                   "remote 127.0.0.2:6000 remote-rtcp 127.0.0.2:6001 format t38fax pt 1 frames 1",
                   "session 2: switch channel 1 on"}));

  // A stream is ended by port 0, and its line stays (RFC 3264 section 8.2).
  EXPECT_EQ(media_of(offer_again(call, "m=audio 4000 RTP/AVP 8|m=image 0 udptl t38", "200")),
            "m=audio 10000 RTP/AVP 8|a=rtpmap:8 PCMA/8000|m=image 0 udptl t38");
  phone.expect_media({"on alaw 127.0.0.2:4000"});
  hang_up(phone, call);
}

// The offer keeps the stream of speech in its place, ended (RFC 3264 section 8).
TEST_F(fax, tone_on_the_line_offers_t38) {
  start_registered({"--t38"});
  sip_leg call = call_in(phone);
  // The far end has no fax, and the call goes on as speech (RFC 3261 section 14.1); so it does
  // when the answer declines the fax stream.
  for (const int status : {488, 500, 380, 200}) {
    SCOPED_TRACE(status);
    phone.send("ced");
    EXPECT_EQ(media_of(call.expect("INVITE")), "m=audio 0 RTP/AVP 0|m=image 10000 udptl t38");
    // The speech is switched off as soon as the fax offer is out. Hence each outcome in this loop
    // has to switch it on again, with the same codec and address as before.
    phone.expect_media({"off..."});
    if (status == 200) {
      call.reply(200, {.body = offer_of("m=audio 0 RTP/AVP 0|m=image 0 udptl t38")});
      call.expect("ACK");
    } else {
      call.refuse(status);
    }
    EXPECT_EQ(phone.state(), LS_CONNECTED);
    phone.expect_media({"on ulaw " + call.rtp_address()});
  }
  phone.send(":hold");
  EXPECT_EQ(media_of(call.accept_hold()),
            "m=audio 10000 RTP/AVP 0|a=rtpmap:0 PCMU/8000|a=sendonly");
  phone.send(":hold");
  call.accept_retrieve();

  phone.send("ced");
  call.expect("INVITE");
  // Taken after the offer, so the switching off of the speech is already gone from the history.
  // The list below therefore begins with the closing of the channel.
  phone.gateway.take_history();
  call.reply(200, {.body = offer_of(concat({"m=audio 0 RTP/AVP 0|", T38_OFFER}))});
  call.expect("ACK");
  phone.expect_media({"on t38fax 127.0.0.2:6000"});
  EXPECT_EQ(phone.channel().info.fmt, t38_format(0));
  EXPECT_EQ(phone.gateway.take_history(),
            (texts{"session 1: close channel 1", "session 1: closed",
                   "session 2: open channel 1 remote-rtcp 127.0.0.2:5060",
                   "session 2: set channel 1 local 127.0.0.1:10000 local-rtcp 127.0.0.1:10001 "
                   "remote 127.0.0.2:6000 remote-rtcp 127.0.0.2:6001 format t38fax pt 1 frames 1",
                   "session 2: switch channel 1 on"}));
  hang_up(phone, call);
}

TEST_F(fax, call_may_begin_as_t38) {
  start_registered({"--t38"});
  sip_leg call = ring_with(offer_of(concat({"m=audio 4000 RTP/AVP 0|", T38_OFFER})));
  const sip_text ok = pick_up(call);
  call.ack(ok);
  // Both streams could be used, and the fax stream is preferred though it comes second. The audio
  // keeps its place with port 0.
  EXPECT_EQ(media_of(ok), "m=audio 0 RTP/AVP 0|m=image 10000 udptl t38");
  phone.expect_media({"on t38fax 127.0.0.2:6000"});

  // The parameters are those of our answer, which names none.
  EXPECT_EQ(phone.channel().info.fmt, (media_fmt{.name = "t38fax", .clock_rate = 1}));
  hang_up(phone, call);
}

TEST_F(fax, third_line_has_none) {
  add_phone();
  rig_phone& third = add_phone();
  start_registered({"--t38"});
  sip_leg call = call_in(third);
  // The tone that makes the first line offer T.38 does nothing on this one, even with the option
  // on.
  third.send("ced").expect_nothing();
  // The fax stream comes first in the offer but is declined, so the call goes on as speech from
  // the second place. The line's own media port is 10200, where the first line has 10000.
  EXPECT_EQ(media_of(offer_again(call, concat({T38_OFFER, "|m=audio 4000 RTP/AVP 0"}), "200")),
            "m=image 0 udptl t38|m=audio 10200 RTP/AVP 0|a=rtpmap:0 PCMU/8000");
  third.expect_media({"on ulaw 127.0.0.2:4000"});
  hang_up(third, call);
}

// Holds each SDP that we send in a call to the rules for a later one (RFC 3264 section 8; RFC 4566
// section 5.2): the origin is the first one's but for the version, which is one higher exactly when
// the rest differs from the SDP we sent last, and every m= line of the session keeps its place, one
// that has ended with port 0. A refused offer leaves the session as it was, but the version that it
// took is not given again to a different SDP.
class sdp_of_ours {
 public:
  // The version, counted from that of the first SDP.
  uint64_t sent(const sip_text& message, bool refused = false) {
    SCOPED_TRACE(message.summary() + ":\n" + message.body());
    std::string origin;
    std::string rest;
    uint64_t version = 0;
    texts media;
    for (const std::string& sdp_line : message.body_lines("")) {
      if (!sdp_line.starts_with("o=")) {
        rest += sdp_line + "\n";
        if (sdp_line.starts_with("m=")) media.push_back(sdp_line);
        continue;
      }
      std::string_view fields = sdp_line;
      for (int field = 0; !fields.empty(); ++field) {
        const std::string_view value = take_until(fields, ' ');
        if (field == 2) {
          version = parse_decimal(value).value_or(0);
        } else {
          origin += concat({value, " "});
        }
      }
    }
    EXPECT_FALSE(origin.empty());
    if (first_) {
      EXPECT_EQ(origin, first_->origin);
      // Compared with the SDP sent last, even if that was refused. The same text keeps its
      // version, and a different one takes exactly the next.
      EXPECT_EQ(version, last_->version + (rest == last_->rest ? 0 : 1));
      // Streams may be added at the end but not taken away. The measure is the session that
      // stands, so after a refused fax offer of three streams an SDP of two is right again.
      EXPECT_GE(media.size(), session_.size());
      for (size_t i = 0; i < std::min(media.size(), session_.size()); ++i) {
        EXPECT_EQ(kind_of(media[i]), kind_of(session_[i])) << "m= line " << i;
      }
    } else {
      first_ = {origin, version, rest};
    }
    // The last SDP moves on even when the offer was refused, but the session does not. A fax offer
    // with version 3 that gets a 488 leaves two streams in the session, yet the hold after it must
    // take version 4.
    last_ = {origin, version, rest};
    if (!refused) session_ = std::move(media);
    return version - first_->version;
  }

 private:
  // The media and the transport of an m= line, which a later SDP keeps at that place.
  static std::string kind_of(std::string_view m_line) {
    const std::string_view media = take_until(m_line, ' ');
    // Passes over the port, which changes when a stream ends or comes back: "m=audio 10000 RTP/AVP
    // 0 8" becomes "m=audio RTP/AVP". The formats are left out too, as a later SDP may change
    // them.
    take_until(m_line, ' ');
    return concat({media, " ", take_until(m_line, ' ')});
  }

  struct sdp {
    std::string origin;  // The o= line but for its version.
    uint64_t version;
    std::string rest;  // All the other lines.
  };
  std::optional<sdp> first_, last_;
  texts session_;  // The m= lines of the SDP that the session stands on.
};

// Through a call, our answers and our offers in turn: a hold and its retrieve, fax offers refused
// and taken, the far end's return to speech, and a refused hold, which also comes again.
TEST_F(fax, every_later_sdp_of_ours_keeps_the_origin_and_every_stream) {
  start_registered({"--t38"});
  sdp_of_ours ours;
  sip_leg call = ring_with(offer_of("m=video 5000 RTP/AVP 31|m=audio 4000 RTP/AVP 0 8"));
  const sip_text ok = pick_up(call);
  call.ack(ok);
  EXPECT_EQ(ours.sent(ok), 0U);
  phone.send(":hold");
  EXPECT_EQ(ours.sent(call.accept_hold()), 1U);
  phone.send(":hold");
  EXPECT_EQ(ours.sent(call.accept_retrieve()), 2U);

  // The speech that a refused fax offer goes back to is older than that offer.
  phone.send("ced");
  const sip_text fax_offer = call.expect("INVITE");
  EXPECT_EQ(media_of(fax_offer),
            "m=video 0 RTP/AVP 31|m=audio 0 RTP/AVP 0|m=image 10000 udptl t38");
  // Marked as refused before the 488 is sent, so that the third stream does not count as part of
  // the session.
  EXPECT_EQ(ours.sent(fax_offer, true), 3U);
  call.refuse(488);
  phone.send(":hold");
  EXPECT_EQ(ours.sent(call.accept_hold()), 4U);
  phone.send(":hold");
  EXPECT_EQ(ours.sent(call.accept_retrieve()), 5U);

  phone.send("ced");
  // This offer is taken, so from here on the fax stream is part of the session. The later SDPs
  // keep it, with port 0 once the call is speech again.
  EXPECT_EQ(ours.sent(call.expect("INVITE")), 6U);
  call.reply(200,
             {.body = offer_of(concat({"m=video 0 RTP/AVP 31|m=audio 0 RTP/AVP 0|", T38_OFFER}))});
  call.expect("ACK");
  phone.expect_media({"on t38fax 127.0.0.2:6000"});
  const sip_text speech =
      offer_again(call, "m=video 0 RTP/AVP 31|m=audio 4000 RTP/AVP 8|m=image 0 udptl t38", "200");
  EXPECT_EQ(
      media_of(speech),
      "m=video 0 RTP/AVP 31|m=audio 10000 RTP/AVP 8|a=rtpmap:8 PCMA/8000|m=image 0 udptl t38");
  EXPECT_EQ(ours.sent(speech), 7U);

  phone.send(":hold");
  EXPECT_EQ(ours.sent(call.expect("INVITE"), true), 8U);
  call.refuse(488);
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.send(":hold");
  // The hold is refused and then offered again in the same words, so it keeps version 8. The fax
  // offer refused earlier was followed by a different SDP, and that took a new one.
  EXPECT_EQ(ours.sent(call.accept_hold()), 8U);
  phone.send(":hold");
  EXPECT_EQ(ours.sent(call.accept_retrieve()), 9U);
  phone.take();
  hang_up(phone, call);
}

TEST_F(fax, gateway_that_cannot_switch_ends_the_call) {
  start_registered({"--t38"});
  for (const auto& [request, status] :
       {std::pair{MG_MSG_OPEN_CHANNEL, "500"}, {MG_MSG_SET_CHANNEL_INFO, "500"}}) {
    sip_leg call = call_in(phone);
    // Set after the call is up, because connecting it uses the same requests to the gateway.
    phone.gateway.fail(mgsim_fault::refuse, request);
    offer_again(call, T38_OFFER, status);
    // The session of the speech is closed before that of the fax is opened, so there is nothing to
    // go back to. After the 500 the daemon ends the call itself.
    call.accept("BYE");
    phone.expect({"display CALL END", "CDR I...", "bz"});
    phone.expect_media({});
    // The line hears the busy tone after the call has ended, and must hang up before it can take
    // the call of the next round.
    phone.send("hu");
  }
}

}  // namespace
}  // namespace fxsipd
