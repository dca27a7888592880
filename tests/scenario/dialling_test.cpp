// From what the user dials to the INVITE: whom it calls, and as whom.
#include "support/scenario.h"

namespace fxsipd {
namespace {

class dialling : public scenario {
 protected:
  // The INVITE that `at` gets for this text, in a call that it refuses.
  sip_text invite_for(std::string_view text, rig_peer& at, place where = {}) {
    phone.send("hd").send(text);
    sip_leg call = at.expect_call("INVITE", where);
    call.refuse(486, {}, where);
    phone.send("hu").take();
    return call.invite;
  }
  sip_text invite_for(std::string_view text, place where = {}) {
    return invite_for(text, server, where);
  }

  void expect_no_call(std::string_view text, const std::string& reason, place where = {}) {
    phone.send("hd").take();
    phone.send(text).expect_among({"ss", "display " + reason, "bz"}, where);
    EXPECT_EQ(phone.state(), LS_DIAL);
    phone.send("hu").take();
  }
};

std::string untagged_from(const sip_text& invite) {
  const std::string from = invite.header("From");
  EXPECT_NE(invite.from_tag(), "");
  return from.substr(0, from.find(";tag="));
}

texts header_names(const sip_text& message) {
  texts names;
  const std::string& text = message.text;
  for (size_t at = text.find("\r\n"); at != text.find("\r\n\r\n"); at = text.find("\r\n", at + 2)) {
    names.push_back(text.substr(at + 2, text.find(':', at) - at - 2));
  }
  return names;
}

TEST_F(dialling, invite_has_its_headers_in_order) {
  start_registered({"--domain", "example.com", "--agent", "box 1", "--portfwd", "192.0.2.7:5070"});
  const sip_text invite = invite_for("555");
  EXPECT_EQ(header_names(invite),
            (texts{"Via", "From", "To", "Call-ID", "CSeq", "Contact", "Max-Forwards", "User-Agent",
                   "Allow", "Content-Type", "Content-Length"}));
  EXPECT_TRUE(invite.header("Via").starts_with("SIP/2.0/UDP 192.0.2.7:5070;rport;branch=z9hG4bK"));
  EXPECT_EQ(untagged_from(invite), "\"Alice\" <sip:1001@example.com:5060;user=phone>");
  EXPECT_EQ(invite.header("To"), "<sip:555@127.0.0.2>");
  EXPECT_TRUE(invite.call_id().ends_with("@192.0.2.7"));
  EXPECT_EQ(invite.header("Contact"), "<sip:1001@192.0.2.7:5070>");
  EXPECT_EQ(invite.header("Max-Forwards"), "30");
  EXPECT_EQ(invite.header("User-Agent"), "BOX 1");
  EXPECT_EQ(invite.header("Allow"),
            "INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, MESSAGE, INFO, SUBSCRIBE");

  const sip_text next = invite_for("555");
  EXPECT_NE(next.call_id(), invite.call_id());
  EXPECT_NE(next.from_tag(), invite.from_tag());
  EXPECT_EQ(next.cseq(), invite.cseq() + 1);
}

TEST_F(dialling, text_becomes_the_request_uri) {
  rig_peer& other = add_peer("127.0.0.3:5070");
  start_registered();
  const std::pair<const char*, std::string> forms[] = {
      {"555#", "555@127.0.0.2"},
      {" 555\r\n", "555@127.0.0.2"},
      {"_555#\n", "555@127.0.0.2"},
      {"*21#5#9", "*21%235@127.0.0.2"},
      {"#", "%23@127.0.0.2"},
      {"%2331", "%2331@127.0.0.2"},
      {"127.0.0.3", "127.0.0.3@127.0.0.2"},
      {"sip:555", "555@127.0.0.2"},
      {"bob@sip.example.com", "bob@sip.example.com"},
      {"\"Bob\" <sip:bob@127.0.0.2;user=ip>", "bob@127.0.0.2"}};
  for (const auto& [text, address] : forms) {
    SCOPED_TRACE(text);
    const sip_text invite = invite_for(text);
    EXPECT_EQ(invite.uri(), "sip:" + address + ":5060;transport=udp");
    EXPECT_EQ(invite.header("To"), "<sip:" + address + ">");
  }

  const sip_text direct = invite_for("bob@127.0.0.3:5070", other);
  EXPECT_EQ(direct.uri(), "sip:bob@127.0.0.3:5070;transport=udp");
  EXPECT_EQ(direct.header_uri("From"), "sip:1001@127.0.0.2:5070;user=phone");

  for (const char* text : {"_", " ", "555@", "<"}) expect_no_call(text, "LINE ERROR");
}

TEST_F(dialling, pound_can_be_a_digit_and_stay_unescaped) {
  set_store({"SIP_MSG_POUND_AS_POUND=1"});
  start_registered({"--pkey"});
  EXPECT_EQ(invite_for("*21#").uri(), "sip:*21#@127.0.0.2:5060;transport=udp");
}

TEST_F(dialling, caller_can_hide_or_borrow_a_name_for_one_call) {
  start_registered({"-n", ""});
  EXPECT_EQ(untagged_from(invite_for("_555")), "Anonymous <sip:anonymous@127.0.0.2>");

  phone.send("PNUM 777\n").send("RPID Front desk\n");
  const sip_text borrowed = invite_for("555");
  EXPECT_EQ(untagged_from(borrowed), "<sip:777@127.0.0.2:5060>;user=phone");
  EXPECT_EQ(borrowed.header_uri("Contact"), "sip:777@127.0.0.1:5060");
  EXPECT_EQ(borrowed.header("Remote-Party-ID"),
            "\"Front desk\"<sip:777@127.0.0.2>;party=calling;screen=no;privacy=off");

  const sip_text usual = invite_for("555");
  EXPECT_EQ(usual.header_uri("From"), "sip:1001@127.0.0.2:5060");
  EXPECT_EQ(usual.header("Remote-Party-ID"), "");

  phone.send("RPID " + std::string(200, 'x'));
  EXPECT_EQ(invite_for("555").header("Remote-Party-ID").size(), 127U);
}

TEST_F(dialling, anonymous_call_keeps_the_number_in_pmode_1) {
  start_registered({"--pmode", "1"});
  EXPECT_EQ(untagged_from(invite_for("_555")), "Anonymous <sip:1001@127.0.0.2>");
}

TEST_F(dialling, text_from_the_telephone_cannot_add_a_header) {
  start_registered();
  const texts usual = header_names(invite_for("555"));
  for (const char* text : {"555\r\nEvil: 1", "555%0d%0aEvil%3a1", "555@127.0.0.2?Evil=1",
                           "<sip:555@127.0.0.2?Replaces=x%0d%0aEvil:1>"}) {
    EXPECT_EQ(header_names(invite_for(text)), usual) << text;
  }
  phone.send("PNUM 7\r\nEvil: 1\n").send("RPID A\"\r\nEvil: 1\n");
  const sip_text invite = invite_for("555");
  EXPECT_EQ(header_names(invite).size(), usual.size() + 1);
  EXPECT_TRUE(invite.header("Remote-Party-ID").starts_with("\"A\\\"  Evil: 1\"<sip:7%20%20Evil"));
}

TEST_F(dialling, prefix_chooses_the_number) {
  start_registered({"--mul-num", "--u2", "1002", "--n2", "Shop"});
  const sip_text second = invite_for("#2555");
  EXPECT_EQ(second.header_uri("To"), "sip:555@127.0.0.2");
  EXPECT_EQ(untagged_from(second), "\"Shop\" <sip:1002@127.0.0.2:5060;user=phone>");
  EXPECT_EQ(invite_for("555").header_uri("Contact"), "sip:1001@127.0.0.1:5060");
  EXPECT_EQ(invite_for("_#2555").header_uri("Contact"), "sip:1002@127.0.0.1:5060");
  EXPECT_EQ(invite_for("#1555#").header_uri("To"), "sip:555%23@127.0.0.2");
  expect_no_call("#3555", "LINE ERROR");
}

TEST_F(dialling, prefix_chooses_the_account_and_a_redirection_keeps_it) {
  rig_peer& other = add_peer("127.0.0.3");
  other.serve_registrations();
  set_store({"SIP_GROUP_NUM=1", "SIP_CONTACT2_GROUP=0", "SIP_CONTACT2_DIAL_DIGITS=1002",
             "SIP_CONTACT2_SERVER=127.0.0.2", "SIP_CONTACT3_GROUP=0",
             "SIP_CONTACT3_DIAL_DIGITS=1003", "SIP_CONTACT3_SERVER=127.0.0.3",
             "SIP_CONTACT4_GROUP=0", "SIP_CONTACT4_DIAL_DIGITS=1004",
             "SIP_CONTACT4_SERVER=127.0.0.4"});
  ASSERT_TRUE(try_start({"--syscfg", "--mul-svr"}));
  finish_registration();

  EXPECT_EQ(invite_for("555").header_uri("From"), "sip:1002@127.0.0.2:5060");
  expect_no_call("#3555", "NOT REGISTERED");  // Its server is silent.
  expect_no_call("#9555", "NOT REGISTERED");

  phone.send("hd").send("#2555");
  other.expect_call("INVITE sip:555@127.0.0.3:5060;transport=udp")
      .refuse(302, {{"Contact: <sip:666@127.0.0.2>"}});
  sip_leg call = server.expect_call();
  EXPECT_EQ(call.invite.header_uri("From"), "sip:1003@127.0.0.3:5060");
  call.answer();
  phone.expect_among({"CONNECTED", "LINE2 USED 666"});
  hang_up(phone, call);
}

TEST_F(dialling, without_a_server_the_number_is_an_address) {
  hosts += "127.0.0.2 desk.lan.example.com\n";
  ASSERT_TRUE(try_start({"--p2p", "--mul-num"}));
  advance(1s);
  EXPECT_EQ(invite_for("127.0.0.2").uri(), "sip:127.0.0.2@127.0.0.1:5060;transport=udp");
  for (const char* text : {"127*0*0*2", "desk.lan.example.com", "bob@127.0.0.2"}) invite_for(text);

  sip_leg call = call_out(phone, "127*0*0*2");
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(dialling, peer_to_peer_beside_a_server_leaves_it_the_numbers) {
  rig_peer& other = add_peer("127.0.0.3");
  start_registered({"--p2p"});
  invite_for("127*0*0*3", other);
  for (const char* text : {"555", "*21*5*"}) invite_for(text, server);
}

TEST_F(dialling, no_call_is_placed_without_registration_or_gateway) {
  start();
  phone.send("hd").take();
  phone.send("555").expect({"ss", "display NOT REGISTERED", "bz"});
  phone.send("hu");

  finish_registration();
  phone.gateway.stop();
  expect_no_call("555", "LINE ERROR");
}

}  // namespace
}  // namespace fxsipd
