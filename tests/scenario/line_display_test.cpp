// What the telephone is told about a call: who it is with, which account or number it uses, whether
// another one waits, and its record.
#include "support/scenario.h"

namespace fxsipd {
namespace {

using line_display = scenario;

// P-Asserted-Identity goes before Remote-Party-ID, whatever their order in the message, and both
// go before From. Remote-Party-ID gives its quoted text as the number, hence 888 and not 999, and
// the name still comes from From. An asserted identity without a name also leaves Bob in place.
// Names are cut to 255 characters, and control characters become blanks after unescaping, so
// "5%0Aname%3Ax" reads "5 name:x" and cannot break a line of the report.
TEST_F(line_display, names_the_caller_as_the_network_asserts_it) {
  start_registered();
  const std::string asserted = "P-Asserted-Identity: \"Carol\" <sip:777@example.com>";
  const std::string remote_party = "Remote-Party-ID: \"888\" <sip:999@example.com>";
  const auto from = [](const std::string& name) {
    return "From: " + name + "<sip:555@127.0.0.2>;tag=1";
  };
  const std::string longest(255, 'n');
  const struct {
    texts headers;
    std::string user, name;
  } cases[] = {
      {{from("\"Bob Smith\" ")}, "555", "Bob Smith"},
      {{from("Bob Smith ")}, "555", "Bob Smith"},
      {{from("")}, "555", ""},
      {{from(longest + "more ")}, "555", longest},
      {{"From: <sip:127.0.0.2>;tag=1"}, "", ""},
      {{remote_party}, "888", "Bob"},
      {{remote_party, asserted}, "777", "Carol"},
      {{"P-Asserted-Identity: <sip:777@example.com>"}, "777", "Bob"},
      {{"From: \"a\tb\" <sip:5%0Aname%3Ax@127.0.0.2>;tag=1"}, "5 name:x", "a b"},
  };
  for (const auto& [headers, user, name] : cases) {
    sip_leg call = server.call("1001", "555", {headers});
    phone.expect_among({"ci(" + user + "," + name + ")"});
    // Hanging up while it rings refuses the call with 486. It was never answered, so its record
    // has 0 for both start and duration.
    phone.send("hu").expect_among({"CDR I " + user + " \"" + name + "\" 0 0"});
    call.ack(call.expect_each({"100", "180", "486"}));
  }
}

// A registrar's Date may put the clock back during a call: the call has then lasted no time, and
// never less.
TEST_F(line_display, duration_is_never_below_zero) {
  start_registered({"--update-systime"});
  // The next REGISTER has to be answered by hand, to carry the Date that moves the clock.
  server.auto_answer = nullptr;
  sip_leg call = call_out(phone);
  const wall_time answered = clock.wall();
  server.reply(server.await("REGISTER"), 200, {{"Date: Sat, 13 Nov 2010 23:29:00 GMT"}});
  // Without a clock that really went back, a duration of zero would prove nothing.
  ASSERT_LT(clock.wall(), answered);
  phone.send("hu").expect_among({"CDR O 555 \"\" " + std::to_string(answered) + " 0"});
  call.accept("BYE");
  server.serve_registrations();
}

// The call in progress stays in callstate while the second caller appears only as pending. When
// that caller gives up, it gets a record with zero times and the pending mark goes away.
TEST_F(line_display, shows_a_waiting_call_until_it_gives_up) {
  start_registered();
  sip_leg talking = call_in(phone);
  sip_leg waiting = server.call("1001", "666");
  phone.expect({"T_OB_DTMF 0", "callstate 555,Bob,0", "SCRI 666 pending", "LED:ON"});
  waiting.expect_each({"100", "180"});
  waiting.cancel();
  phone.expect({"CDR I 666 \"Bob\" 0 0", "callstate 555,Bob,0", "SCRI", "LED:OFF"});
  // A cancelled call has two answers: 487 ends the INVITE and needs an ACK, and 200 answers the
  // CANCEL itself.
  waiting.ack(server.take("487").at(0));
  waiting.expect("200 CANCEL");
  hang_up(phone, talking);
}

TEST_F(line_display, ccp_detail_goes_out_once_with_the_next_state) {
  start_registered({"--newui"});
  sip_leg call = server.call();
  phone.expect(
      {"T_OB_DTMF 0", "STATE CCP/1.0\nphone-state: RINGING\nnunmber: 555\nname: Bob\n\n\n"});
  phone.send("hd").expect(
      {"STATE CCP/1.0\nphone-state: CONNECTED\nnumber: 555\nname: Bob\n"
       "duration: 0\npending: \n\n\n"});
  call.ack(call.expect_each({"100", "180", "200"}));

  // The number, name and duration went out with the first CONNECTED, so a digit repeats the bare
  // state only.
  phone.send("5").expect({"STATE CCP/1.0\nphone-state: CONNECTED\n\n\n"});
  phone.send(":conf").send("DND").expect_nothing();  // One is refused, the other has no row.

  advance(12s);
  // The record goes out before the IDLE state, and its duration is the 12 seconds that passed
  // since the answer.
  phone.send("hu").expect(
      {"INFO CCP/1.0\ninfo-type: CDR\ndirection: IN\nnumber: 555\nname: Bob\n"
       "start: 1700000001\nduration: 12\n\n",
       "STATE CCP/1.0\nphone-state: IDLE\npending: \n\n\n"});
  call.accept("BYE");
}

// A report holds at most 511 characters. The text before the number takes 43 of them, so 468 of
// the 600 digits are left and the closing line ends are lost.
TEST_F(line_display, ccp_report_of_a_long_number_is_cut) {
  start_registered({"--newui"});
  const std::string number(600, '5');
  phone.send("hd").take();
  phone.send(number).expect_among(
      {("STATE CCP/1.0\nphone-state: DIALING\nnumber: " + number).substr(0, 511)});
  server.expect_call().refuse(486);
  phone.send("hu");
}

// 1001 is "LINE1" and 1002 is "LINE2", be they two accounts or two numbers of one.
struct two_numbers {
  const char* name;
  const char* option;
  texts accounts;
};

// Each test runs once with two accounts and once with two numbers of one account, and expects the
// same reports from both.
class line_numbers : public scenario_with<two_numbers> {
 protected:
  void start_both(texts options = {}) {
    set_store({"SIP_GROUP_NUM=1", "SIP_REGISTRAR=127.0.0.2"});
    set_store(GetParam().accounts);
    options.insert(options.end(), {"--syscfg", GetParam().option});
    ASSERT_TRUE(try_start(options));
    finish_registration();
  }
};

// The prefix picks the line and is not dialled: "#2555" calls 555 as 1002 and is reported as
// LINE2. Without a prefix the first line is used, and the record still names it, as "#1555".
TEST_P(line_numbers, outgoing_call_reports_the_one_that_its_prefix_chose) {
  start_both();
  for (const std::string prefix : {"#2", "#1", ""}) {
    const std::string id = prefix == "#2" ? "2" : "1";
    sip_leg call = dial(phone, prefix + "555");
    EXPECT_TRUE(call.invite.header_uri("From").starts_with("sip:100" + id + "@"));
    call.answer();
    phone.expect({"ss", "callstate 555,,0", "SCRI", "LED:OFF", "LINEX NOPEND", "CONNECTED",
                  "LINE" + id + " USED 555"});
    phone.send("hu").expect(
        {"idle", "SCRI", "LED:OFF", "LINEX NOPEND", "CDR O #" + id + "555 \"\" 1700000001 0"});
    call.accept("BYE");
  }
}

TEST_P(line_numbers, refused_call_is_recorded_against_it) {
  start_both();
  dial(phone, "#2555").refuse(486);
  phone.expect({"display LINE BUSY", "bz", "CDR O #2555 \"\" 0 0"});
  phone.send("hu");
}

// The called number is shown as a prefix to the caller's: 555 calling 1002 appears as "#2555" in
// the caller display and in the record, but as plain 555 in the LINE2 report.
TEST_P(line_numbers, incoming_call_reports_the_one_that_was_called) {
  start_both();
  sip_leg call = server.call("1002", "555");
  phone.expect({"T_OB_DTMF 0", "ci(#2555,Bob)", "rg1"});
  phone.send("hd").expect_among({"LINEX NOPEND", "LINE2 USED 555"});
  call.ack(call.expect_each({"100", "180", "200"}));
  advance(5s);
  phone.send("hu").expect_among({"CDR I #2555 \"Bob\" 1700000001 5"});
  call.accept("BYE");
}

// Each report lists the whole queue anew after "LINEX NOPEND", so a call that has ended is simply
// absent from the next one.
TEST_P(line_numbers, queue_is_listed_by_them_with_pending_lbc) {
  start_both({"--pending-lbc"});
  sip_leg held = call_in(phone);
  phone.send("hf").expect({"LED:ON", "dial", "dl", "LINEX NOPEND", "LINE1 PENDING 555"});
  held.accept("INVITE");

  sip_leg waiting = server.call("1002", "666");
  phone.expect({"T_OB_DTMF 0", "LINEX NOPEND", "LINE1 PENDING 555", "LINE2 INCOMING 666"});
  waiting.expect_each({"100", "180"});

  held.request("BYE");
  held.expect("200 BYE");
  phone.expect({"LINEX NOPEND", "LINE2 INCOMING 666"});
  // The waiting call can still be taken as 2 after the held call before it has gone.
  phone.send("hf2").expect_among({"LINEX NOPEND", "LINE2 USED 666"});
  waiting.ack(waiting.expect("200 INVITE"));
  hang_up(phone, waiting);
}

// The line number is not the contact number: with "--mul-svr", contact 2 is LINE1 and contact 3 is
// LINE2.
INSTANTIATE_TEST_SUITE_P(
    options, line_numbers,
    testing::Values(two_numbers{"accounts",
                                "--mul-svr",
                                {"SIP_CONTACT2_GROUP=0", "SIP_CONTACT2_DIAL_DIGITS=1001",
                                 "SIP_CONTACT3_GROUP=0", "SIP_CONTACT3_DIAL_DIGITS=1002"}},
                    two_numbers{"numbers",
                                "--mul-num",
                                {"SIP_CONTACT0_GROUP=0", "SIP_CONTACT0_DIAL_DIGITS=1001",
                                 "SIP_CONTACT0_DIAL_DIGITS_2=1002"}}),
    case_name);

}  // namespace
}  // namespace fxsipd
