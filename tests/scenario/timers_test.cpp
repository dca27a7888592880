// When the daemon acts of its own accord: the times it keeps between tries, and what a timer that
// comes round again leaves alone.
#include <algorithm>

#include "app/app.h"
#include "net/stun.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using timers = scenario;

// A wrong password must not hammer the registrar: the first challenge is answered at once, the
// next four after 4 s each, and every later one after the re-registration interval.
TEST_F(timers, challenged_registrations_back_off) {
  start({"--rereg-inval", "30"});
  sip_text request = server.expect("REGISTER");
  std::vector<int> waits;
  for (int challenges = 0; challenges < 7; ++challenges) {
    const sip_text challenge = server.challenge(request);
    request = server.await("REGISTER", 1min);
    waits.push_back(request.ms_after(challenge));
  }
  EXPECT_EQ(waits, (std::vector{0, 4000, 4000, 4000, 4000, 30'000, 30'000}));
  server.reply(request, 200);
  server.serve_registrations();
}

// The first Binding Response starts the lines and their registration. Those that come every 30 s
// after it only keep the public address: the gateway connection and the media of a call stay as
// they are, and the account registers again only when its refresh is due.
TEST_F(timers, later_binding_responses_leave_the_lines_alone) {
  rig_peer& stun = add_peer("127.0.0.4:3478");
  stun.auto_answer = [&stun](const sip_text& request) {
    stun_msg message;
    stunParseMessage(request.text, message);
    stun.post(stunEncodeMessage({.header = {.type = STUN_BINDING_RESPONSE, .id = message.header.id},
                                 .mappedAddress = stun_address{5060, INADDR_LOOPBACK}}));
    return false;  // The request is kept, to count.
  };
  start({"-x", stun.host});
  advance(3s);
  finish_registration();
  sip_leg call = call_in(phone);
  const texts media = phone.media();
  const mgsim_state gateway = phone.gateway.state();
  const int registered = server.registrations;
  stun.other_datagrams.clear();

  advance(100s);
  EXPECT_EQ(stun.other_datagrams.size(), 3U);
  EXPECT_EQ(server.registrations, registered);
  phone.expect_nothing();
  phone.expect_media(media);
  EXPECT_EQ(phone.gateway.state().sessions_opened, gateway.sessions_opened);
  EXPECT_EQ(phone.gateway.state().control_connections, gateway.control_connections);
  hang_up(phone, call);
}

// The forward on no answer belongs to the call that rang: once that one is answered, a call that
// rings the line at dial tone, which is never forwarded, is not sent away when the first one's
// time comes.
TEST_F(timers, answered_call_takes_its_forward_along) {
  set_store({"UNANSWER_FW_EXP=10"});
  start_registered({"--user-type", "2", "-t", "3", "-f", "777", "-e", "3600"});
  sip_leg answered = call_in(phone);
  hang_up(phone, answered);
  phone.send("hd").take();
  sip_leg next = ring();
  advance(20s);
  next.expect_nothing();
  phone.send("hu");
  next.ack(next.expect("486"));
}

// Transactions that end together are all freed in the pass after: an idle loop may not come round
// again for seconds, and a burst of requests would otherwise stay in memory one pass each.
TEST_F(timers, transactions_that_end_together_are_freed_at_once) {
  start_registered();
  for (int i = 0; i < 3; ++i) {
    sip_leg request = server.open();
    request.request("OPTIONS");
    request.expect("200 OPTIONS");
  }
  const fxsipd::phone& agent = daemon().phone;
  const sip_transaction_list& served = sip_stack_transactions(agent.sip_stack, NIST);
  const auto ended = [](const auto& served_one) { return served_one->state == NIST_TERMINATED; };
  ASSERT_TRUE(advance_until([&] { return std::ranges::all_of(served, ended); }, 1min));
  settle();
  EXPECT_TRUE(served.empty());
  EXPECT_TRUE(agent.trans_to_free.empty());
}

}  // namespace
}  // namespace fxsipd
