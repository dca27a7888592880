#include "transaction/rig.h"

namespace fxsipd {
namespace {

using ClientTransaction = stack_rig;

TEST_F(ClientTransaction, RepeatsOnScheduleUntilItTimesOut) {
  send({});
  run_for(1h);
  EXPECT_EQ(send_times(), (ints{0, 500, 1500, 3500, 7500, 15500, 31500}));
  EXPECT_EQ(reports, (ints{0, 1, 1, 1, 1, 1, 1, KILLED}));
  EXPECT_EQ(ends, ints{32000});

  reset();
  send({.method = "REGISTER"});
  run_for(1h);
  EXPECT_EQ(send_times(),
            (ints{0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}));
  EXPECT_EQ(reports, (ints{24, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, KILLED}));
  EXPECT_EQ(ends, ints{32000});
}

TEST_F(ClientTransaction, FollowsTheTimerSettings) {
  testing::internal::CaptureStdout();
  set_sip_timer_value(1000, 3000, 10000, 180000);
  set_sip_timer_value(0, -1, 12000, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "t1=1000 t2=3000 iv_ts=180000 non_iv_ts=10000\n"
            "t1=1000 t2=3000 iv_ts=180000 non_iv_ts=12000\n");
  send({});
  run_for(1h);
  EXPECT_EQ(send_times(), (ints{0, 1000, 3000, 7000, 15000, 31000, 63000, 127000}));
  EXPECT_EQ(ends, ints{180000});

  reset();
  send({.method = "BYE"});
  run_for(1h);
  EXPECT_EQ(send_times(), (ints{0, 1000, 3000, 6000, 9000}));
  EXPECT_EQ(ends, ints{12000});
}

TEST_F(ClientTransaction, InviteRingsWithoutLimitAndEndsOnSuccess) {
  send({});
  const sip_message invite = sent.at(0).message;
  receive(response_to(invite, 100));
  receive(response_to(invite, 180));
  run_for(1h);
  receive(response_to(invite, 200));
  EXPECT_EQ(reports, (ints{0, 4, 4, 5, KILLED}));
  EXPECT_EQ(sent.size(), 1U);
}

TEST_F(ClientTransaction, InviteAcknowledgesEveryCopyOfAFailure) {
  send({.more = "Via: SIP/2.0/UDP second\r\nRoute: <sip:p1:5090>, <sip:p2;lr>\r\nSubject: x\r\n"});
  const sip_message busy = response_to(sent.at(0).message, 486);
  receive(busy);
  run_for(20s);
  receive(busy);
  run_for(1h);
  EXPECT_EQ(reports, (ints{0, 8, 2, 11, 3, KILLED}));
  EXPECT_EQ(ends, ints{32000});

  const request_text ack{.method = "ACK",
                         .to = "<sip:bob@example.com>;tag=b",
                         .more = "Route: <sip:p1:5090>, <sip:p2;lr>\r\n"};
  ASSERT_EQ(sent.size(), 3U);
  for (const datagram& each : sent) EXPECT_EQ(each.address, "p1:5090");
  EXPECT_EQ(sip_message_to_str(sent[1].message), sip_message_to_str(ack.parsed()).value());
  EXPECT_EQ(sent[2].message, sent[1].message);
}

TEST_F(ClientTransaction, WithoutRouteTheAckGoesToTheRequestUri) {
  send({});
  receive(response_to(sent.at(0).message, 404));
  EXPECT_EQ(sent.at(0).address, ":5060");
  EXPECT_EQ(sent.at(1).address, "example.com:5080");
}

TEST_F(ClientTransaction, FailureThatCannotBeAcknowledgedEndsTheInvite) {
  send({});
  sip_message busy = response_to(sent.at(0).message, 486);
  busy.to.reset();
  receive(busy);
  EXPECT_EQ(reports, (ints{0, KILLED}));
  EXPECT_EQ(sent.size(), 1U);
}

TEST_F(ClientTransaction, InviteThatIsGivenUpEndsAfter32Seconds) {
  invite_ts_exp = 180s;
  for (const bool ringing : {false, true}) {
    reset();
    const auto transaction = send({}).lock();
    if (ringing) receive(response_to(sent.at(0).message, 180));
    run_for(60s);
    sip_transaction_give_up(*transaction);
    run_for(10s);
    sip_transaction_give_up(*transaction);
    run_for(1h);
    EXPECT_EQ(ends, ints{92000}) << ringing;
  }
}

TEST_F(ClientTransaction, InviteThatIsGivenUpStillAcknowledgesItsFailure) {
  const auto transaction = send({}).lock();
  receive(response_to(sent.at(0).message, 180));
  sip_transaction_give_up(*transaction);
  run_for(1s);
  receive(response_to(sent.at(0).message, 487));
  run_for(1h);
  EXPECT_EQ(reports, (ints{0, 4, 8, 2, KILLED}));
  EXPECT_EQ(ends, ints{33000});
}

TEST_F(ClientTransaction, ProvisionalResponseSlowsARequestToEveryFourSeconds) {
  retransmit_t2 = 1s;
  non_invite_ts_exp = 10s;
  send({.method = "INFO", .more = "Route: <sip:p1;lr>\r\n"});
  receive(response_to(sent.at(0).message, 100));
  run_for(1h);
  EXPECT_EQ(send_times(), (ints{0, 500, 4500, 8500}));
  EXPECT_EQ(reports, (ints{27, 33, 32, 32, 32, KILLED}));
  EXPECT_EQ(ends, ints{10000});
  EXPECT_EQ(sent.back().address, "p1:5060");
}

TEST_F(ClientTransaction, ReportsByMethodAndClassOnceAndThenLingers) {
  const struct {
    const char* method;
    int status;
    ints reports;
    int end;
  } cases[] = {
      {"INVITE", 302, {0, 7, 2, 11, 3, KILLED}, 32000},
      {"INVITE", 599, {0, 9, 2, 11, 3, KILLED}, 32000},
      {"INVITE", 99, {0, 10, 2, 11, 3, KILLED}, 32000},
      {"REGISTER", 200, {24, 34, KILLED}, 5000},
      {"REGISTERX", 200, {31, 34, KILLED}, 5000},
      {"BYE", 299, {25, 34, KILLED}, 5000},
      {"OPTIONS", 300, {26, 36, KILLED}, 5000},
      {"CANCEL", 407, {28, 37, KILLED}, 5000},
      {"NOTIFY", 500, {29, 38, KILLED}, 5000},
      {"SUBSCRIBE", 603, {30, 39, KILLED}, 5000},
      {"bye", 700, {31, 39, KILLED}, 5000},
  };
  for (const auto& each : cases) {
    reset();
    send({.method = each.method});
    const sip_message response = response_to(sent.at(0).message, each.status);
    receive(response);
    run_for(3s);
    receive(response);
    run_for(1h);
    EXPECT_EQ(reports, each.reports) << each.method << ' ' << each.status;
    EXPECT_EQ(ends, ints{each.end}) << each.method << ' ' << each.status;
  }
}

TEST_F(ClientTransaction, OverTcpNeitherRepeatsNorLingers) {
  for (const char* method : {"INVITE", "BYE"}) {
    reset();
    send({.method = method, .via = "SIP/2.0/tcp host;branch=z9hG4bK1"});
    run_for(10s);
    EXPECT_EQ(sent.size(), 1U) << method;
    receive(response_to(sent.at(0).message, 486));
    run_for(1h);
    EXPECT_EQ(ends, ints{10000}) << method;
  }
}

TEST_F(ClientTransaction, SendFailureEndsItAtAnyStep) {
  for (const char* method : {"INVITE", "BYE"}) {
    send_result = 7;
    send({.method = method});
    EXPECT_EQ(take_reports(), (ints{SEND_FAILED, KILLED})) << method;
    EXPECT_EQ(last_error, 7);

    send_result = 0;
    send({.method = method});
    reset();
    send_result = 7;
    run_for(1h);
    EXPECT_EQ(take_reports(), (ints{SEND_FAILED, KILLED})) << method;
  }

  send_result = 0;
  send({});
  send_result = 7;
  receive(response_to(sent.back().message, 486));
  EXPECT_EQ(reports, (ints{0, SEND_FAILED, KILLED}));
}

TEST_F(ClientTransaction, RoutePortOutOfRangeIsASendFailure) {
  for (const auto& [kind, method] : {std::pair{ICT, "INVITE"}, std::pair{NICT, "BYE"}}) {
    sip_message request = request_text{.method = method}.parsed();
    request.routes = {{.url = {.host = "p1", .port = "70596"}}};  // 5060 in 16 bits
    sip_transaction_add_message(*sip_transaction_init(kind, stack, request), request);
    execute();
    EXPECT_EQ(take_reports(), (ints{SEND_FAILED, KILLED})) << method;
  }
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace fxsipd
