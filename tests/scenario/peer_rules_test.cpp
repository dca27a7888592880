// What RFC 3261 asks of us toward any peer: an answer to every request, extensions that it
// requires, bodies that we cannot read, the To tags and reason phrases of our responses, addresses
// of any length, which requests belong to a dialog, and merged requests.
#include "core/text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using peer_rules = scenario;

// Section 8.2.1, and RFC 6665 sections 4.1.3 and 4.2.1.1: no request goes unanswered.

constexpr std::string_view ALLOWED =
    "INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, MESSAGE, INFO, SUBSCRIBE";

struct answer_row {
  const char* method;
  texts headers;
  const char* start_line;
};

// Sends each and takes its answer, which has a To tag and, for a method that we do not take, what
// we do take.
void expect_answers(sip_leg& leg, std::initializer_list<answer_row> rows, place where = {}) {
  for (const answer_row& each : rows) {
    SCOPED_TRACE(each.method);
    leg.request(each.method, {each.headers});
    const sip_text answer = leg.expect(std::string_view(each.start_line).substr(8, 3), where);
    EXPECT_EQ(answer.start_line(), each.start_line);
    EXPECT_EQ(answer.cseq_method(), each.method);
    EXPECT_FALSE(answer.to_tag().empty());
    const bool refused_for_method = answer.status() == 405 || answer.status() == 501;
    EXPECT_EQ(answer.header("Allow"), refused_for_method ? ALLOWED : "");
  }
}

TEST_F(peer_rules, request_that_we_do_not_take_is_answered_at_once) {
  start_registered();
  constexpr const char* unknown = "SIP/2.0 501 Not Implemented";
  constexpr const char* not_allowed = "SIP/2.0 405 Method Not Allowed";
  constexpr const char* no_package = "SIP/2.0 489 Bad Event";
  constexpr const char* nothing = "SIP/2.0 481 Call/Transaction Does Not Exist";
  sip_leg outside = server.open();
  expect_answers(outside,
                 {
                     {"FOOBAR", {}, unknown},
                     {"INVITEX", {}, unknown},
                     {"ACKX", {}, unknown},
                     {"REGISTER", {"Contact: <sip:555@127.0.0.2>"}, not_allowed},
                     {"PRACK", {"RAck: 1 1 INVITE"}, not_allowed},
                     {"UPDATE", {}, not_allowed},
                     {"PUBLISH", {"Event: presence"}, not_allowed},
                     {"SUBSCRIBE", {"Event: presence"}, no_package},
                     {"SUBSCRIBE", {"Event: message-summary"}, no_package},
                     {"NOTIFY", {"Event: presence", "Subscription-State: active"}, nothing},
                     {"NOTIFY", {"Event: refer"}, nothing},
                     {"NOTIFY", {}, nothing},
                 });
  outside.request("OPTIONS");
  EXPECT_EQ(outside.expect("200 OPTIONS").header("Allow"), ALLOWED);

  // In a call too, which goes on: BYEX is no BYE, nor INFOX an INFO.
  sip_leg call = call_in(phone);
  expect_answers(call, {
                           {"BYEX", {}, unknown},
                           {"INFOX", {"Content-Type: application/dtmf-relay"}, unknown},
                           {"UPDATE", {}, not_allowed},
                           {"PRACK", {"RAck: 1 1 INVITE"}, not_allowed},
                           {"SUBSCRIBE", {"Event: refer"}, no_package},
                           {"NOTIFY", {"Event: refer"}, nothing},
                       });
  phone.expect_nothing();
  phone.expect_media({"on ulaw " + call.rtp_address()});
  far_hang_up(phone, call);
}

// Section 8.2.2.3.

TEST_F(peer_rules, request_that_requires_an_extension_is_refused_before_it_rings) {
  start_registered();
  sip_leg call =
      server.call("1001", "555", {{"Require: 100rel, replaces, timer", "Supported: replaces"}});
  const sip_text refusal = call.expect("420 INVITE");
  EXPECT_EQ(refusal.headers("Unsupported"), (texts{"100rel", "timer"}));
  EXPECT_FALSE(refusal.to_tag().empty());
  call.ack(refusal);
  phone.expect_nothing();
  phone.expect_media({});

  // Inside a call too, and the call goes on; outside one as well.
  call = call_in(phone);
  for (const char* method : {"INVITE", "INFO", "BYE"}) {
    call.request(method, {{"Require: x-own"}, method == std::string("INVITE") ? call.sdp() : ""});
    const sip_text refused = call.expect(concat({"420 ", method}));
    EXPECT_EQ(refused.headers("Unsupported"), texts{"x-own"});
    EXPECT_EQ(refused.header("To"), call.remote);
    if (refused.cseq_method() == "INVITE") call.ack(refused);
  }
  sip_leg outside = server.open();
  outside.request("OPTIONS", {{"Require: x-own"}});
  EXPECT_EQ(outside.expect("420 OPTIONS").headers("Unsupported"), texts{"x-own"});
  phone.expect_nothing();
  phone.expect_media({"on ulaw " + call.rtp_address()});
  far_hang_up(phone, call);
}

TEST_F(peer_rules, require_is_not_looked_at_where_there_is_nothing_to_refuse) {
  start_registered();
  // A CANCEL's Require does not count, and a method that we do not take is refused for that
  // (section 8.2.1 comes first).
  sip_leg call = ring();
  sip_text cancel = call.make_cancel();
  cancel.text.insert(cancel.text.find("\r\n") + 2, "Require: x-own\r\n");
  server.send(cancel);
  call.ack(call.expect_each({"200 CANCEL", "487 INVITE"}));
  phone.take();
  sip_leg outside = server.open();
  outside.request("PUBLISH", {{"Require: x-own"}});
  outside.expect("405 PUBLISH");
  outside.request("FOOBAR", {{"Require: x-own"}});
  outside.expect("501 FOOBAR");
  outside.request("SUBSCRIBE", {{"Require: x-own", "Event: presence"}});
  outside.expect("420 SUBSCRIBE");
}

// Sections 8.2.6.2 and 9.2.

TEST_F(peer_rules, final_response_outside_a_dialog_has_a_to_tag) {
  start_registered();
  sip_leg call = ring();
  const std::string tag = sip_text{"To: " + call.remote}.to_tag();  // That of the 180.
  ASSERT_FALSE(tag.empty());
  call.cancel();
  EXPECT_EQ(call.expect("200 CANCEL").to_tag(), tag);
  call.ack(call.expect("487 INVITE"));
  phone.take();

  for (const char* method : {"BYE", "INFO", "CANCEL"}) {
    sip_leg stranger = server.open();
    stranger.request(method);
    EXPECT_FALSE(stranger.expect(concat({"481 ", method})).to_tag().empty()) << method;
  }
  sip_leg notify = server.open();
  notify.request("NOTIFY", {{"Event: message-summary"}, "Messages-Waiting: no\r\n"});
  EXPECT_FALSE(notify.expect("200 NOTIFY").to_tag().empty());
}

// Section 8.2.3: a body that is there to be read, and that we cannot read, is refused before
// anything is done with the request; one marked optional is passed over.

constexpr const char* MULTIPART_SDP =
    "--b\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n"
    "--b\r\nContent-Type: application/pkcs7-signature\r\n"
    "Content-Disposition: signature;handling=required\r\n\r\nsigned\r\n--b--\r\n";

struct body_row {
  const char* name;
  texts headers;
  std::string body;
  std::string accept;
  std::string accept_encoding;
};

void expect_refusals(sip_leg& leg, const char* method, std::initializer_list<body_row> rows,
                     place where = {}) {
  for (const body_row& each : rows) {
    SCOPED_TRACE(concat({method, " ", each.name}));
    leg.request(method, {each.headers, each.body});
    const sip_text refusal = leg.expect(concat({"415 ", method}), where);
    EXPECT_EQ(refusal.start_line(), "SIP/2.0 415 Unsupported Media Type");
    EXPECT_EQ(refusal.header("Accept"), each.accept);
    EXPECT_EQ(refusal.header("Accept-Encoding"), each.accept_encoding);
    if (refusal.cseq_method() == "INVITE") leg.ack(refusal);
  }
}

TEST_F(peer_rules, body_that_cannot_be_read_is_refused_before_it_rings) {
  start_registered();
  const std::string sdp_only = "application/sdp";
  for (const body_row& each : std::initializer_list<body_row>{
           {"type", {"Content-Type: text/x-strange"}, "hello", sdp_only, {}},
           {"encoding",
            {"Content-Encoding: gzip"},
            make_sdp({.address = "127.0.0.2", .port = 20000}, 1),
            {},
            "identity"},
           {"both",
            {"Content-Type: text/x-strange", "Content-Encoding: gzip"},
            "x",
            sdp_only,
            "identity"},
           {"multipart", {"Content-Type: multipart/mixed;boundary=b"}, MULTIPART_SDP, sdp_only, {}},
       }) {
    sip_leg call = server.open();
    expect_refusals(call, "INVITE", {each});
  }
  phone.expect_nothing();
  phone.expect_media({});
  EXPECT_EQ(phone.gateway.state().sessions_opened, 0U);

  // Marked optional, the body is passed over: this INVITE has no offer, and rings.
  sip_leg optional = server.open();
  optional.request(
      "INVITE",
      {{"Content-Type: text/x-strange", "Content-Disposition: render;handling=optional"}, "hello"});
  optional.expect_each({"100", "180"});
  optional.cancel();
  optional.ack(optional.expect_each({"200 CANCEL", "487 INVITE"}));
  phone.take();

  // In a call the call goes on.
  sip_leg call = call_in(phone);
  expect_refusals(call, "INVITE", {{"type", {"Content-Type: text/x-strange"}, "hello", sdp_only}});
  expect_refusals(call, "INFO",
                  {{"type",
                    {"Content-Type: text/x-strange"},
                    "Signal=5\r\n",
                    "application/dtmf-relay, audio/telephone-event, application/broadsoft"}});
  expect_refusals(call, "NOTIFY",
                  {{"summary",
                    {"Event: message-summary", "Content-Type: application/x-strange"},
                    "Messages-Waiting: yes\r\n",
                    "application/simple-message-summary"}});
  sip_leg message = server.open();
  expect_refusals(message, "MESSAGE",
                  {{"type", {"Content-Type: text/html"}, "<b>hi</b>", "text/plain"}});
  phone.expect_nothing();
  phone.expect_media({"on ulaw " + call.rtp_address()});
  far_hang_up(phone, call);
}

// Section 21: each status goes out with its reason phrase.

// Takes the next response of the leg, which has to have that start line, and acknowledges a
// failure of an INVITE.
void expect_start_line(sip_leg& leg, std::string_view start_line, place where = {}) {
  const sip_text response = leg.expect(start_line.substr(8, 3), where);
  EXPECT_EQ(response.start_line(), start_line);
  if (response.status() >= 300 && response.cseq_method() == "INVITE") leg.ack(response);
}

TEST_F(peer_rules, statuses_go_out_with_their_reason_phrases) {
  start_registered();
  sip_leg call = ring();
  sip_leg again = call;
  again.request("INVITE", {.body = again.sdp()});
  expect_start_line(again, "SIP/2.0 500 Server Internal Error");
  call.cancel();
  expect_start_line(call, "SIP/2.0 200 OK");
  expect_start_line(call, "SIP/2.0 487 Request Terminated");
  phone.take();

  sip_leg stranger = server.open();
  stranger.request("BYE");
  expect_start_line(stranger, "SIP/2.0 481 Call/Transaction Does Not Exist");

  sip_leg out = dial(phone);
  out.reply(180);
  phone.take();
  sip_leg crossing = out;
  crossing.request("INVITE", {.body = crossing.sdp()});
  expect_start_line(crossing, "SIP/2.0 491 Request Pending");
  out.answer();
  phone.take();
  hang_up(phone, out);
}

// Whatever the daemon reads it can answer, and read again in the peer's next request.

TEST_F(peer_rules, addresses_of_any_length_are_answered) {
  start_registered();
  sip_leg outside = server.open();
  outside.remote = "sip:h";
  outside.request("OPTIONS", {{"From: sip:g;tag=1"}});
  const sip_text ok = outside.expect("200 OPTIONS");
  EXPECT_EQ(ok.header("From"), "<sip:g>;tag=1");
  EXPECT_EQ(ok.header_uri("To"), "sip:h");
  EXPECT_FALSE(ok.to_tag().empty());

  sip_leg call = server.open();
  call.remote = "sip:h";
  call.request("INVITE", {.body = call.sdp()});
  call.expect_each({"100", "180"});
  phone.send("hd");
  const sip_text answer = call.expect("200 INVITE");
  EXPECT_EQ(answer.header_uri("To"), "sip:h");
  call.ack(answer);
  phone.take();
  // Its To is now "<sip:h>" with our tag.
  far_hang_up(phone, call);
}

// Section 12.2.2.

// The call as the far end has it, but with our tag replaced by `tag`, or taken away.
sip_leg with_our_tag(const sip_leg& call, std::string_view tag) {
  sip_leg other = call;
  other.remote = call.remote.substr(0, call.remote.find(";tag="));
  if (!tag.empty()) other.remote += concat({";tag=", tag});
  return other;
}

sip_parts parts_of(sip_leg& leg, std::string_view method) {
  if (method == "INFO") return {{"Content-Type: application/dtmf-relay"}, "Signal=1\r\n"};
  if (method == "INVITE") return {.body = leg.sdp({.address = "0.0.0.0"})};
  if (method == "REFER") return {{"Refer-To: <sip:666@127.0.0.2>"}};
  if (method == "MESSAGE") return {{"Content-Type: text/plain"}, "hello"};
  return {};
}

TEST_F(peer_rules, request_whose_tags_name_no_dialog_of_ours_touches_nothing) {
  start_registered();
  for (const bool outgoing : {false, true}) {
    SCOPED_TRACE(outgoing ? "we called" : "we were called");
    sip_leg call = outgoing ? call_out(phone) : call_in(phone);
    // The dialog of another fork of the same INVITE, or none.
    const std::pair<std::string_view, texts> strangers[] = {
        {"other", {"INFO", "INVITE", "OPTIONS", "REFER", "MESSAGE", "CANCEL", "BYE"}},
        {"", {"INFO", "BYE"}}};
    for (const auto& [tag, methods] : strangers) {
      sip_leg stranger = with_our_tag(call, tag);
      for (const std::string& method : methods) {
        stranger.request(method, parts_of(stranger, method));
        const sip_text refusal = stranger.expect("481 " + method);
        if (!tag.empty()) {
          EXPECT_EQ(refusal.header("To"), stranger.remote);
        }
        if (method == "INVITE") stranger.ack(refusal);
      }
    }
    // Our tag, with the far end's of another dialog.
    sip_leg impostor = call;
    impostor.local = concat({call.local.substr(0, call.local.find(";tag=")), ";tag=other"});
    for (const char* method : {"INFO", "BYE"}) {
      impostor.request(method, parts_of(impostor, method));
      impostor.expect(concat({"481 ", method}));
    }
    phone.expect_nothing();
    phone.expect_media({"on ulaw " + call.rtp_address()});
    far_hang_up(phone, call);
  }
}

TEST_F(peer_rules, request_below_the_dialogs_cseq_is_refused_and_changes_nothing) {
  start_registered();
  for (const bool outgoing : {false, true}) {
    SCOPED_TRACE(outgoing ? "we called" : "we were called");
    sip_leg call = outgoing ? call_out(phone) : call_in(phone);
    // Where we called, the far end's first request may have any number.
    if (outgoing) call.cseq = 40;
    call.request("INFO", parts_of(call, "INFO"));
    call.expect("200 INFO");
    phone.expect({"DTMF 1"});

    call.cseq -= 2;
    for (const char* method : {"INFO", "OPTIONS", "INVITE"}) {
      const sip_text sent = call.request(method, parts_of(call, method));
      const sip_text refusal = call.expect(concat({"500 ", method}));
      EXPECT_EQ(refusal.cseq(), sent.cseq());
      if (refusal.cseq_method() == "INVITE") call.ack(refusal);
      call.cseq = sent.cseq() - 1;
    }
    phone.expect_nothing();
    phone.expect_media({"on ulaw " + call.rtp_address()});

    call.cseq += 10;
    far_hang_up(phone, call);
  }
}

// A CSeq number has 32 bits, unsigned (section 8.1.1.5): the order holds across 2^31, and the
// number comes back as it went.
TEST_F(peer_rules, cseq_numbers_of_all_32_bits_keep_their_order) {
  start_registered();
  sip_leg call = call_in(phone);
  const struct {
    const char* method;
    const char* number;
    const char* answer;
  } steps[] = {
      {"INFO", "2147483648", "200 INFO"}, {"INFO", "2147483647", "500 INFO"},
      {"INFO", "4294967295", "200 INFO"}, {"INFO", "4294967294", "500 INFO"},
      {"BYE", "4294967295", "200 BYE"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.number);
    sip_parts parts = parts_of(call, step.method);
    parts.headers.push_back(concat({"CSeq: ", step.number, " ", step.method}));
    call.request(step.method, parts);
    EXPECT_EQ(call.expect(step.answer).header("CSeq"), concat({step.number, " ", step.method}));
    if (std::string_view(step.answer) == "200 INFO") phone.expect({"DTMF 1"});
  }
  phone.send("hu").take();
}

// Section 8.2.2.2.

TEST_F(peer_rules, merged_invite_is_refused_and_rings_nothing) {
  rig_phone& second = add_phone();
  rig_peer& proxy = add_peer("127.0.0.3:5070");
  start_registered();
  sip_leg call = ring();
  ASSERT_EQ(second.state(), LS_RINGING);
  // The same INVITE, forked upstream, reaches us again through another proxy.
  const auto arrives_again = [&](std::string_view branch) {
    sip_leg path = call;
    path.peer = &proxy;
    sip_text merged = call.invite;
    const std::string via = merged.header("Via");
    merged.text.replace(merged.text.find(via), via.size(),
                        concat({"SIP/2.0/UDP ", proxy.address, ";branch=z9hG4bK", branch}));
    path.invite = proxy.send(merged);
    const sip_text refusal = path.expect("482 INVITE");
    EXPECT_FALSE(refusal.to_tag().empty());
    path.ack(refusal);
    for (rig_phone& each : phones()) each.expect_nothing();
  };
  arrives_again("path2");

  // Also while the refusal of the INVITE waits for its ACK.
  second.send("DND").take();
  const sip_text refused = call.expect("480 INVITE");
  arrives_again("path3");
  call.ack(refused);
  for (rig_phone& each : phones()) {
    EXPECT_EQ(each.state(), LS_IDLE) << each.name;
    each.expect_media({});
  }
}

}  // namespace
}  // namespace fxsipd
