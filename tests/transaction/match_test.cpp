#include "transaction/rig.h"

namespace fxsipd {
namespace {

// Goes through the stack's search, so that the match key is tested with the rules.
class Matching : public stack_rig {
 protected:
  bool matches(const request_text& first, const request_text& second) {
    const auto transaction = receive(first).lock();
    EXPECT_TRUE(transaction);
    const bool found = sip_find_transaction(stack, sip_parse(second.str()).value()) == transaction;
    sip_remove_transaction(stack, transaction);
    return found;
  }
};

TEST_F(Matching, RequestByBranchSentByAndMethod) {
  const struct {
    const char* first;
    const char* second;
    bool match;
  } cases[] = {
      {"h:5070;branch=z9hG4bKa", "h:5070;rport;branch=z9hG4bKa", true},
      {"h;branch=z9hG4bKa", "h:5060;branch=z9hG4bKa", true},
      {"h:5060;branch=z9hG4bKa", "h;branch=z9hG4bKa", true},
      {"h;branch=z9hG4bKa", "h:5070;branch=z9hG4bKa", false},
      {"h:5070;branch=z9hG4bKa", "h;branch=z9hG4bKa", false},
      {"h;branch=z9hG4bKa", "H;branch=z9hG4bKa", false},
      {"h;branch=z9hG4bKa", "h;branch=z9hG4bKA", false},
      {"h;branch=z9hG4bKa", "h;branch=z9hG4bKab", false},
      {"h;branch=z9hG4bKa", "h", false},
      {"h", "h;branch=z9hG4bKa", false},
      {"h;branch=old", "h;branch=old", true},
      {"h;branch=old", "h;branch=new", false},
      {"h;branch=old", "h:5060;branch=old", false},
      {"h;branch", "h;branch", true},
  };
  const std::string udp = "SIP/2.0/UDP ";
  for (const auto& each : cases) {
    EXPECT_EQ(matches({.via = udp + each.first}, {.method = "ACK", .via = udp + each.second}),
              each.match)
        << each.first << " and " << each.second;
  }
  EXPECT_TRUE(matches({}, {.call_id = "other", .cseq = "2 INVITE"}));
  EXPECT_FALSE(matches({}, {.method = "CANCEL"}));
  EXPECT_FALSE(matches({.method = "BYE"}, {.method = "CANCEL"}));
}

TEST_F(Matching, Rfc2543RequestByItsHeaders) {
  const std::string tagged = "<sip:bob@example.com>;tag=b";
  struct {
    request_text first, second;
    bool match;
  } cases[] = {
      {{}, {}, true},
      {{}, {.method = "ACK", .to = tagged}, true},
      {{.to = tagged}, {.method = "ACK", .to = tagged}, true},
      {{.to = tagged}, {.method = "ACK"}, false},
      {{}, {.to = tagged}, false},
      {{}, {.from = "<sip:alice@example.com>;tag=other"}, false},
      {{}, {.call_id = "c1@elsewhere"}, false},
      {{}, {.cseq = "2 INVITE"}, false},
      {{.method = "BYE"}, {.method = "INFO"}, false},
  };
  for (auto& each : cases) {
    each.first.via = each.second.via = "SIP/2.0/UDP h";
    EXPECT_EQ(matches(each.first, each.second), each.match) << each.second.str();
  }
}

// RFC 3261 section 8.2.2.2: an INVITE that did not match the first, by another branch.
TEST_F(Matching, MergedRequestHasTheRequestOfAnOlderOneUnderWay) {
  const struct {
    request_text later;
    bool merged;
  } cases[] = {
      {{.via = numbered_via(2)}, true},
      {{.via = numbered_via(2), .to = "<sip:bob@example.com>;tag=b"}, false},
      {{.via = numbered_via(2), .from = "<sip:alice@example.com>;tag=other"}, false},
      {{.via = numbered_via(2), .call_id = "c2@example.com"}, false},
      {{.via = numbered_via(2), .cseq = "2 INVITE"}, false},
  };
  for (const auto& each : cases) {
    const auto first = receive({.via = numbered_via(1)}).lock();
    const auto later = receive(each.later).lock();
    EXPECT_EQ(sip_transaction_is_merged(stack, *later), each.merged) << each.later.str();
    EXPECT_FALSE(sip_transaction_is_merged(stack, *first));
    sip_remove_transaction(stack, *first);
    sip_remove_transaction(stack, *later);
  }
  // One that has ended is not under way any more, though it is still listed.
  stack.kill_callbacks.fill([](sip_kind, sip_transaction&) {});
  const auto first = receive({.via = numbered_via(1)});
  answer(first, 200);
  EXPECT_TRUE(first.lock());
  EXPECT_FALSE(sip_transaction_is_merged(stack, *receive({.via = numbered_via(2)}).lock()));
}

TEST_F(Matching, ResponseByBranchAndMethod) {
  const auto invite = send({}).lock();
  const auto cancel = send({.method = "CANCEL"}).lock();
  send({.method = "BYE", .via = "SIP/2.0/UDP h"});
  const auto taker = [this](const request_text& request) {
    return receive(response_to(request.parsed(), 100)).lock();
  };
  EXPECT_EQ(taker({.via = "SIP/2.0/UDP other;branch=z9hG4bK1", .call_id = "other"}), invite);
  EXPECT_EQ(taker({.method = "CANCEL"}), cancel);
  EXPECT_FALSE(taker({.via = "SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bK2"}));
  EXPECT_FALSE(taker({.method = "ACK"}));
  EXPECT_FALSE(taker({.method = "BYE"}));
  EXPECT_FALSE(taker({.method = "BYE", .via = "SIP/2.0/UDP h"}));
}

TEST_F(Matching, OutgoingMessageByTransactionId) {
  receive(request_text{.method = "BYE", .via = numbered_via(1)});
  const auto second = receive(request_text{.method = "BYE", .via = numbered_via(2)}).lock();
  sip_event event = sip_new_outgoing_sipmessage(response_to(*second->orig_request, 200)).value();
  EXPECT_FALSE(sip_find_transaction_and_add_event(stack, event));
  event.transaction_id = second->transaction_id;
  EXPECT_TRUE(sip_find_transaction_and_add_event(stack, event));
  execute();
  EXPECT_EQ(second->state, NIST_COMPLETED);
}

TEST_F(Matching, IncompleteRequestNeitherMatchesNorMakesATransaction) {
  const request_text request{.via = "SIP/2.0/UDP h"};
  receive(request);
  void (*const damages[])(sip_message&) = {
      [](sip_message& m) { m.vias.clear(); },
      [](sip_message& m) { m.vias[0].protocol.clear(); },
      [](sip_message& m) { m.from.reset(); },
      [](sip_message& m) { m.to.reset(); },
      [](sip_message& m) { m.cseq.reset(); },
      [](sip_message& m) { m.call_id.reset(); },
      [](sip_message& m) { m.cseq->method = "BYE"; },
  };
  for (const auto& damage : damages) {
    sip_message damaged = request.parsed();
    damage(damaged);
    EXPECT_FALSE(receive(damaged).lock()) << "damage " << &damage - damages;
  }
  EXPECT_EQ(reports, ints{12});
}

}  // namespace
}  // namespace fxsipd
