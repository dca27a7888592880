// Requests outside calls: the subscription to message waiting, its NOTIFY, OPTIONS and MESSAGE.
#include "core/text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using subscription = scenario;

TEST_F(subscription, is_made_once_registered_and_refreshed_at_half_its_time) {
  start_registered({"--mwi", "1", "--subscribe-expiry", "120"});
  const sip_text first = server.await("SUBSCRIBE", 1min);
  EXPECT_EQ(first.header("Event"), "message-summary");
  EXPECT_EQ(first.header("Expires"), "120");
  EXPECT_EQ(first.header("Accept"), "application/simple-message-summary");

  const sip_text granted = server.reply(first, 200, {{"Expires: 100"}});
  const sip_text refresh = server.await("SUBSCRIBE", 1h);
  EXPECT_EQ(refresh.ms_after(granted), 50'000);
  EXPECT_EQ(refresh.header("Expires"), "100");
  EXPECT_EQ(refresh.to_tag(), granted.to_tag());
  EXPECT_EQ(refresh.from_tag(), first.from_tag());

  // Nothing granted is not a refresh at once.
  const sip_text none = server.reply(refresh, 200, {{"Expires: 0"}});
  EXPECT_EQ(server.await("SUBSCRIBE", 1h).ms_after(none), 10'000);
  server.take();
}

// A server that has yet to learn whether the mailbox may be watched answers 202 (RFC 6665 section
// 4.1.2.1). The subscription stands, and is refreshed in its dialog before it runs out.
TEST_F(subscription, accepted_with_202_stands_and_is_refreshed_before_it_runs_out) {
  start_registered({"--mwi", "1", "--subscribe-expiry", "120"});
  const sip_text accepted = server.reply(server.await("SUBSCRIBE", 1min), 202, {{"Expires: 100"}});
  const sip_text refresh = server.await("SUBSCRIBE", 1h);
  EXPECT_EQ(refresh.ms_after(accepted), 50'000);
  EXPECT_EQ(refresh.header("Expires"), "100");
  EXPECT_EQ(refresh.to_tag(), accepted.to_tag());

  const sip_text again = server.reply(refresh, 202, {{"Expires: 60"}});
  EXPECT_EQ(server.await("SUBSCRIBE", 1h).ms_after(again), 30'000);
  server.take();
}

// Each failure waits 10 s longer than the one before, up to the 30th, and from then on an hour.
TEST_F(subscription, that_fails_backs_off_to_an_hour) {
  start_registered({"--mwi", "1"});
  sip_text request = server.await("SUBSCRIBE", 1min);
  std::vector<int> waits;
  for (int failure = 1; failure <= 32; ++failure) {
    const sip_text refused = server.reply(request, 500);
    request = server.await("SUBSCRIBE", 2h);
    waits.push_back(request.ms_after(refused));
  }
  for (size_t i = 1; i < 29; ++i) EXPECT_EQ(waits[i] - waits[i - 1], 10'000) << i;
  for (size_t i = 29; i < waits.size(); ++i) EXPECT_EQ(waits[i], waits[0] - 10'000 + 3'600'000);
  server.reply(request, 200);
}

// A 481 to a refresh says that the server knows the subscription no more (RFC 6665 section
// 4.1.2.2): the next SUBSCRIBE makes a new one, without the old To tag.
TEST_F(subscription, that_the_server_has_forgotten_is_made_anew) {
  start_registered({"--mwi", "1", "--subscribe-expiry", "120"});
  server.reply(server.await("SUBSCRIBE", 1min), 200, {{"Expires: 100"}});
  const sip_text refresh = server.await("SUBSCRIBE", 1h);
  EXPECT_NE(refresh.to_tag(), "");
  server.reply(refresh, 481);
  const sip_text anew = server.await("SUBSCRIBE", 1h);
  EXPECT_EQ(anew.to_tag(), "");
  server.reply(anew, 200);
}

TEST_F(subscription, ends_for_good_when_the_server_has_no_such_service) {
  start_registered({"--mwi", "1"});
  server.reply(server.await("SUBSCRIBE", 1min), 405);
  advance(3h);
  EXPECT_TRUE(server.take("SUBSCRIBE").empty());
}

// Without a registration the first request of a number is the SUBSCRIBE, which needs a Call-ID.
TEST_F(subscription, of_an_account_that_does_not_register_has_a_call_id) {
  start({"-e", "0", "--mwi", "1"});
  finish_registration();
  const sip_text first = server.await("SUBSCRIBE", 1min);
  EXPECT_FALSE(first.call_id().empty());
  EXPECT_NE(first.call_id().front(), '@');
  server.reply(first, 200);
  EXPECT_EQ(server.await("SUBSCRIBE", 1h).call_id(), first.call_id());
}

struct summary_case {
  const char* name;
  texts options;
  std::string body;
  texts shown;
};
using message_summary = scenario_with<summary_case>;

TEST_P(message_summary, sets_the_indicator) {
  start_registered(GetParam().options);
  sip_leg notify = server.open();
  notify.request("NOTIFY",
                 {{"Event: message-summary", "Content-Type: application/simple-message-summary"},
                  GetParam().body});
  notify.expect("200 NOTIFY");
  phone.expect(GetParam().shown);
  if (!GetParam().options.empty()) server.take("SUBSCRIBE");
}

INSTANTIATE_TEST_SUITE_P(
    bodies, message_summary,
    testing::Values(
        summary_case{
            "count", {"--mwi", "1"}, "Messages-Waiting: yes\r\nVoice-Message: 2/8\r\n", {"MWI2"}},
        summary_case{
            "none_left", {"--mwi", "1"}, "Messages-Waiting: no\r\nVoice-Message: 0/8\r\n", {"MWI"}},
        summary_case{"waiting_without_count", {}, "Messages-Waiting: yes\r\n", {"MWI1"}},
        summary_case{"count_unasked", {}, "Messages-Waiting: yes\r\nVoice-Message: 2/8\r\n", {}},
        summary_case{"count_without_slash", {"--mwi", "1"}, "Voice-Message: 2\r\n", {}}),
    case_name);

TEST_F(subscription, notify_for_nobody_changes_no_indicator) {
  start_registered();
  sip_leg notify = server.open("999");
  notify.request("NOTIFY", {{"Event: message-summary"}, "Messages-Waiting: yes\r\n"});
  notify.expect("200 NOTIFY");
  phone.expect_nothing();
}

using out_of_dialog = scenario;

TEST_F(out_of_dialog, options_is_answered_for_our_numbers_only) {
  start_registered();
  sip_leg ours = server.open();
  ours.request("OPTIONS");
  const sip_text ok = ours.expect("200 OPTIONS");
  EXPECT_FALSE(ok.to_tag().empty());
  EXPECT_EQ(ok.header_uri("Contact"), "sip:1001@127.0.0.1:5060");
  EXPECT_TRUE(contains(ok.header("Allow"), "INVITE"));
  EXPECT_EQ(ok.header("Accept"), "application/sdp");

  sip_leg stranger = server.open("999");
  stranger.request("OPTIONS");
  stranger.expect("404 OPTIONS");
  sip_leg nobody = server.open();
  nobody.request("OPTIONS", {.uri = "sip:127.0.0.1"});
  nobody.expect("400 OPTIONS");
  phone.expect_nothing();
}

// A message keeps its line ends, but its sender cannot add a line of its own.
TEST_F(out_of_dialog, message_reaches_the_line_with_its_sender) {
  start_registered();
  sip_leg message = server.open("1001", "5%0A55");
  // Its line ends stay, but a NUL, which ends a text to the line, becomes a blank.
  message.request("MESSAGE", {{"Content-Type: text/plain"}, std::string("first\r\nsec\0ond", 14)});
  message.expect("200 MESSAGE");
  const texts shown = phone.take();
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_TRUE(shown[0].starts_with("MSG 5 55 ")) << shown[0];
  EXPECT_TRUE(shown[0].ends_with(" first\r\nsec ond")) << shown[0];

  sip_leg stranger = server.open("999");
  stranger.request("MESSAGE", {{"Content-Type: text/plain"}, "hello"});
  stranger.expect("400 MESSAGE");
  phone.expect_nothing();
}

}  // namespace
}  // namespace fxsipd
