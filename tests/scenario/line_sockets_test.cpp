// A line's two neighbours: how it reaches them, and how it gets on when they are absent or slow.
#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using namespace std::string_literals;

// Unlike the command line, the store can configure a line whose neighbours are not there.
const texts ONE_LINE = {"SIP_GROUP_NUM=1", "SIP_REGISTRAR=127.0.0.2", "SIP_CONTACT0_GROUP=0",
                        "SIP_CONTACT0_DIAL_DIGITS=1001"};

texts datagrams(linesim& from) {
  texts all;
  while (auto datagram = from.receive_raw()) all.push_back(*datagram);
  return all;
}

struct framing {
  const char* name;
  const char* option;
  texts greeting;
  texts lifted;  // The handset, before the line is registered.
};

using line_framing = scenario_with<framing>;

TEST_P(line_framing, every_text_but_the_greeting_ends_in_nul) {
  phone.reading = false;
  start({GetParam().option});
  EXPECT_EQ(datagrams(*phone.ui), GetParam().greeting);
  phone.send("hd");
  EXPECT_EQ(datagrams(*phone.ui), GetParam().lifted);
  server.serve_registrations();
  phone.reading = true;
}

INSTANTIATE_TEST_SUITE_P(
    dialects, line_framing,
    testing::Values(framing{"standard", "--mode=0", {"RSIP"}, {"idle\0"s, "bz\0"s}},
                    framing{"old", "--oldui", {}, {"hu\0"s}},
                    framing{
                        "ccp",
                        "--newui",
                        {"STATE CCP/1.0\nphone-state: START-IN-PROGRESS\n"},
                        {"STATE CCP/1.0\nphone-state: DIAL-ERROR\nreason: NOT LOGIN\n\n\n\0"s}}),
    case_name);

class line_process : public scenario {
 protected:
  // Has the daemon send the first line one text for each number, and gives those texts.
  texts send_messages(int count) {
    texts sent;
    for (int i = 0; i < count; ++i) {
      sip_leg leg = server.open();
      leg.request("MESSAGE", {{"Content-Type: text/plain"}, std::to_string(i)});
      leg.expect("200 MESSAGE");
      sent.push_back("MSG 555 0 " + std::to_string(i));
    }
    return sent;
  }

  void start_from_store(const texts& entries) {
    set_store(ONE_LINE);
    set_store(entries);
    ASSERT_TRUE(try_start({"--syscfg"}));
  }
};

// A slip in the count of groups must not use up the memory: no more than 256 are made.
TEST_F(line_process, groups_beyond_the_256th_are_not_read) {
  set_store({"SIP_GROUP_NUM=1000", "SIP_REGISTRAR=127.0.0.2", "SIP_LINE0_GROUP=256",
             "SIP_CONTACT0_GROUP=256", "SIP_CONTACT0_DIAL_DIGITS=1001"});
  ASSERT_TRUE(try_start({"--syscfg"}));
  phone.expect_nothing();  // The line's group is not there, so neither is the line.
}

TEST_F(line_process, at_an_ipv4_address_is_reached_by_udp_and_may_restart) {
  phone.ui.emplace("127.0.0.1:7000");
  start_from_store({"SIP_LINE0_UI=127.0.0.1:7000"});
  phone.expect({"RSIP"});
  finish_registration();
  sip_leg call = call_out(phone);
  hang_up(phone, call);

  phone.ui.reset();
  send_messages(2);  // Each leaves an error on the socket.
  phone.ui.emplace("127.0.0.1:7000");
  phone.expect(send_messages(1));
  phone.send("hd").expect({"dial", "dl"});
}

TEST_F(line_process, that_is_absent_misses_its_texts_and_is_served_when_it_comes) {
  phone.ui.reset();
  start_from_store({});
  finish_registration();
  send_messages(1);
  EXPECT_TRUE(logged("send error:"));

  phone.restart_ui();
  advance(1s);
  phone.expect_nothing();
  phone.send("hd").expect({"dial", "dl"});
}

TEST_F(line_process, whose_socket_cannot_be_made_leaves_the_other_line_working) {
  rig_phone& second = add_phone();
  start_from_store({"SIP_LINE0_UI_CLI=/tmp/nowhere/cli", "SIP_LINE1_GROUP=0"});
  EXPECT_TRUE(logged("socket create error!"));
  finish_registration();
  sip_leg call = call_out(second);
  hang_up(second, call);
}

TEST_F(line_process, that_is_slow_gets_every_text_in_order) {
  start_registered();
  phone.reading = false;
  texts sent = send_messages(700);  // More than the system queues on a socket.

  texts got;
  for (size_t turn = 0; turn < sent.size() && got.size() < sent.size(); ++turn) {
    const texts some = phone.ui->receive_all();
    got.insert(got.end(), some.begin(), some.end());
    if (turn == 0) {  // A new text may not take the room ahead of those that wait.
      phone.send("hd");
      sent.insert(sent.end(), {"dial", "dl"});
    }
    advance(100ms);
  }
  EXPECT_EQ(got, sent);
}

TEST_F(line_process, that_has_stopped_holds_up_nobody_and_loses_only_the_oldest_texts) {
  rig_phone& stopped = add_phone();  // The group's first line, which is given the messages.
  start_registered();
  stopped.reading = false;
  const texts sent = send_messages(2000);
  EXPECT_EQ(stopped.daemon_line().ui_backlog.size(), 1024U);

  sip_leg call = call_out(phone);
  hang_up(phone, call);

  stopped.reading = true;
  advance(100ms);
  const texts got = stopped.take();
  ASSERT_GE(got.size(), 1024U);
  EXPECT_EQ(texts(got.end() - 1024, got.end()), texts(sent.end() - 1024, sent.end()));
}

struct gateway_address {
  const char* name;
  const char* address;
};

class line_gateway : public scenario_with<gateway_address> {
 protected:
  mgsim gateway{GetParam().address};

  void start_line() {
    set_store(ONE_LINE);
    set_store({"SIP_LINE0_MG="s + GetParam().address});
    ASSERT_TRUE(try_start({"--syscfg"}));
    server.serve_registrations();
  }

  bool connected() { return gateway.state().control_connections == 1; }

  void expect_connection_in(milliseconds delay) {
    advance(delay - 1ms);
    EXPECT_FALSE(connected());
    advance(1ms);
    EXPECT_TRUE(connected());
  }

  void expect_line_error() {
    phone.send("hd").send("555").expect_among({"ss", "display LINE ERROR", "bz"});
    EXPECT_EQ(phone.state(), LS_DIAL);
    phone.send("hu");
    server.expect_nothing();
  }

  // Gives the m= line of its offer.
  std::string make_a_call() {
    sip_leg call = dial(phone);
    call.answer({.formats = "8"});
    EXPECT_EQ(gateway.sessions().size(), 1U);
    hang_up(phone, call);
    EXPECT_EQ(gateway.sessions().size(), 0U);
    return call.invite.body_line("m=");
  }
};

TEST_P(line_gateway, that_is_absent_at_start_is_tried_every_second) {
  gateway.stop();
  start_line();
  advance(60'500ms);
  EXPECT_TRUE(logged("mg connect error!"));
  expect_line_error();

  ASSERT_TRUE(gateway.start());
  expect_connection_in(500ms);
  make_a_call();
}

TEST_P(line_gateway, that_refuses_the_greeting_is_left_and_tried_again) {
  gateway.fail(mgsim_fault::refuse, MG_MSG_HELLO, 2);
  start_line();
  advance(2s);
  EXPECT_TRUE(logged("mg client create error!"));
  EXPECT_EQ(gateway.state().silent_connections, 0U);
  expect_connection_in(1s);
  make_a_call();
}

TEST_P(line_gateway, may_say_anything_on_the_event_connection) {
  start_line();
  advance(1s);
  phone.take();
  gateway.announce("hd");
  advance(5s);
  phone.expect_nothing();
  EXPECT_TRUE(logged("mg_trans_recv"));
  EXPECT_EQ(gateway.take_history(), texts{"hello"});  // It has not connected anew.
}

TEST_P(line_gateway, that_restarts_in_a_call_is_joined_again_with_its_new_codecs) {
  start_line();
  expect_connection_in(1s);
  sip_leg call = call_out(phone);

  gateway.stop();
  settle();
  EXPECT_TRUE(logged("restart mg...."));
  gateway.set_codecs({"alaw"});
  ASSERT_TRUE(gateway.start());
  expect_connection_in(1s);
  hang_up(phone, call);
  EXPECT_EQ(make_a_call(), "m=audio 10000 RTP/AVP 8");

  advance(10s);  // One loss makes one reconnection.
  EXPECT_EQ(gateway.state().silent_connections, 1U);

  gateway.stop();
  expect_line_error();
}

INSTANTIATE_TEST_SUITE_P(addresses, line_gateway,
                         testing::Values(gateway_address{"local", "/tmp/gateway"},
                                         gateway_address{"tcp", "127.0.0.1:6221"}),
                         case_name);

}  // namespace
}  // namespace fxsipd
