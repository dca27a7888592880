// The requests that we send in a call: their numbers, their credentials and the way they take.
#include <set>

#include "app/app.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using dialog_requests = scenario;

void expect_same_dialog(const sip_text& request, const sip_text& earlier) {
  EXPECT_EQ(request.uri(), earlier.uri());
  for (const char* name : {"From", "To", "Call-ID", "Route"}) {
    EXPECT_EQ(request.headers(name), earlier.headers(name)) << name;
  }
  EXPECT_GT(request.cseq(), earlier.cseq());
  EXPECT_NE(request.branch(), earlier.branch());
}

TEST_F(dialog_requests, cseq_rises_and_each_ack_names_its_invite) {
  start_registered({"--obddtmf", "2"});
  for (const bool outgoing : {true, false}) {
    SCOPED_TRACE(outgoing);
    sip_leg call = outgoing ? call_out(phone) : call_in(phone);
    int last = outgoing ? call.invite.cseq() : 0;
    const std::pair<const char*, std::string> steps[] = {
        {"1", "INFO"}, {":hold", "INVITE"}, {":hold", "INVITE"}, {"2", "INFO"}, {"hu", "BYE"}};
    for (const auto& [command, method] : steps) {
      phone.send(command);
      const sip_text request = call.expect(method);
      EXPECT_GT(request.cseq(), std::exchange(last, request.cseq()));
      EXPECT_EQ(request.header("To"), call.local);
      if (method == "INVITE") {
        EXPECT_EQ(call.answer().cseq(), request.cseq());
      } else {
        call.reply(200);
      }
    }
  }
}

TEST_F(dialog_requests, reinvite_and_ack_have_their_own_form) {
  start_registered();
  phone.send("RPID Desk\n");
  sip_leg call = dial(phone);
  const sip_text invite = call.invite;
  const sip_text ack = call.answer();
  // The ACK of a 2xx is a transaction of its own: only that of a refusal, which the INVITE's
  // transaction sends, has the INVITE's branch (RFC 3261 sections 8.1.1.7 and 13.2.2.4).
  EXPECT_NE(ack.branch(), invite.branch());
  EXPECT_TRUE(ack.header("Via").starts_with("SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK"));
  EXPECT_EQ(ack.header("Contact") + ack.body(), "");

  phone.send(":hold");
  const sip_text hold = call.expect("INVITE sip:far@127.0.0.2:5060");
  EXPECT_TRUE(hold.header("Via").starts_with("SIP/2.0/UDP 127.0.0.1:5060;branch="));
  EXPECT_EQ(hold.header("Contact"), "<sip:1001@127.0.0.1:5060;transport=udp>");
  EXPECT_EQ(hold.header("Remote-Party-ID"), invite.header("Remote-Party-ID"));
  EXPECT_EQ(hold.body_line("c="), "c=IN IP4 0.0.0.0");
  EXPECT_EQ(hold.body_line("a=sendonly"), "a=sendonly");

  // The answer may move the far end, and may be repeated like the first.
  const sip_text ok = call.reply(200, {{"Contact: <sip:moved@127.0.0.2>"}, call.sdp()});
  const sip_text second_ack = call.expect("ACK sip:moved@127.0.0.2");
  server.send(ok);
  EXPECT_EQ(call.expect("ACK").text, second_ack.text);
  far_hang_up(phone, call);
}

// The ACK of a 2xx to a re-INVITE, challenged or not, is a transaction of its own as well: its
// branch is that of no request before it (RFC 3261 sections 8.1.1.7 and 13.2.2.4).
TEST_F(dialog_requests, ack_of_every_reinvite_has_a_branch_of_its_own) {
  start_registered();
  sip_leg call = call_out(phone);
  std::set<std::string> branches = {call.invite.branch()};
  for (const bool challenged : {false, true}) {
    SCOPED_TRACE(challenged);
    phone.send(":hold");
    sip_text reinvite = call.expect("INVITE");
    if (challenged) {
      server.challenge(reinvite, 407);
      EXPECT_EQ(call.expect("ACK").branch(), reinvite.branch());
      reinvite = call.expect("INVITE");
    }
    EXPECT_TRUE(branches.insert(reinvite.branch()).second);
    EXPECT_TRUE(branches.insert(call.answer().branch()).second);
    phone.take();
  }
  hang_up(phone, call);
}

// A refused retrieve leaves the call held (RFC 3261 section 14.1), unless the dialog is gone.
TEST_F(dialog_requests, failed_reinvite_ends_the_call_only_when_the_dialog_is_gone) {
  start_registered();
  for (const int status : {488, 481, 500}) {
    SCOPED_TRACE(status);
    sip_leg call = call_out(phone);
    phone.send(":hold");
    call.accept("INVITE");
    phone.send(":hold").take();
    call.expect("INVITE");
    call.refuse(status);
    if (status != 481) {
      phone.expect({"LED:ON", "display HOLDING", "ss"});
      phone.expect_media({"off ulaw " + call.rtp_address()});
      phone.send(":hold");
      call.accept_retrieve();
      hang_up(phone, call);
    } else {
      phone.expect({"display CALL END", "CDR O 555 ...", "bz"});
      phone.expect_media({});
      call.accept("BYE");
      phone.send("hu").expect_among({"idle"});
    }
  }
}

TEST_F(dialog_requests, answer_to_a_reinvite_is_acknowledged_after_the_hang_up) {
  start_registered();
  sip_leg call = call_out(phone);
  phone.send(":hold");
  call.accept("INVITE");
  phone.send(":hold");
  const sip_text retrieve = call.expect("INVITE");
  hang_up(phone, call);
  EXPECT_EQ(call.answer().cseq(), retrieve.cseq());
  phone.expect_nothing();
}

TEST_F(dialog_requests, key_goes_out_as_a_binary_event_even_when_it_is_zero) {
  start_registered({"--obddtmf", "3"});
  sip_leg call = call_out(phone);
  phone.send("1A");
  call.expect_nothing();
  phone.send("01");
  const sip_text info = call.accept("INFO");
  EXPECT_EQ(info.header("Content-Type"), "audio/telephone-event");
  EXPECT_EQ(info.body(), std::string("\x00\x07\x00\xa0", 4));
  hang_up(phone, call);
}

// Every request in a call goes to the remote target as the far end's Contact gave it (RFC 3261
// section 12.2.1.1): placed here and transferred away, and received here and referred elsewhere.
TEST_F(dialog_requests, requests_go_to_the_remote_target_as_it_stands) {
  start_registered({"--obddtmf", "2"});
  const std::string target = "sip:Far@127.0.0.2;ob;X-Line=a1";
  const texts contact = {"Contact: <" + target + ">"};

  sip_leg out = dial(phone);
  out.reply(200, {contact, out.sdp()});
  EXPECT_EQ(out.expect("ACK").uri(), target);
  phone.send("1");
  EXPECT_EQ(out.accept("INFO").uri(), target);
  phone.send(":transfer").take();
  EXPECT_EQ(out.expect("INVITE").uri(), target);
  out.reply(200, {contact, out.sdp()});
  EXPECT_EQ(out.expect("ACK").uri(), target);
  phone.send("666").send("hu").take();
  EXPECT_EQ(out.expect("REFER").uri(), target);
  out.reply(202);
  out.request("NOTIFY", {{contact[0], "Event: refer", "Subscription-State: terminated",
                          "Content-Type: message/sipfrag"},
                         "SIP/2.0 200 OK\r\n"});
  out.expect("200 NOTIFY");
  EXPECT_EQ(out.accept("BYE").uri(), target);

  sip_leg in = server.call("1001", "555", {contact});
  phone.send("hd");
  in.ack(in.expect_each({"100", "180", "200"}));
  phone.take();
  in.request("REFER", {{contact[0], "Refer-To: <sip:666@127.0.0.2>"}});
  in.expect("202");
  sip_leg referred = server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
  EXPECT_EQ(in.accept("NOTIFY").uri(), target);  // 100 Trying, at once (RFC 3515 section 2.4.4).
  referred.answer();
  EXPECT_EQ(in.accept("NOTIFY").uri(), target);
  const sip_text bye = server.await("BYE");
  EXPECT_EQ(bye.uri(), target);
  server.reply(bye, 200);
  phone.take();
  hang_up(phone, referred);
}

// Challenges

TEST_F(dialog_requests, challenged_invite_uses_the_credentials_of_its_number) {
  start_registered({"--mul-num", "--u2", "1002", "--l2", "shop", "--p2", "other"});
  for (const char* caller : {"own", "anonymous", "borrowed"}) {
    SCOPED_TRACE(caller);
    if (*caller == 'b') phone.send("PNUM 777\n");
    sip_leg call = dial(phone, *caller == 'a' ? "_#2555" : "#2555");
    const sip_text first = call.invite;
    server.challenge(first, 407, ", qop=\"auth\"");

    const sip_text second = call.expect_each({"ACK", "INVITE"});
    expect_same_dialog(second, first);
    EXPECT_EQ(second.header("Contact"), first.header("Contact"));
    EXPECT_EQ(second.body(), first.body());
    EXPECT_EQ(second.param("Proxy-Authorization", "username"), "shop");
    EXPECT_TRUE(second.is_authorized("other"));
    phone.expect_nothing();

    const sip_text ack = call.answer();
    EXPECT_EQ(ack.cseq(), second.cseq());
    EXPECT_EQ(ack.header("Proxy-Authorization"), second.header("Proxy-Authorization"));

    phone.send("hu");
    server.challenge(call.expect("BYE"));
    EXPECT_TRUE(call.accept("BYE").is_authorized("other"));
  }
}

TEST_F(dialog_requests, invite_passes_a_proxy_and_a_callee_that_both_challenge) {
  start_registered();
  dial(phone).refuse(302, {{"Contact: <sip:666@127.0.0.2?Replaces=abc%3Bto-tag%3D1>"}});
  sip_leg call = server.expect_call();
  for (const int status : {407, 401}) {
    server.challenge(call.invite, status);
    call.expect_each({"ACK", "INVITE"});
  }
  EXPECT_NE(call.invite.header("Proxy-Authorization"), "");
  EXPECT_NE(call.invite.header("Authorization"), "");
  EXPECT_EQ(call.invite.header("Replaces"), "abc;to-tag=1");
  call.refuse(486);
  phone.send("hu");
}

// The Replaces that a redirection names stays one header, whatever its escapes stand for.
TEST_F(dialog_requests, replaces_of_a_redirection_adds_no_header) {
  start_registered();
  dial(phone).refuse(302, {{"Contact: <sip:666@127.0.0.2?Replaces=abc%0D%0AEvil%3A1>"}});
  sip_leg call = server.expect_call();
  EXPECT_EQ(call.invite.headers("Evil"), texts{});
  EXPECT_EQ(call.invite.header("Replaces"), "abc  Evil:1");
  call.refuse(486);
  phone.send("hu");
}

TEST_F(dialog_requests, sixth_challenge_ends_the_call) {
  start_registered();
  sip_leg call = dial(phone);
  for (int attempt = 0; attempt < 5; ++attempt) {
    server.challenge(call.invite);
    const sip_text again = call.expect_each({"ACK", "INVITE"});
    EXPECT_EQ(again.headers("Authorization").size(), 1U);
    EXPECT_TRUE(again.is_authorized(OWN_PASSWORD));
  }
  server.challenge(call.invite);
  call.expect("ACK");
  phone.expect_among({"display LINE BUSY", "bz"});
  phone.send("hu");
}

TEST_F(dialog_requests, challenged_reinvite_and_bye_stay_in_their_dialog) {
  start_registered();
  sip_leg call = dial(phone);
  call.reply(200, {{"Record-Route: <sip:127.0.0.9;lr>, <sip:127.0.0.2;lr>"}, call.sdp()});
  call.expect("ACK");

  // More often than any one INVITE may be challenged.
  for (int round = 0; round < 6; ++round) {
    phone.send(":hold");
    const sip_text first = call.expect("INVITE");
    server.challenge(first, 407);
    const sip_text second = call.expect_each({"ACK", "INVITE"});
    expect_same_dialog(second, first);
    EXPECT_EQ(second.body(), first.body());
    EXPECT_TRUE(second.is_authorized(OWN_PASSWORD));
    EXPECT_EQ(call.answer().cseq(), second.cseq());
  }

  phone.send("hu");
  const sip_text first = call.expect("BYE");
  server.challenge(first, 407);
  const sip_text second = call.expect("BYE");
  expect_same_dialog(second, first);
  EXPECT_EQ(second.headers("Route").size(), 2U);
  EXPECT_TRUE(second.is_authorized(OWN_PASSWORD));
  server.challenge(second, 407);  // One try is all it gets.
}

// An ended call stays for as long as a BYE of its own is unanswered, which lets the challenged one
// go again, and goes once the second has its answer.
TEST_F(dialog_requests, ended_call_stays_until_its_bye_is_answered) {
  start_registered();
  sip_leg call = call_out(phone);
  phone.send("hu");
  server.challenge(call.expect("BYE"), 407);
  EXPECT_EQ(daemon().phone.ended_calls.size(), 1U);
  call.accept("BYE");
  EXPECT_TRUE(daemon().phone.ended_calls.empty());
}

// Routes

class routing : public scenario {
 protected:
  rig_peer& proxy = add_peer("127.0.0.3:5070");

  // The server answers a call from behind these proxies.
  sip_leg answer_through(const std::string& record_route) {
    sip_leg call = dial(phone);
    call.reply(200, {{"Record-Route: " + record_route}, call.sdp()});
    return call;
  }

  // Hangs up, and gives the BYE once `at` has seen it repeated unchanged.
  sip_text repeated_bye(rig_peer& at) {
    phone.send("hu");
    sip_text bye = at.expect("BYE");
    EXPECT_EQ(at.await("BYE").text, bye.text);
    at.reply(bye, 200);
    return bye;
  }
};

TEST_F(routing, route_set_is_reversed_for_the_caller_only) {
  start_registered();
  const texts routes = {"<sip:127.0.0.3:5070;LR>", "<sip:127.0.0.9;lr>"};
  answer_through(routes[1] + ", " + routes[0]);
  EXPECT_EQ(proxy.expect("ACK sip:far@127.0.0.2:5060").headers("Route"), routes);
  EXPECT_EQ(repeated_bye(proxy).headers("Route"), routes);

  sip_leg call = server.call("1001", "555", {{"Record-Route: " + routes[0] + ", " + routes[1]}});
  phone.send("hd");
  call.ack(call.expect_each({"100", "180", "200"}));
  EXPECT_EQ(repeated_bye(proxy).headers("Route"), routes);
}

TEST_F(routing, strict_router_takes_the_place_of_the_request_uri_once) {
  start_registered();
  answer_through("<sip:127.0.0.9>, <sip:127.0.0.3:5070>");
  const sip_text ack = proxy.expect("ACK");
  for (const sip_text& request : {ack, repeated_bye(proxy)}) {
    EXPECT_EQ(request.uri(), "sip:127.0.0.3:5070");
    EXPECT_EQ(request.headers("Route"), (texts{"<sip:127.0.0.9>", "<sip:far@127.0.0.2:5060>"}));
  }
}

TEST_F(routing, outbound_proxy_comes_first_also_for_an_anonymous_caller) {
  proxy.serve_registrations();
  start({"--obdproxy", proxy.address});
  finish_registration();
  phone.send("hd").send("_555");
  sip_leg call = proxy.expect_call("INVITE sip:555@127.0.0.2:5060;transport=udp");
  EXPECT_EQ(call.invite.headers("Route"), texts{"<sip:127.0.0.3:5070;lr>"});

  call.reply(200, {{"Record-Route: <sip:127.0.0.2;lr>"}, call.sdp()});
  const texts routes = {"<sip:127.0.0.3:5070;lr>", "<sip:127.0.0.2;lr>"};
  EXPECT_EQ(call.expect("ACK").headers("Route"), routes);
  EXPECT_EQ(repeated_bye(proxy).headers("Route"), routes);
}

TEST_F(routing, option_r_follows_the_routes_without_writing_them) {
  proxy.serve_registrations();
  proxy.decode = [](std::string datagram) {
    EXPECT_EQ(sip_text{datagram}.header("Route"), "") << datagram;
    return datagram;
  };
  start({"--obdproxy", proxy.address, "-r", "1"});
  finish_registration();

  phone.send("hd").send("555");
  sip_leg out = proxy.expect_call();
  proxy.challenge(proxy.await("INVITE"));
  out.expect_each({"ACK", "INVITE"});
  proxy.send(out.reply(200, {{"Record-Route: <sip:127.0.0.2;lr>"}, out.sdp()}));
  out.expect_each({"ACK", "ACK"});
  repeated_bye(proxy);

  // Responses go to the outbound proxy too, whoever asked.
  sip_leg in = server.call();
  in.peer = &proxy;
  phone.send("hd");
  in.expect_each({"100", "180", "200"});
  in.ack(proxy.await("200"));
  repeated_bye(proxy);
}

TEST_F(routing, ignore_contact_keeps_ack_and_bye_at_the_server) {
  start_registered({"--ignore_contact"});
  sip_leg call = dial(phone);
  call.reply(200, {{"Contact: <sip:bob@127.0.0.3:5070>"}, call.sdp()});
  call.expect("ACK sip:bob@127.0.0.2");
  EXPECT_EQ(repeated_bye(server).uri(), "sip:bob@127.0.0.2");
}

TEST_F(routing, answer_without_contact_is_reached_at_its_to) {
  start_registered();
  sip_leg call = dial(phone);
  call.reply(200, {{"Contact:"}, call.sdp()});
  call.expect("ACK sip:555@127.0.0.2");
  hang_up(phone, call);
}

TEST_F(routing, call_that_cannot_be_routed_still_ends) {
  start_registered();
  for (const char* route : {"<sip:127.0.0.3:99999;lr>", "<tel:+15550100>", "<sip:x.invalid;lr>"}) {
    SCOPED_TRACE(route);
    answer_through(route);
    phone.send("hu").expect_among({"idle"});
    phone.expect_media({});
  }
}

}  // namespace
}  // namespace fxsipd
