// The client against the stand-in gateway, over a local socket and over TCP.
#include "media/mgcli.h"

#include <gtest/gtest.h>

#include <csignal>

#include "media/fixtures.h"
#include "sim/mgsim.h"
#include "sim/process.h"

namespace fxsipd {
namespace {

// Runs each test once over a local socket and once over TCP, and checks that it leaves nothing
// behind. Session handles are locals of the test body, so they are already gone when TearDown
// counts.
class mgcli_over : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    descriptors_before = open_descriptors();
    client = create_mgcli(sim.address());
    ASSERT_TRUE(client);
  }

  void TearDown() override {
    client.reset();
    const mgsim_state left = sim.state();
    EXPECT_EQ(left.sessions.size() + left.control_connections + left.silent_connections, 0U);
    EXPECT_EQ(open_descriptors(), descriptors_before);
  }

  // Gives a session with channel 1 open. The caller must keep the handle, because dropping it
  // closes the session.
  mgcli_session_handle open_call() {
    mgcli_session_handle session = mgcli_create_session(*client);
    EXPECT_EQ(mgcli_open_channel(session, NEW_CHANNEL), 1);
    return session;
  }

  // Channel 1 is the one that open_call opens. On a live session the update therefore gets past
  // the client's own channel lookup, and its failure comes from the gateway's reply.
  static void expect_every_request_fails(mgcli_session_handle& session) {
    EXPECT_EQ(mgcli_open_channel(session, {.id = 2}), -1);
    EXPECT_EQ(mgcli_set_channel_info(session, 1, {.id = 1, .fmt = ULAW}), -1);
    EXPECT_EQ(mgcli_set_channel_enable(session, 1, MG_CHANNEL_ON), -1);
    EXPECT_EQ(mgcli_send_event(session, {.channel = 1}), -1);
    EXPECT_EQ(mgcli_set_session_attr(session, "crypt", ""), -1);
    EXPECT_EQ(mgcli_close_channel(session, 1), -1);
  }

  mgsim sim{GetParam() == "tcp" ? "tcp:127.0.0.1:0" : private_socket_path(),
            {.codecs = {"alaw", "g729"}}};
  std::unique_ptr<mgcli> client;
  ptrdiff_t descriptors_before = 0;
};

INSTANTIATE_TEST_SUITE_P(socket, mgcli_over, testing::Values("local", "tcp"),
                         [](const auto& info) { return info.param; });

TEST_P(mgcli_over, a_whole_call) {
  EXPECT_EQ(mgcli_getinfo(*client).devices.at(0).fmts.at(1).name, "g729");
  mgcli_session_handle session = open_call();
  // The data is the payload type followed by the key, which the history shows as "dtmf 5 pt 101".
  const mgcli_event key{.channel = 1, .data = {101, '5'}};
  const auto far_end = parse_sockaddr_in("192.0.2.9:4000");
  EXPECT_EQ(mgcli_set_session_attr(session, "crypt", "N2C"), 0);
  EXPECT_EQ(mgcli_set_channel_info(session, 1, {.id = 1, .remote_rtp = far_end, .fmt = ULAW}), 0);
  EXPECT_EQ(mgcli_set_channel_enable(session, 1, MG_CHANNEL_ON), 0);
  EXPECT_EQ(mgcli_set_channel_info(session, 1, {.id = 1, .fmt = media_fmt{"rfc2833", 101}}), 0);
  EXPECT_EQ(mgcli_send_event(session, key), 0);

  // A later offer is built from the stored channel, so updates must not lose the local address.
  EXPECT_EQ(endpoint_text(mgcli_get_channel_info(session, 1)->local_rtp.value()),
            "127.0.0.1:10000");
  const mgsim_session seen = sim.sessions().at(0);
  const mgsim_channel& channel = seen.channels.at(0);
  EXPECT_EQ(seen.attrs.at("crypt"), "N2C");
  EXPECT_EQ(endpoint_text(channel.info.remote_rtp.value()), "192.0.2.9:4000");
  EXPECT_EQ(channel.info.fmt, ULAW);
  EXPECT_EQ(channel.dtmf_pt, 101);
  EXPECT_EQ(channel.mode, MG_CHANNEL_ON);
  EXPECT_EQ(channel.events, std::vector{key});

  EXPECT_EQ(mgcli_close_channel(session, 1), 0);
  // The client sends this although it has closed the channel: the refusal comes from the gateway,
  // as the history shows.
  EXPECT_EQ(mgcli_set_channel_enable(session, 1, MG_CHANNEL_OFF), -1);
  EXPECT_EQ(mgcli_close_session(session), 0);
  const std::vector<std::string> history = {
      "hello",
      "session 1: open channel 1 remote-rtcp 192.0.2.1:5060",
      "session 1: attribute crypt=N2C",
      "session 1: set channel 1 remote 192.0.2.9:4000 format ulaw pt 0 frames 20",
      "session 1: switch channel 1 on",
      "session 1: set channel 1 format rfc2833 pt 101",
      "session 1: send channel 1 dtmf 5 pt 101",
      "session 1: close channel 1",
      "session 1: switch channel 1 off (refused: no such channel)",
      "session 1: closed"};
  // The history is compared as a whole, so an extra or reordered request fails the test too.
  EXPECT_EQ(sim.take_history(), history);
}

TEST_P(mgcli_over, sixteen_sessions_and_a_slot_is_reused_safely) {
  std::vector<mgcli_session_handle> sessions;
  for (int i = 0; i < 16; ++i) sessions.push_back(open_call());
  // The limit is sixteen sessions per client, in slots 0 to 15.
  EXPECT_FALSE(mgcli_create_session(*client));

  EXPECT_EQ(mgcli_close_session(sessions[3]), 0);
  mgcli_session_handle next = open_call();
  EXPECT_EQ(next.id(), 3);
  // Slot 3 gets the port pair that was freed with it: 10000 + 2 * 3 = 10006.
  EXPECT_EQ(ntohs(mgcli_get_channel_info(next, 1)->local_rtp->sin_port), 10006);

  // The old holder of the slot cannot reach the new one.
  expect_every_request_fails(sessions[3]);
  EXPECT_EQ(mgcli_close_session(sessions[3]), -1);
  EXPECT_EQ(sim.sessions().size(), 16U);

  // Dropping the handles closes the fifteen calls that are still open, and the stale handle among
  // them must not close the new one.
  sessions.clear();
  ASSERT_EQ(sim.sessions().size(), 1U);
  EXPECT_EQ(sim.sessions()[0].number, 17U);
}

TEST_P(mgcli_over, sixteen_channels_stay_in_order) {
  mgcli_session_handle session = mgcli_create_session(*client);
  for (uint32_t id = 1; id <= 17; ++id) {
    // The seventeenth channel is refused by the client itself, as the request count at the end
    // proves.
    EXPECT_EQ(mgcli_open_channel(session, {.id = id}), id <= 16 ? static_cast<int>(id) : -1);
  }
  EXPECT_EQ(mgcli_close_channel(session, 2), 0);
  EXPECT_EQ(mgcli_close_channel(session, 2), -1);
  // Closing channel 2 moves the later ones up without reordering them, so channel 3 is now at
  // index 1.
  const auto& channels = mgcli_get_session_info(session)->channels;
  ASSERT_EQ(channels.size(), 15U);
  EXPECT_EQ(channels[1].id, 3U);
  // One hello, sixteen opens and one close. The seventeenth open and the second close never
  // reached the gateway.
  EXPECT_EQ(sim.state().requests, 1 + 16 + 1U);
}

TEST_P(mgcli_over, a_bad_reply_fails_its_request_and_nothing_else) {
  // This call stays open through every fault and must keep working, as the last line of the loop
  // checks.
  mgcli_session_handle other = open_call();
  for (const mgsim_fault fault :
       {mgsim_fault::refuse, mgsim_fault::unterminated, mgsim_fault::rubbish, mgsim_fault::empty,
        mgsim_fault::cut_short, mgsim_fault::hang_up}) {
    SCOPED_TRACE(static_cast<int>(fault));
    // These two faults also end the connection. After the others it stays in step, so the same
    // session can go on.
    const bool closes = fault == mgsim_fault::cut_short || fault == mgsim_fault::hang_up;
    mgcli_session_handle session = open_call();
    // Without a message type the fault hits every request, the greeting included, until behave()
    // is called.
    sim.fail(fault, std::nullopt, mgsim::always);
    EXPECT_FALSE(create_mgcli(sim.address()));
    expect_every_request_fails(session);
    sim.behave();
    // The failed requests changed nothing in the stored session: channel 2 was not added and
    // channel 1 got no format.
    ASSERT_EQ(mgcli_get_session_info(session)->channels.size(), 1U);
    EXPECT_FALSE(mgcli_get_channel_info(session, 1)->fmt);
    EXPECT_EQ(mgcli_close_channel(session, 1), closes ? -1 : 0);

    // This request reads only the type of its reply, and a reply cut short has the right one.
    session = open_call();
    // Now only one kind of request is hit, and only once: the event before it succeeds, and so
    // does the other session's switch after it.
    sim.fail(fault, MG_MSG_SET_CHANNEL_ENABLE);
    EXPECT_EQ(mgcli_send_event(session, {.channel = 1}), 0);
    EXPECT_EQ(mgcli_set_channel_enable(session, 1, MG_CHANNEL_ON), -1);
    EXPECT_EQ(mgcli_set_channel_enable(other, 1, MG_CHANNEL_ON), 0);
  }
}

TEST_P(mgcli_over, a_call_outlives_a_gateway_restart_and_its_client) {
  // Writing to the gateway that has gone would end this process if the client let SIGPIPE through.
  struct sigaction pipe_action {};
  sigaction(SIGPIPE, nullptr, &pipe_action);
  // The test proves nothing if the signal is already ignored or handled, so this is checked first.
  ASSERT_EQ(pipe_action.sa_handler, SIG_DFL);

  mgcli_session_handle old_call = open_call();
  sim.stop();
  expect_every_request_fails(old_call);
  EXPECT_FALSE(mgcli_create_session(*client));
  EXPECT_FALSE(create_mgcli(sim.address()));

  // The new codec list shows later that the description comes from the restarted gateway and not
  // from the old client.
  sim.set_codecs({"gsm"});
  ASSERT_TRUE(sim.start());
  // The new client is complete before the assignment destroys the old one, so s_addr is still
  // valid while it is read.
  client = create_mgcli(client->s_addr);
  ASSERT_TRUE(client);
  EXPECT_EQ(mgcli_getinfo(*client).devices.at(0).fmts.at(0).name, "gsm");
  const mgcli_session_handle new_call = open_call();

  // The handle outlives its client but turns empty with it, so later calls fail instead of
  // reaching the old client.
  EXPECT_FALSE(old_call);
  EXPECT_EQ(mgcli_get_channel_info(old_call, 1), nullptr);
  expect_every_request_fails(old_call);
  EXPECT_EQ(mgcli_close_session(old_call), -1);
  EXPECT_EQ(sim.sessions().size(), 1U);

  // Releasing ends the sessions while the client object and the handle new_call still exist. The
  // client then gives no new session.
  mgcli_release(*client);
  EXPECT_TRUE(sim.sessions().empty());
  EXPECT_FALSE(mgcli_create_session(*client));
}

}  // namespace
}  // namespace fxsipd
