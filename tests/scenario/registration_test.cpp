// Registration as the registrar sees it: when each REGISTER goes out again, and what odd answers,
// a STUN server and the Date header do to that.
#include "net/stun.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using registration = scenario;

// When the next REGISTER leaves after a 200 with these headers. A wait that is not positive
// would otherwise repeat the REGISTER at once, for ever. The 200 lists our Contact as we sent it,
// "expires" and all, unless the case removes it.
struct refresh_case {
  const char* name;
  texts options;
  texts granted;
  int next_ms;  // 0: none within a day.
};
using refresh = scenario_with<refresh_case>;

TEST_P(refresh, follows_the_grant_and_never_runs_away) {
  const refresh_case& c = GetParam();
  start(c.options);
  sip_text request = server.expect("REGISTER");
  for (int round = 0; round < 2; ++round) {
    const sip_text granted = server.reply(request, 200, {c.granted});
    if (c.next_ms == 0) {
      advance(24h);
      server.expect_nothing();
      return;
    }
    request = server.await("REGISTER", 24h);
    EXPECT_EQ(request.ms_after(granted), c.next_ms);
  }
  server.serve_registrations();
}

// The Contact's "expires" is the header parameter; the one inside the angle brackets is the URI's.
constexpr const char* OWN_CONTACT = "Contact: <sip:1001@127.0.0.1:5060;expires=1>;expires=40";
// The account bound somewhere else too, which the registrar lists first.
const texts TWO_CONTACTS = {"Expires:", "Contact: <sip:1001@127.0.0.9:5062>;expires=3600",
                            OWN_CONTACT};
// Devices that share an account mostly listen on the same port. Ours is the binding with our
// Contact's URI (RFC 3261 section 10.2.4), compared part by part: another user, host or transport
// at our address and port is someone else's.
const texts ON_OUR_PORT = {"Expires:", "Contact: <sip:1001@127.0.0.9:5060>;expires=3600",
                           "Contact: <sip:1002@127.0.0.1:5060>;expires=3000",
                           "Contact: <sip:1001@127.0.0.1:5060;transport=tcp>;expires=2000",
                           "Contact: <SIP:1001@127.0.0.1:5060;ob>;expires=40"};

INSTANTIATE_TEST_SUITE_P(
    expiries, refresh,
    testing::Values(refresh_case{"granted_zero", {}, {"Expires: 0", "Contact:"}, 10'000},
                    refresh_case{"granted_zero_with_rereg_inval",
                                 {"--rereg-inval", "3"},
                                 {"Expires: 0", "Contact:"},
                                 3'000},
                    refresh_case{"negative_keeps_the_asked_one", {}, {"Expires: -5"}, 150'000},
                    refresh_case{"huge", {}, {"Expires: 99999999999", "Contact:"}, 0},
                    refresh_case{"in_the_contact", {}, {"Expires:", OWN_CONTACT}, 20'000},
                    refresh_case{"in_ours_of_two_contacts", {}, TWO_CONTACTS, 20'000},
                    refresh_case{"in_ours_among_others_on_our_port", {}, ON_OUR_PORT, 20'000},
                    refresh_case{
                        "in_ours_before_the_header", {}, {"Expires: 3600", OWN_CONTACT}, 20'000},
                    refresh_case{"configured_negative", {"-e", "-5"}, {"Expires: 0"}, 10'000},
                    refresh_case{"exp_mode_takes_the_smaller_and_refreshes_early",
                                 {"--exp-mode", "1"},
                                 {"Expires: 600"},
                                 90'000}),
    case_name);

// A 423 that asks for no more than was offered is a refusal like any other.
TEST_F(registration, interval_too_brief_raises_the_expiry_once) {
  start();
  server.reply(server.expect("REGISTER"), 423, {{"Min-Expires: 600"}});
  sip_text request = server.expect("REGISTER");
  EXPECT_EQ(request.header("Expires"), "600");

  for (const char* minimum : {"Min-Expires: 600", "Min-Expires: 20", "Min-Expires:"}) {
    SCOPED_TRACE(minimum);
    const sip_text refused = server.reply(request, 423, {{minimum}});
    request = server.await("REGISTER", 1min);
    server.expect_nothing();
    EXPECT_EQ(request.ms_after(refused), 10'000);
    EXPECT_EQ(request.header("Expires"), "600");
  }
  server.serve_registrations();
}

TEST_F(registration, date_of_the_grant_sets_the_clock_only_when_it_parses_and_is_asked) {
  const std::pair<const char*, wall_time> dates[] = {
      {"Date: Sat, 13 Nov 2010 23:29:00 GMT", 1'289'690'940},
      {"Date: Sat, 13 Nov 2010 noon", 1'289'690'940},  // The day alone has parsed.
      {"Date: yesterday", 1'289'690'940},
      {"Date: Sat, 13 Nov", 1'289'690'940},
  };
  start({"--update-systime"});
  sip_text request = server.expect("REGISTER");
  for (const auto& [date, expected] : dates) {
    SCOPED_TRACE(date);
    server.reply(request, 200, {{date, "Expires: 60", "Contact:"}});
    EXPECT_NEAR(static_cast<double>(clock.wall()), static_cast<double>(expected), 120.0);
    request = server.await("REGISTER");
  }
  server.serve_registrations();
}

TEST_F(registration, date_leaves_the_clock_alone_without_the_option) {
  start();
  const wall_time before = clock.wall();
  server.reply(server.expect("REGISTER"), 200, {{"Date: Sat, 13 Nov 2010 23:29:00 GMT"}});
  EXPECT_GE(clock.wall(), before);
  server.serve_registrations();
}

TEST_F(registration, binding_response_without_an_address_is_ignored) {
  rig_peer& stun = add_peer("127.0.0.4:3478");
  std::optional<stun_address> mapped;
  int asked = 0;
  stun.auto_answer = [&](const sip_text& request) {
    ++asked;
    stun_msg message;
    stunParseMessage(request.text, message);
    stun.post(stunEncodeMessage({.header = {.type = STUN_BINDING_RESPONSE, .id = message.header.id},
                                 .mappedAddress = mapped}));
    return true;
  };
  start({"-x", stun.host});
  for (const std::optional<stun_address> useless :
       {std::optional<stun_address>{}, std::optional(stun_address{0, 0xC0000209}),
        std::optional(stun_address{5062, 0})}) {
    mapped = useless;
    const int before = asked;
    ASSERT_TRUE(advance_until([&] { return asked > before; }, 1min));
    server.expect_nothing();
  }
  mapped = stun_address{5062, 0xC0000209};  // 192.0.2.9
  const int before = asked;
  ASSERT_TRUE(advance_until([&] { return asked > before; }, 1min));
  EXPECT_EQ(server.expect("REGISTER").header_uri("Contact"), "sip:1001@192.0.2.9:5062");
  server.serve_registrations();
  stun.auto_answer = nullptr;  // It refers to this function's own variables.
}

TEST_F(registration, goes_through_the_outbound_proxy) {
  rig_peer& proxy = add_peer("127.0.0.3:5070");
  start({"--obdproxy", proxy.address});
  const sip_text request = proxy.expect("REGISTER sip:127.0.0.2");
  EXPECT_EQ(request.header_uri("To"), "sip:1001@127.0.0.2");
  proxy.reply(request, 200, {{"Expires: 60"}});
  phone.expect_among({"SVRD0"});
  proxy.serve_registrations();
}

// Silence on the socket is broken toward every server, unless the option forbids it.
TEST_F(registration, keep_alives_fill_the_silence) {
  start_registered();
  server.other_datagrams.clear();
  advance(10s);
  ASSERT_FALSE(server.other_datagrams.empty());
  EXPECT_EQ(server.other_datagrams.front().text, std::string("\r\n\0", 3));
}

TEST_F(registration, noalive_sends_no_keep_alive) {
  start_registered({"--noalive"});
  server.other_datagrams.clear();
  advance(5min);
  EXPECT_TRUE(server.other_datagrams.empty());
}

TEST_F(registration, reg_mode_probes_the_registrar_with_options) {
  start_registered({"--reg-mode", "1"});
  const sip_text first = server.await("OPTIONS", 5min);
  EXPECT_EQ(first.header_uri("To"), "sip:1001@127.0.0.2");
  server.reply(first, 200);
  const sip_text second = server.await("OPTIONS", 5min);
  EXPECT_EQ(second.ms_after(first), 90'000);
  server.reply(second, 200);
}

const texts ONE_ACCOUNT = {"SIP_GROUP_NUM=1", "SIP_REGISTRAR=127.0.0.2", "SIP_CONTACT0_GROUP=0",
                           "SIP_CONTACT0_DIAL_DIGITS=1001"};

TEST_F(registration, configuration_may_come_from_the_environment) {
  set_environment(ONE_ACCOUNT);
  ASSERT_TRUE(try_start({"--envcfg"}));
  EXPECT_EQ(server.expect("REGISTER sip:127.0.0.2").header_uri("To"), "sip:1001@127.0.0.2");
  server.serve_registrations();
}

// With a backup the second account of the group registers while the first registrar is silent,
// and unregisters once that one answers again.
TEST_F(registration, backup_server_stands_in_for_a_silent_one) {
  rig_peer& backup = add_peer("127.0.0.3");
  set_store(ONE_ACCOUNT);
  set_store(
      {"SIP_CONTACT1_GROUP=0", "SIP_CONTACT1_DIAL_DIGITS=1001", "SIP_CONTACT1_SERVER=127.0.0.3"});
  ASSERT_TRUE(try_start({"--syscfg", "--backup_svr"}));
  server.expect("REGISTER");
  backup.reply(backup.await("REGISTER", 1min), 200);
  phone.expect_among({"SVRD..."});
  server.take();

  server.reply(server.await("REGISTER", 1min), 200);
  const sip_text leaving = backup.await("REGISTER", 1min);
  EXPECT_EQ(leaving.header("Expires"), "0");
  backup.reply(leaving, 200);
  server.serve_registrations();
  backup.serve_registrations();
}

// Either way the REGISTER is tried again when its transaction is over, as after any refusal.
struct conflict_case {
  const char* name;
  texts options;
  texts shown;
  int next_ms;
};
using conflict = scenario_with<conflict_case>;

TEST_P(conflict, logs_out_unless_told_to_ignore_it) {
  start(GetParam().options);
  phone.take();
  const sip_text refused = server.reply(server.expect("REGISTER"), 409);
  phone.expect(GetParam().shown);
  const sip_text next = server.await("REGISTER", 1h);
  EXPECT_EQ(next.ms_after(refused), GetParam().next_ms);
  server.serve_registrations();
}

INSTANTIATE_TEST_SUITE_P(options, conflict,
                         testing::Values(conflict_case{"usual", {}, {"LOGOUT"}, 10'000},
                                         conflict_case{
                                             "ignored", {"--reg_409_ignore"}, {}, 10'000}),
                         case_name);

// The registrar takes the REGISTER, and the proxy every call.
// A registrar that refuses to let the account go has been told: the lines are logged out, and the
// request is not sent again.
TEST_F(registration, refused_unregistration_is_not_repeated) {
  start_registered();
  server.auto_answer = nullptr;
  phone.send(":logout");
  server.reply(server.expect("REGISTER"), 403);
  advance(32s);
  phone.expect({"LOGOUT"});
  advance(1h);
  EXPECT_TRUE(server.take("REGISTER").empty());
}

// Each number of an account has its binding, and the account is logged out once the last has gone.
TEST_F(registration, account_of_two_numbers_logs_out_after_the_last) {
  start_registered({"--mul-num", "--u2", "1002"});
  server.auto_answer = nullptr;
  phone.send(":logout");
  const sip_text first = server.expect("REGISTER");
  const sip_text second = server.expect("REGISTER");
  EXPECT_EQ(first.header("Expires") + second.header("Expires"), "00");
  server.reply(first, 200);
  phone.expect_nothing();
  server.reply(second, 200);
  phone.expect({"logout"});
  advance(1h);
  EXPECT_TRUE(server.take("REGISTER").empty());
}

TEST_F(registration, proxy_beside_the_registrar_takes_the_calls) {
  rig_peer& proxy = add_peer("127.0.0.3:5070");
  start({"--proxy", proxy.address});
  EXPECT_EQ(server.expect("REGISTER").uri(), "sip:127.0.0.2");
  finish_registration();
  phone.send("hd").send("555").take();
  sip_leg call = proxy.expect_call("INVITE sip:555@127.0.0.3:5070;transport=udp");
  call.answer();
  phone.take();
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
