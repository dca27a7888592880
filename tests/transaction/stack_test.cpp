/*
 * Checks what client and server transactions have in common: their event queues, timers, lists,
 * callbacks and trace output. Work passes through two steps: queue_timers() turns timers that are
 * past into events, and execute() takes the queued events and calls the callbacks. run_for() does
 * both, while tests that depend on the moment between them move the clock and call each step
 * themselves. Callbacks run inside execute() and may add or remove transactions there.
 */
#include <climits>

#include "transaction/rig.h"

namespace fxsipd {
namespace {

// Gives the trace lines that `step` writes, each without the place it comes from.
std::string trace_of(const std::function<void()>& step) {
  testing::internal::CaptureStderr();
  step();
  std::string text = testing::internal::GetCapturedStderr();
  // Cuts each line up to and including its first "():", so "f():event = 3" becomes "event = 3".
  // Each line must hold that mark and end in a newline, or the search runs on past it. Empty text
  // skips the loop.
  for (size_t line = 0; line < text.size(); line = text.find('\n', line) + 1) {
    text.erase(line, text.find("():", line) + 3 - line);
  }
  return text;
}

using Stack = stack_rig;

TEST_F(Stack, RefusesWhatIsNoMessageOrNoKind) {
  // The parser's complaint goes to standard output, while the traces that trace_of() catches go to
  // standard error.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sip_parse("hello\r\n\r\n"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find(": could not parse message\n"), npos);
  // A request needs both a method and a URI; each of these two calls lacks one of them.
  EXPECT_FALSE(sip_new_outgoing_sipmessage({.sip_method = "BYE"}));
  EXPECT_FALSE(sip_new_outgoing_sipmessage({.req_uri = {.host = "h"}}));
  EXPECT_TRUE(sip_set_message_callback(stack, CBK_NIST_3456XX_SENT_AGAIN, {}));
  // The callback is empty in the line above as well, so it is the kind alone that is refused.
  EXPECT_FALSE(sip_set_message_callback(stack, static_cast<sip_cb_kind>(58), {}));
}

TEST_F(Stack, TimeoutIsZeroForAQueuedEventOfAnyKindAndElseTheEarliestTimer) {
  // With no timer running the deadline lies 265 days ahead. In milliseconds that is
  // 22,896,000,000, more than an int holds, so the timeout is capped at INT_MAX.
  EXPECT_EQ(sip_timers_deadline(stack) - clock.now(), 22'896'000s);
  EXPECT_EQ(sip_timers_gettimeout(stack), INT_MAX);
  // All four transactions exist before the loop starts. The event changes nothing in any of them;
  // it only has to be found in each kind of list, and once it is consumed the clients' 500 ms
  // timers count again.
  for (const auto& ref : {send({}), send({.method = "BYE"}), receive(request_text{}),
                          receive(request_text{.method = "BYE"})}) {
    sip_transaction_add_event(*ref.lock(), {.type = KILL_TRANSACTION});
    EXPECT_EQ(sip_timers_gettimeout(stack), 0);
    execute();
    EXPECT_EQ(sip_timers_gettimeout(stack), 500);
  }
  EXPECT_EQ(reports, (ints{0, 25, 12, 42}));

  // Without the clients only the server BYE has a timer, its 32 s limit; an unanswered server
  // INVITE has none.
  sip_remove_transaction(stack, stack.ict_transactions.at(0));
  sip_remove_transaction(stack, stack.nict_transactions.at(0));
  EXPECT_EQ(sip_timers_gettimeout(stack), 32000);
}

TEST_F(Stack, TimerIsDueOnlyOnceItIsPastAndATimeOutBeatsARepetition) {
  send({});
  send({.method = "BYE"});
  answer(receive(request_text{}), 486);
  reset();
  // Exactly 500 ms: the first repeats are due now but not yet past, so nothing may be sent or
  // reported.
  clock.advance(500ms);
  queue_timers();
  execute();
  // At 40.5 s both the repeats and the 32 s limits are past. Each transaction must end without
  // sending once more, so three times KILLED is all there is.
  clock.advance(40s);
  EXPECT_EQ(sip_timers_gettimeout(stack), 0);
  queue_timers();
  execute();
  EXPECT_EQ(reports, (ints{KILLED, KILLED, KILLED}));
}

TEST_F(Stack, QueueHoldsAThousandEventsAndATimerThatFindsItFullFiresLater) {
  const auto transaction = send({.method = "BYE"}).lock();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sip_transaction_add_event(*transaction, {}));
  EXPECT_FALSE(sip_transaction_add_event(*transaction, {}));
  clock.advance(501ms);
  queue_timers();
  // The full queue refused the timer's event, so only the thousand fillers are worked off here.
  // trace_of() just keeps their trace lines out of the test output.
  trace_of([this] { execute(); });
  EXPECT_EQ(sent.size(), 1U);
  // The refused timer was left running and is still past, so it fires without the clock moving.
  run_for(0s);
  EXPECT_EQ(sent.size(), 2U);
}

TEST_F(Stack, CallbacksMayChangeTheListThatIsBeingWalked) {
  std::vector<sip_transaction_ref> refs;
  const auto start_request = [&] {
    const request_text text{.method = "BYE", .cseq = std::to_string(refs.size()) + " BYE"};
    // The message is only queued, so nothing is sent or reported before execute().
    const auto transaction = sip_transaction_init(NICT, stack, text.parsed());
    sip_transaction_add_message(*transaction, text.parsed());
    refs.push_back(transaction);
  };
  for (int i = 0; i < 5; ++i) start_request();

  std::string order;
  on_message = [&](sip_cb_kind, sip_transaction& transaction, const sip_message& message) {
    // True just once, as this branch removes transaction 2: the one being reported, together with
    // its neighbours before and after it.
    if (sip_transaction_is(refs[2], transaction)) {
      // Transaction 0 has already had its turn in this walk, so its event waits for the next
      // execute(), which adds the last "0". The event queued for transaction 2 itself is lost with
      // its removal.
      sip_transaction_add_event(*refs[0].lock(), {.type = TIMEOUT_E});
      sip_transaction_add_event(transaction, {.type = TIMEOUT_E});
      for (const size_t victim : {1U, 2U, 3U}) {
        EXPECT_TRUE(sip_remove_transaction(stack, refs[victim]));
        EXPECT_FALSE(sip_remove_transaction(stack, refs[victim]));
      }
      for (int i = 0; i < 4; ++i) start_request();
    }
    // `message` must still be readable although its transaction was removed above.
    order += message.cseq->number;
  };
  execute();
  // 3 is gone before its turn, and the four started during the walk, 5 to 8, are still reached by
  // it.
  EXPECT_EQ(order, "01245678");
  EXPECT_TRUE(refs[2].expired());
  execute();
  EXPECT_EQ(order, "012456780");
}

TEST_F(Stack, RemovedTransactionSendsAndReportsNothingMore) {
  // The locked pointer keeps the object alive after its removal, so that the last line can try to
  // use it.
  const auto invite = send({}).lock();
  answer(receive(request_text{}), 180);
  const sip_message success = response_to(*invite->orig_request, 200);
  reset();
  on_message = [this](sip_cb_kind, sip_transaction& transaction, const sip_message&) {
    sip_remove_transaction(stack, transaction);
  };
  receive(success);
  // Without the removal in the callback, 13 would be followed by the 180 going out again.
  receive(request_text{});
  EXPECT_EQ(reports, (ints{5, 13}));
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(sip_transaction_add_message(*invite, success));
}

TEST_F(Stack, TerminatedTransactionIsInertUntilItIsRemoved) {
  // With no kill callback nobody takes the ended transaction off the list. It still matches the
  // repeated INVITE, which therefore neither starts a new transaction nor gets a response.
  stack.kill_callbacks[IST] = {};
  const auto invite = receive(request_text{});
  answer(invite, 200);
  sip_transaction_give_up(*invite.lock());
  receive(request_text{});
  run_for(1h);
  EXPECT_EQ(reports, (ints{12, 17}));
  EXPECT_TRUE(sip_remove_transaction(stack, invite));
}

TEST_F(Stack, TracesEachTransactionOfAShortList) {
  const auto ask_timeout = [this] { sip_timers_gettimeout(stack); };
  EXPECT_EQ(trace_of(ask_timeout), "");

  send({});
  answer(receive(request_text{}), 486);
  answer(receive(request_text{.via = numbered_via(0)}), 486);
  receive(request_text{.method = "ACK", .via = numbered_via(0)});
  send({.method = "BYE"});
  receive(response_to(*send({.method = "INFO"}).lock()->orig_request, 200));
  // A server transaction for a method other than INVITE leaves no line in the trace below.
  receive(request_text{.method = "BYE"});
  // The texts are compared exactly, uneven spaces included.
  const std::string client = "ict list is not empty!(0)\nICT_CALLING\nICT_CALLING\n";
  const std::string completed = "ist list is not empty!\nIST_COMPLETED\nIST_COMPLETED\n";
  const std::string others =
      "nict list is not empty!\nNICT_PROCEEDING or NICT_TRYING\nNICT_PROCEEDING or  NICT_TRYING\n"
      "nict list is not empty!\n NICT_COMPLETED\n";
  EXPECT_EQ(trace_of(ask_timeout),
            client + completed + "ist list is not empty!\nIST_CONFIRMED\n" + others);

  for (int i = 1; i < 50; ++i) answer(receive(request_text{.via = numbered_via(i)}), 404);
  // In a long list one server INVITE is traced in place of all, so the confirmed one no longer
  // shows.
  EXPECT_EQ(trace_of(ask_timeout), client + completed + others);

  // Past the BYE's first repeat at 500 ms and the 5 s for which the answered INFO lingers.
  clock.advance(6s);
  EXPECT_EQ(trace_of([this] { queue_timers(); }),
            "find a nict e timeout event\nfind a nict k timeout event\n");
  EXPECT_EQ(trace_of([this] { execute(); }),
            "timeout e = 3\nevent = 3\ntimeout e = 3\nevent = 5\n");

  clock.advance(30s);  // Past timer F of the BYE, whose timer E is also due.
  EXPECT_EQ(trace_of([this] { queue_timers(); }), "find a nict f timeout event\n");
}

}  // namespace
}  // namespace fxsipd
