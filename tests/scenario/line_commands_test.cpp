// How the texts of the line process are matched to commands, and what is left to be dialled.
#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using namespace std::string_literals;
using line_commands = scenario;

// Commands are matched by how they begin, so each is tried bare, with a line end, with a letter
// and with digits: "hd555" is still "hd" and does not dial 555. They go out at dial tone, where a
// text that failed to match would start a call.
TEST_F(line_commands, no_command_is_dialled_whatever_follows_it) {
  start_registered();
  phone.send("hd").take();
  for (const std::string command :
       {"hd", "hf", "ssack", ":hold", ":transfer", ":conf", ":logout", ":login", ":btransfer",
        ":retrieve", "ced", "DISPATCH", "MSG", "NTF", "DND", "RPID", "HW", "mdebug", "PNUM"}) {
    for (const char* rest : {"", "\n", "x", "555"}) phone.send(command + rest).expect_nothing();
  }
  // The s suffix keeps the zero byte: without it "\0" would be an empty C string. A text that
  // begins with that byte counts as empty, even with 555 behind it.
  phone.send("").send("\0"s).send("\0"s + "555").expect_nothing();
  EXPECT_EQ(phone.state(), LS_DIAL);
  // "hung up" works as "hu", as only its first two letters are matched.
  phone.send("hung up").expect({"ss", "idle", "SCRI", "LED:OFF"});
}

// A command must match from the first letter, in the same case and in full. What is left is cut at
// a zero byte and at the last '#', so "1#2#34" gives "1#2", while a lone "#" stays because nothing
// else would remain. A line end becomes a blank.
TEST_F(line_commands, any_other_text_is_dialled) {
  start_registered();
  const std::pair<std::string, std::string> cases[] = {
      {"h", "h"},
      {"HD", "HD"},
      {"ssac", "ssac"},
      {"ahd", "ahd"},
      {"555\0rest"s, "555"},
      {"12#", "12"},
      {"1#2#34", "1#2"},
      {"#", "#"},
      {"12\n34", "12 34"},
      {"12\n", "12 "},
  };
  for (const auto& [typed, dialled] : cases) {
    phone.send("hd").send(typed).expect_among({"display CONNECTING " + dialled});
    server.expect_call().refuse(486);
    phone.send("hu").take();
  }
}

TEST_F(line_commands, pkey_dials_the_pound_key_too) {
  start_registered({"--pkey", "--vrb"});
  phone.send("hd").take();
  // The '#' stays in the displayed number but is escaped as %23 in the URI, where a bare '#' is
  // not allowed.
  phone.send("12#").expect({"T_OB_DTMF 0", "ss", "display CONNECTING 12#", "wt"});
  server.expect_call("INVITE sip:12%23@127.0.0.2:5060;transport=udp").refuse(486);
  phone.send("hu");
}

// Only the first digit counts, so "hf43" names slot 4. A missing digit or one outside 1 to 4 gives
// 0, and "hf" right after "hf1" shows that the earlier slot is not kept.
TEST_F(line_commands, flash_and_retrieve_name_a_slot_from_1_to_4) {
  start_registered();
  const std::pair<const char*, int> cases[] = {
      {"hf1", 1},        {"hf", 0},        {"hf43", 4},       {"hf5", 0},
      {":retrieve2", 2}, {":retrieve", 0}, {":retrieve4", 4}, {":retrieve0", 0},
  };
  for (const auto& [command, slot] : cases) {
    EXPECT_EQ(phone.send(command).daemon_line().i_slot, slot) << command;
  }
}

TEST_F(line_commands, fax_tone_and_dispatch_need_their_options) {
  start_registered({"--newui"});  // Which reports every event that is accepted.
  sip_leg call = call_out(phone);
  phone.send("ced").send("DISPATCH 3").expect_nothing();
  call.expect_nothing();
  hang_up(phone, call);
}

// The blank before the number is required, a line end after it is not minded, and -3 is not read
// as 3.
TEST_F(line_commands, dispatch_takes_a_number_from_1_to_5) {
  start_registered({"--dispatch"});
  sip_leg call = call_out(phone);
  for (const char* command : {"DISPATCH", "DISPATCH3", "DISPATCH 0", "DISPATCH 6", "DISPATCH -3"}) {
    phone.send(command).expect_nothing();
  }
  phone.send("DISPATCH 3\n").expect({"callstate 555,,0", "SCRI", "LED:OFF"});
  hang_up(phone, call);
}

// The last character is dropped whatever it is: "Ann\n" gives Ann and "7777;" gives 7777.
TEST_F(line_commands, name_and_number_serve_one_call_without_their_last_character) {
  start_registered();
  const auto invite_after = [&](const texts& commands) {
    for (const std::string& command : commands) phone.send(command);
    sip_leg call = dial(phone);
    call.refuse(486);
    phone.send("hu");
    return call.invite;
  };

  const sip_text named = invite_after({"RPID Ann\n", "PNUM 7777;"});
  EXPECT_TRUE(named.header("Remote-Party-ID").starts_with("\"Ann\"<")) << named.text;
  EXPECT_TRUE(named.header_uri("From").starts_with("sip:7777@")) << named.text;

  // The first round follows a call that used both values, so it shows that they are gone after one
  // call. In the second, a bare RPID and PNUM take them back; in the third, hanging up leaves no
  // name behind.
  for (const texts& commands : {texts{}, texts{"RPID Ann\n", "PNUM 7777;", "RPID", "PNUM"},
                                texts{"hd", "RPID Ann\n", "hu"}}) {
    const sip_text plain = invite_after(commands);
    EXPECT_EQ(plain.header("Remote-Party-ID"), "");
    EXPECT_TRUE(plain.header_uri("From").starts_with("sip:1001@")) << plain.text;
  }

  // Line ends inside a value must not reach the INVITE, or the rest of the value would become a
  // header of its own.
  const sip_text forged = invite_after({"RPID a\r\nSubject: x\n", "PNUM 7\r\nSubject: x\n"});
  EXPECT_EQ(forged.headers("Subject"), texts{}) << forged.text;
}

// The first line holds the number and everything after it is the body, with its final line end and
// the CR LF unchanged.
TEST_F(line_commands, only_a_message_keeps_its_line_ends) {
  start_registered();
  phone.send("MSG 555\nfirst\r\nsecond\n");
  const sip_text message = server.expect("MESSAGE");
  EXPECT_EQ(message.body(), "first\r\nsecond\n");
  server.reply(message, 200);
}

}  // namespace
}  // namespace fxsipd
