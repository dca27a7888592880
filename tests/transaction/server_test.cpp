/*
 * Checks the server side of SIP transactions, for INVITE and for other methods, on a clock that
 * the tests move themselves. receive() feeds in a request, answer() sends a response through the
 * transaction that came of it, and run_for() lets timers run. What happened then shows in
 * `reports`, the callback kinds in order, in `sent`, and in send_times() and `ends`, both in
 * milliseconds. These lists keep growing, so a test that checks one step alone empties them just
 * before it with reset(), or after each round with take_reports().
 */
#include "transaction/ist.h"
#include "transaction/rig.h"

namespace fxsipd {
namespace {

using ServerTransaction = stack_rig;

// The first INVITE reports 12 and a repeated one 13. Before any response a repeat sends nothing;
// after the 180 (16) it brings 13 and 16, as the 180 goes out again, even an hour later. The 200
// reports 17 and ends the transaction at once.
TEST_F(ServerTransaction, InviteRingsWithoutLimitAndEndsOnSuccess) {
  const auto invite = receive(request_text{});
  receive(request_text{});
  EXPECT_TRUE(sent.empty());  // Not even a 100.
  answer(invite, 180);
  run_for(1h);
  receive(request_text{});
  answer(invite, 200);
  EXPECT_EQ(reports, (ints{12, 13, 16, 13, 16, 17, KILLED}));
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[1].message, sent[0].message);
}

// The gaps double from 500 ms and then stay at 4 s. After 31500 the next repeat would fall at
// 35500, past the end at 32000, so the 486 goes out eleven times: once as 20 and ten times as 23.
TEST_F(ServerTransaction, InviteRepeatsAFailureUntilItTimesOut) {
  retransmit_t2 = 1s;  // Has no say here.
  answer(receive(request_text{}), 486);
  run_for(1h);
  EXPECT_EQ(send_times(),
            (ints{0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}));
  EXPECT_EQ(reports, (ints{12, 20, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, KILLED}));
  EXPECT_EQ(ends, ints{32000});
}

TEST_F(ServerTransaction, InviteEndsFiveSecondsAfterTheLastAck) {
  answer(receive(request_text{}), 603);
  // Until an ACK comes, a repeated INVITE fetches the 603 at once, without putting off the timer's
  // own repeat at 500.
  receive(request_text{});
  run_for(1s);
  // The first ACK (14) stops the repeats, of which the next was due at 1500. The second (15)
  // starts the 5 s wait afresh, so the end is at 4000 + 5000 = 9000, not at 6000.
  receive(request_text{.method = "ACK"});
  run_for(3s);
  receive(request_text{.method = "ACK"});
  // After the ACK a repeated INVITE is swallowed: no report, no response and no longer wait.
  receive(request_text{});
  run_for(1h);
  EXPECT_EQ(reports, (ints{12, 22, 13, 23, 23, 14, 15, KILLED}));
  EXPECT_EQ(send_times(), (ints{0, 0, 500}));
  EXPECT_EQ(ends, ints{9000});
}

// A reliable transport needs no repeats, so the 486 goes out once in 10 s. Nor is there anything
// to wait for afterwards: the ACK ends the INVITE and the 200 ends the BYE in the same instant,
// both at 10000.
TEST_F(ServerTransaction, OverTcpNeitherRepeatsNorLingers) {
  const std::string via = "SIP/2.0/TCP host;branch=z9hG4bK1";
  answer(receive(request_text{.via = via}), 486);
  run_for(10s);
  receive(request_text{.method = "ACK", .via = via});
  answer(receive(request_text{.method = "BYE", .via = via}), 200);
  run_for(1h);
  EXPECT_EQ(send_times(), (ints{0, 10000}));
  EXPECT_EQ(ends, (ints{10000, 10000}));
}

TEST_F(ServerTransaction, RequestIsAnsweredAgainUntil32SecondsAfterItsFinalResponse) {
  const request_text bye{.method = "BYE"};
  const auto transaction = receive(bye);
  // No response exists yet, so this repeat is neither reported nor answered. The next one, after
  // the 100, reports 49 and sends the 100 again.
  receive(bye);
  answer(transaction, 100);
  receive(bye);
  run_for(10s);
  answer(transaction, 200);
  answer(transaction, 500);  // Too late.
  run_for(3s);
  // Fetches the 200 again (49, 52) but does not extend the wait, which runs from the final
  // response: 10000 + 32000 = 42000.
  receive(bye);
  run_for(1h);
  EXPECT_EQ(reports, (ints{42, 50, 49, 50, 51, 49, 52, KILLED}));
  EXPECT_EQ(send_times(), (ints{0, 0, 10000, 13000}));
  EXPECT_EQ(sent.back().message.status_code, 200);
  EXPECT_EQ(ends, ints{42000});
}

// A method is its whole name: NOTIFYX, INVITEX and ACKX are none of the methods that they begin
// with.
TEST_F(ServerTransaction, ReportsByMethodAndClass) {
  // Each row lists four reports: request received, response sent, request repeated, response sent
  // again. The second depends on the class of the status, with 700 counted like 600; a repeated
  // failure has one kind for all classes, 23 for INVITE and 57 for the others.
  const struct {
    const char* method;
    int status;
    ints reports;
  } cases[] = {
      {"INVITE", 302, {12, 19, 13, 23}},   {"INVITE", 500, {12, 21, 13, 23}},
      {"REGISTER", 399, {41, 53, 49, 57}}, {"OPTIONS", 400, {43, 54, 49, 57}},
      {"INFO", 503, {44, 55, 49, 57}},     {"CANCEL", 600, {45, 56, 49, 57}},
      {"NOTIFY", 700, {46, 56, 49, 57}},   {"SUBSCRIBE", 202, {47, 51, 49, 52}},
      {"MESSAGE", 200, {48, 51, 49, 52}},  {"NOTIFYX", 501, {48, 55, 49, 57}},
      {"INVITEX", 502, {48, 55, 49, 57}},  {"ACKX", 503, {48, 55, 49, 57}},
  };
  for (const auto& each : cases) {
    // Earlier transactions are still alive, so each case needs a Via of its own. The two cases
    // with 503 share one and are told apart by their methods.
    const request_text request{.method = each.method, .via = numbered_via(each.status)};
    answer(receive(request), each.status);
    receive(request);
    EXPECT_EQ(take_reports(), each.reports) << each.method << ' ' << each.status;
  }
}

TEST_F(ServerTransaction, RequestThatIsNeverAnsweredEndsAfter32Seconds) {
  receive(request_text{.method = "SUBSCRIBE"});
  receive(request_text{.method = "INVITEX"});
  // A provisional response does not prolong the wait: this one ends at 32000 like those without
  // any response.
  answer(receive(request_text{.method = "INFO"}), 100);
  const auto invite = receive(request_text{}).lock();
  run_for(10s);
  // An INVITE has no time limit of its own; giving up starts the 32 s, here at 10000, hence the
  // end at 42000.
  sip_transaction_give_up(*invite);
  run_for(1h);
  EXPECT_EQ(reports, (ints{47, 48, 44, 50, 12, KILLED, KILLED, KILLED, KILLED}));
  EXPECT_EQ(ends, (ints{32000, 32000, 32000, 42000}));
  EXPECT_EQ(sent.size(), 1U);
}

TEST_F(ServerTransaction, AwaitsItsFinalResponseUntilOneIsQueued) {
  on_message = [](sip_cb_kind kind, sip_transaction& transaction, const sip_message& message) {
    const bool first = kind == CBK_IST_INVITE_RECEIVED || kind == CBK_NIST_BYE_RECEIVED;
    // The 100 and the 480 are both queued during the first callback, so by the time either is
    // reported as sent the answer is already false.
    EXPECT_EQ(sip_transaction_awaits_final_response(transaction), first) << kind;
    if (!first) return;
    sip_transaction_add_message(transaction, response_to(message, 100));
    EXPECT_TRUE(sip_transaction_awaits_final_response(transaction));
    sip_transaction_add_message(transaction, response_to(message, 480));
    EXPECT_FALSE(sip_transaction_awaits_final_response(transaction));
  };
  receive(request_text{});
  receive(request_text{.method = "BYE"});
  // A client transaction never owes a response, so its report 0 must give false too.
  send({});
  EXPECT_EQ(reports, (ints{12, 16, 20, 42, 50, 54, 0}));
}

TEST_F(ServerTransaction, InviteHasTheSkeletonOfA100) {
  const request_text invite{.via = "SIP/2.0/UDP a;branch=z9hG4bK1, SIP/2.0/UDP b;branch=z9hG4bK2"};
  const auto transaction = receive(invite).lock();
  ASSERT_TRUE(transaction);
  // The parties and numbers are those of the request given, the Vias always the INVITE's.
  const sip_message other =
      request_text{
          .via = "SIP/2.0/UDP c;branch=z9hG4bK3", .to = "<sip:c@h>;tag=9", .cseq = "7 INVITE"}
          .parsed();
  const sip_message response = ist_create_resp_100(*transaction, other).value();
  // The expected message leaves all other fields at their defaults, so this also shows that no
  // status is filled in: the caller has to add it.
  EXPECT_EQ(response, (sip_message{.call_id = other.call_id,
                                   .cseq = other.cseq,
                                   .from = other.from,
                                   .to = other.to,
                                   .vias = transaction->orig_request->vias}));
  EXPECT_EQ(response.vias.size(), 2U);

  sip_message incomplete = other;
  // A missing CSeq in the request given, or an INVITE without Vias, yields no response instead of
  // a partial one.
  incomplete.cseq.reset();
  EXPECT_FALSE(ist_create_resp_100(*transaction, incomplete));
  transaction->orig_request->vias.clear();
  EXPECT_FALSE(ist_create_resp_100(*transaction, other));
}

TEST_F(ServerTransaction, ResponseGoesWhereItsViaSays) {
  // The host comes from maddr, else received, else the Via itself; the port from rport, else the
  // Via, else 5060. Parameters without a value count as absent. A port must be a whole number from
  // 1 to 65535, checked before it is narrowed: 4294972356 would otherwise wrap to 5060.
  const struct {
    const char* port;
    sip_params params;
    const char* address;  // Null when it cannot be sent.
  } cases[] = {
      {"", {}, "host:5060"},
      {"65535", {{"rport"}, {"received"}}, "host:65535"},
      {"5070", {{"received", "192.0.2.9"}, {"rport", "1"}}, "192.0.2.9:1"},
      {"5070", {{"received", "192.0.2.9"}, {"maddr", "192.0.2.8"}}, "192.0.2.8:5070"},
      {"65536", {}, nullptr},
      {"50x", {}, nullptr},
      {"5070", {{"rport", "0"}}, nullptr},
      {"5070", {{"rport", "-1"}}, nullptr},
      {"5070", {{"rport", "4294972356"}}, nullptr},  // 5060 in 32 bits
  };
  for (const char* method : {"INVITE", "BYE"}) {
    for (const auto& each : cases) {
      sip_message request = request_text{.method = method}.parsed();
      request.vias = {{"2.0", "UDP", "host", each.port, "", each.params}};
      SCOPED_TRACE(method + (" " + sip_via_to_str(request.vias[0])));
      const auto transaction = receive(request);
      reset();
      answer(transaction, 404);
      if (each.address != nullptr) {
        EXPECT_EQ(sent.at(0).address, each.address);
        // An answered transaction lives on to serve repeats, so it is removed before the next
        // case; one that could not send has already ended.
        sip_remove_transaction(stack, transaction);
      } else {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(reports, (ints{SEND_FAILED, KILLED}));
        EXPECT_EQ(last_error, -1);
      }
    }
  }
}

TEST_F(ServerTransaction, SendFailureEndsItAtAnyStep) {
  for (const char* method : {"INVITE", "BYE"}) {
    const request_text request{.method = method};
    send_result = 7;
    for (const int status : {180, 200, 486}) {
      // The same request can start a new transaction each time only because the failure before it
      // ended the old one.
      const auto transaction = receive(request);
      reset();
      answer(transaction, status);
      EXPECT_EQ(reports, (ints{SEND_FAILED, KILLED})) << method << ' ' << status;
    }

    send_result = 0;
    const auto repeated = receive(request);
    answer(repeated, 486);
    send_result = 7;
    // The 486 went out well the first time; here it is sending it again that fails.
    receive(request);
    EXPECT_TRUE(repeated.expired()) << method;

    // Sending works again, so the failure below can come only from the missing Via.
    send_result = 0;
    sip_message without_via = response_to(request.parsed(), 180);
    without_via.vias.clear();
    sip_transaction_add_message(*receive(request).lock(), without_via);
    // The response is only queued so far; this drops the report of the request, leaving those of
    // execute() alone.
    reset();
    execute();
    EXPECT_EQ(reports, (ints{SEND_FAILED, KILLED})) << method;
  }
}

}  // namespace
}  // namespace fxsipd
