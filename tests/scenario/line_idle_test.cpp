// The line without a call, in the three dialects: with and without service, logged out, broken.
#include <array>

#include "support/ccp_text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

const std::string CCP_LOGIN = "INFO CCP/1.0\ninfo-type: REGISTER\nstate: LOGIN\n\n";
const std::string NOT_LOGIN = "reason: NOT LOGIN\n";

struct dialect {
  const char* name;
  texts options;
  size_t column;  // Of `expect`.
};

// Each test runs once per dialect. The steps are the same, and only the texts expected on the
// telephone's side differ.
class line_idle : public scenario_with<dialect> {
 protected:
  static texts in_dialect(texts options = {}) {
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    return options;
  }

  // Takes one list for each dialect and checks the one that the column selects. An empty list
  // stands for a dialect that tells nothing at that step.
  void expect(const texts& standard, const texts& old, const texts& ccp, place where = {}) {
    phone.expect(std::array{standard, old, ccp}.at(GetParam().column), where);
  }

  void expect_service_on_hook(place where = {}) {
    expect({"SVRD0", "SVRD0"}, {"LOGIN"}, {ccp_state("IDLE"), CCP_LOGIN}, where);
  }

  void expect_no_dial_tone(place where = {}) {
    expect({"idle", "bz"}, {"hu"}, {ccp_state("DIAL-ERROR", NOT_LOGIN)}, where);
  }

  // Only the ccp dialect names the state that follows, so `next` matters to it alone; the old one
  // is silent.
  void expect_hang_up(const std::string& next, place where = {}) {
    expect({"ss", "idle", "SCRI", "LED:OFF"}, {}, {ccp_state(next, "pending: \n")}, where);
  }

  // With no answers the registration runs out, which the two hours leave time for. The REGISTERs
  // left unanswered are then thrown away, so that later checks do not meet them.
  void silence_registrar_until(line_state next) {
    server.auto_answer = nullptr;
    ASSERT_TRUE(advance_until([&] { return phone.state() == next; }, 2h));
    server.take();
  }

  void await_registration() {
    // Counted before the registrar answers again, so that a registration accepted at once is not
    // missed.
    const int before = server.registrations;
    server.serve_registrations();
    ASSERT_TRUE(advance_until([&] { return server.registrations > before; }, 1h));
  }
};

TEST_P(line_idle, has_dial_tone_only_once_it_is_registered) {
  start(in_dialect());
  phone.take();
  phone.send("hd");
  expect_no_dial_tone();
  phone.send("555");
  // Digits without service place no call, and only the standard dialect says why.
  expect({"ss", "display NOT REGISTERED", "bz"}, {}, {});
  phone.send("hu");
  expect_hang_up("IDLE-ERROR");

  server.serve_registrations();
  expect_service_on_hook();
  phone.send("hd");
  expect({"dial", "dl"}, {"dl"}, {ccp_state("DIAL")});
  phone.send("hu");
  expect_hang_up("IDLE");

  await_registration();  // A refresh changes no state, and is reported all the same.
  expect_service_on_hook();
}

TEST_P(line_idle, loses_and_regains_service_on_hook) {
  start_registered(in_dialect());
  silence_registrar_until(LS_IDLE_ERROR);
  expect({"RSIP"}, {"FAIL"}, {ccp_state("IDLE-ERROR")});
  await_registration();
  expect_service_on_hook();
}

// Off hook, the loss turns the dial tone into the busy tone, and the return of service brings it
// back without hanging up. The number dialled afterwards shows that the line really works again.
TEST_P(line_idle, loses_and_regains_service_at_dial_tone) {
  start_registered(in_dialect());
  phone.send("hd").take();
  silence_registrar_until(LS_DIAL_ERROR);
  expect({"RSIP", "idle", "bz"}, {"FAIL"}, {ccp_state("DIAL-ERROR", NOT_LOGIN)});
  await_registration();
  expect({"SVRD", "dial", "dl", "SVRD0"}, {"LOGIN"}, {ccp_state("DIAL"), CCP_LOGIN});

  phone.send("555");
  expect({"T_OB_DTMF 0", "ss", "display CONNECTING 555"}, {"T_OB_DTMF 0"},
         {"T_OB_DTMF 0", ccp_state("DIALING", "number: 555\n")});
  server.expect_call().refuse(486);
  phone.send("hu");
}

TEST_P(line_idle, is_deaf_between_logout_and_login) {
  start_registered(in_dialect());
  server.auto_answer = nullptr;
  // A login without a logout before it does nothing.
  phone.send(":login").expect_nothing();

  phone.send(":logout");
  expect({}, {}, {ccp_state("LOGOUT")});
  const sip_text farewell = server.expect("REGISTER");
  // In SIP an Expires of 0 removes the registration.
  EXPECT_EQ(farewell.header("Expires"), "0");
  server.reply(farewell, 200);
  expect({"logout"}, {}, {CCP_LOGIN});

  phone.send("hd").send("555").send("hu").send(":logout");
  // Two hours would bring a refresh if the line still registered; neither side may hear anything.
  advance(2h);
  phone.expect_nothing();
  server.expect_nothing();

  phone.send(":login");
  // The line comes back without service, and has it only after the next registration is accepted.
  expect({"login"}, {"login"}, {"login", ccp_state("IDLE-ERROR")});
  await_registration();
  expect_service_on_hook();
}

// "HWF" and "HWFAIL" both report the failure. Calls are then refused with 486 without ringing, and
// going off hook gives no dial tone, although the line is still registered.
TEST_P(line_idle, has_no_service_while_its_hardware_has_failed) {
  start_registered(in_dialect({"--nowait"}));
  phone.send("HWF");
  expect({}, {}, {ccp_state("UNKNOWN")});
  sip_leg call = server.call();
  call.ack(call.expect("486"));
  phone.expect_nothing();

  phone.send("HWOK");
  expect({}, {}, {ccp_state("IDLE")});
  phone.send("HWFAIL").take();
  phone.send("hd");
  expect_no_dial_tone();
  phone.send("hu");
}

TEST_P(line_idle, tells_why_the_registrar_refuses) {
  start(in_dialect({"--login-logout"}));
  phone.take();
  // Three refusals in a row lead to a single report.
  for (int i = 0; i < 3; ++i) server.reply(server.await("REGISTER"), 403);
  expect({"ERRID"}, {}, {ccp_state("IDLE-ERROR")});

  // Here the refusal follows an answer to a challenge, which the standard dialect tells apart as
  // REAUTH; the ccp dialect shows the same state for both.
  for (int i = 0; i < 3; ++i) {
    server.challenge(server.await("REGISTER"));
    server.reply(server.await("REGISTER"), 403);
  }
  expect({"REAUTH"}, {}, {ccp_state("IDLE-ERROR")});
}

TEST_P(line_idle, tells_that_a_challenge_needs_a_login) {
  start(in_dialect({"--login-logout", "-l", ""}));
  phone.take();
  // One challenge is enough for this report, unlike the refusals, which are given three times.
  server.challenge(server.expect("REGISTER"));
  expect({"AUTH"}, {}, {ccp_state("IDLE-ERROR")});
}

TEST_P(line_idle, has_dial_tone_without_a_registrar_peer_to_peer) {
  ASSERT_TRUE(try_start(in_dialect({"--p2p"})));
  phone.expect_among({"SVRD2"});
  phone.send("hd");
  // The ccp dialect still calls the state DIAL-ERROR where the other two give a dial tone.
  expect({"dial", "dl"}, {"dl"}, {ccp_state("DIAL-ERROR")});
}

// The last value of each dialect must match the order of the lists that `expect` takes: standard,
// old, ccp.
INSTANTIATE_TEST_SUITE_P(dialects, line_idle,
                         testing::Values(dialect{"standard", {}, 0}, dialect{"old", {"--oldui"}, 1},
                                         dialect{"ccp", {"--newui"}, 2}),
                         case_name);

}  // namespace
}  // namespace fxsipd
