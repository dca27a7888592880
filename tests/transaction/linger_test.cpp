#include "transaction/rig.h"
#include "transaction/sip_linger.h"

namespace fxsipd {
namespace {

class Lingering : public stack_rig {
 protected:
  // Answers as the user agent answers a scanner.
  void refuse_from_now_on() {
    on_message = [](sip_cb_kind kind, sip_transaction& transaction, const sip_message& request) {
      if (kind == CBK_IST_INVITE_RECEIVED || kind == CBK_NIST_OPTIONS_RECEIVED) {
        sip_transaction_add_message(transaction, response_to(request, 404));
      }
    };
  }
};

TEST_F(Lingering, FloodStaysWithinTheBoundAndSparesARingingCall) {
  const auto ringing = receive(request_text{});
  answer(ringing, 180);
  refuse_from_now_on();
  stack.cb_send_message = [](auto&&...) { return 0; };

  sip_message requests[] = {request_text{}.parsed(), request_text{.method = "OPTIONS"}.parsed(),
                            request_text{.method = "SUBSCRIBE"}.parsed()};
  size_t most_ist = 0;
  size_t most_nist = 0;
  for (size_t i = 0; i < 100'000; ++i) {
    sip_message& request = requests[i % 3];
    sip_uri_param_set(request.vias[0].params, "branch", "z9hG4bKn" + std::to_string(i));
    receive(request);
    most_ist = std::max(most_ist, stack.ist_transactions.size());
    most_nist = std::max(most_nist, stack.nist_transactions.size());
  }
  EXPECT_EQ(most_ist, 1 + SIP_MAX_LINGERING);
  EXPECT_EQ(most_nist, SIP_MAX_LINGERING);
  EXPECT_EQ(stack.ist_transactions.size(), 257U);
  EXPECT_EQ(stack.nist_transactions.size(), 256U);

  run_for(32s);
  EXPECT_EQ(ends.size(), 100'000U);
  EXPECT_TRUE(stack.nist_transactions.empty());
  ASSERT_EQ(stack.ist_transactions.size(), 1U);
  answer(ringing, 200);
  EXPECT_TRUE(stack.ist_transactions.empty());
}

TEST_F(Lingering, TheOneThatHasLingeredLongestEndsFirst) {
  const auto long_call = receive(request_text{});
  const auto given_up = receive(request_text{.via = numbered_via(0)});
  sip_transaction_give_up(*given_up.lock());
  refuse_from_now_on();
  const auto first_refused = receive(request_text{.via = numbered_via(1)});
  for (int i = 2; i < 256; ++i) receive(request_text{.via = numbered_via(i)});
  EXPECT_TRUE(ends.empty());

  clock.advance(1ms);
  answer(long_call, 486);
  EXPECT_TRUE(given_up.expired());
  EXPECT_FALSE(first_refused.expired());
  receive(request_text{.via = numbered_via(256)});
  EXPECT_TRUE(first_refused.expired());
  EXPECT_FALSE(long_call.expired());
}

TEST_F(Lingering, TerminatedOnesThatAreStillListedAreNotEndedAgain) {
  int killed = 0;
  stack.kill_callbacks[NIST] = [&](auto&&...) { ++killed; };
  for (int i = 0; i < 260; ++i) receive(request_text{.method = "INFO", .via = numbered_via(i)});
  EXPECT_EQ(killed, 4);
  run_for(1h);
  EXPECT_EQ(killed, 260);
}

TEST_F(Lingering, PaddingIsDroppedOrElseCostsTheRequestItsPlace) {
  const std::string padding(60'000, 'x');
  const auto padded = receive(request_text{.more = "Subject: " + padding + "\r\n"});
  EXPECT_EQ(padded.lock()->orig_request->headers.size(), 1U);  // The call may need all of it.
  answer(padded, 486);
  receive(request_text{.method = "ACK", .more = "Subject: " + padding + "\r\n"});
  EXPECT_TRUE(padded.lock()->orig_request->headers.empty());
  EXPECT_TRUE(padded.lock()->ack->headers.empty());

  // A response repeats the Via, so this padding has to stay, in three copies.
  refuse_from_now_on();
  for (int i = 0; i < 20; ++i) receive(request_text{.via = numbered_via(i) + ";p=" + padding});
  EXPECT_EQ(sent.size(), 21U);
  EXPECT_EQ(stack.ist_transactions.size(), 1 + SIP_MAX_LINGERING_BYTES / (3 * padding.size()));
  EXPECT_FALSE(padded.expired());
}

}  // namespace
}  // namespace fxsipd
