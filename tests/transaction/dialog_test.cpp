#include "transaction/rig.h"
#include "transaction/sip_dialog.h"

namespace fxsipd {
namespace {

const std::string alice = "<sip:alice@example.com>";
const std::string bob = "<sip:bob@example.com>";
const std::string routed_from_bob =
    "Record-Route: <sip:p1;lr>, <sip:p2;lr>\r\nContact: <sip:bob>\r\n";

// A response with just these headers.
sip_message response(int status, const request_text& headers) {
  sip_message message = headers.parsed();
  message.sip_method.clear();
  message.req_uri = {};
  message.status_code = status;
  return message;
}

std::string summary(const sip_dialog& dialog) {
  std::string text = dialog.call_id + (dialog.type == DIALOG_CALLER ? " caller" : " callee") +
                     (dialog.state == DIALOG_EARLY ? " early" : " confirmed") +
                     " local=" + dialog.local_uri.url.username + "/" + dialog.local_tag + "/" +
                     std::to_string(dialog.local_cseq) +
                     " remote=" + dialog.remote_uri.url.username + "/" + dialog.remote_tag + "/" +
                     (dialog.remote_cseq ? std::to_string(*dialog.remote_cseq) : "none");
  for (const auto& route : dialog.route_set) text += " route=" + route.url.host;
  if (dialog.remote_contact_uri) text += " target=" + dialog.remote_contact_uri->url.host;
  return text;
}

TEST(Dialog, CallerLearnsRoutesOnlyWhileEarlyAndTheTargetAlways) {
  sip_dialog dialog = sip_dialog_init_as_uac(response(180, {.cseq = "7 INVITE"})).value();
  EXPECT_EQ(summary(dialog), "c1@example.com caller early local=alice/a/7 remote=bob//none");

  const sip_message success = response(200, {.to = bob + ";tag=b", .more = routed_from_bob});
  sip_dialog without_routes = dialog;
  sip_dialog_update_route_set_as_uac(dialog, success);
  EXPECT_EQ(summary(dialog),
            "c1@example.com caller confirmed local=alice/a/7 remote=bob//none route=p1 route=p2 "
            "target=bob");

  sip_dialog_update_route_set_as_uac(without_routes, response(200, {}));
  sip_dialog_update_route_set_as_uac(without_routes, success);
  sip_dialog_update_tag_as_uac(without_routes, success);
  EXPECT_EQ(summary(without_routes),
            "c1@example.com caller confirmed local=alice/a/7 remote=bob/b/none target=bob");

  sip_dialog early = sip_dialog_init_as_uac(response(183, {.more = routed_from_bob})).value();
  sip_dialog_update_route_set_as_uac(early, response(180, {.more = "Record-Route: <sip:p3>\r\n"}));
  EXPECT_EQ(summary(early),
            "c1@example.com caller early local=alice/a/1 remote=bob//none route=p1 route=p2 "
            "target=bob");
}

TEST(Dialog, CalleeTakesTheTargetFromRequestsAndTheRestFromItsResponse) {
  const sip_message invite = request_text{.more = "Contact: <sip:alice>\r\n"}.parsed();
  const request_text headers{.to = bob + ";tag=b", .cseq = "7 INVITE", .more = routed_from_bob};
  sip_dialog dialog = sip_dialog_init_as_uas(invite, response(200, headers)).value();
  EXPECT_EQ(summary(dialog),
            "c1@example.com callee confirmed local=bob/b/7 remote=alice/a/7 route=p1 route=p2 "
            "target=alice");

  const request_text reinvite{.cseq = "8 INVITE",
                              .more = "Contact: <sip:moved>\r\nRecord-Route: <sip:p3>\r\n"};
  sip_dialog_update_route_set_as_uas(dialog, reinvite.parsed());
  EXPECT_TRUE(sip_dialog_update_cseq_as_uas(dialog, reinvite.parsed()));
  // Out of order, and then in order without a step.
  EXPECT_FALSE(sip_dialog_update_cseq_as_uas(dialog, request_text{.cseq = "7 INFO"}.parsed()));
  EXPECT_TRUE(sip_dialog_update_cseq_as_uas(dialog, request_text{.cseq = "8 INFO"}.parsed()));
  EXPECT_EQ(summary(dialog),
            "c1@example.com callee confirmed local=bob/b/7 remote=alice/a/8 route=p1 route=p2 "
            "target=moved");

  EXPECT_EQ(summary(sip_dialog_init_as_uac_with_remote_request(headers.parsed(), 3).value()),
            "c1@example.com caller early local=bob/b/3 remote=alice/a/7");
}

// RFC 3261 section 8.1.1.5: a CSeq number goes up to 2^32 - 1.
TEST(Dialog, CSeqNumbersHaveAll32Bits) {
  const request_text headers{.to = bob + ";tag=b", .cseq = "4294967294 INVITE"};
  sip_dialog dialog = sip_dialog_init_as_uas(headers.parsed(), response(200, headers)).value();
  EXPECT_FALSE(sip_dialog_update_cseq_as_uas(dialog, request_text{.cseq = "5 INFO"}.parsed()));
  EXPECT_FALSE(
      sip_dialog_update_cseq_as_uas(dialog, request_text{.cseq = "2147483648 INFO"}.parsed()));
  EXPECT_TRUE(
      sip_dialog_update_cseq_as_uas(dialog, request_text{.cseq = "4294967295 BYE"}.parsed()));
  EXPECT_EQ(summary(dialog),
            "c1@example.com callee confirmed local=bob/b/4294967294 "
            "remote=alice/a/4294967295");
}

TEST(Dialog, NeedsOurOwnTagAndTheBasicHeaders) {
  EXPECT_FALSE(sip_dialog_init_as_uac(response(200, {.from = alice})));
  EXPECT_FALSE(sip_dialog_init_as_uas({}, response(200, {})));

  const sip_dialog dialog = sip_dialog_init_as_uac(response(180, {})).value();
  sip_message damaged[4];
  std::fill_n(damaged, 4, response(200, {}));
  damaged[0].call_id.reset();
  damaged[1].from.reset();
  damaged[2].to.reset();
  damaged[3].cseq.reset();
  for (const sip_message& message : damaged) {
    EXPECT_FALSE(sip_dialog_init_as_uac(message));
    EXPECT_EQ(sip_dialog_match_as_uac(dialog, message), !message.cseq);
    EXPECT_FALSE(sip_dialog_match_as_uas(dialog, message));
  }
}

// A request names our tag in its To, except a CANCEL, which may have none.
TEST(Dialog, MatchesByTagsOrWithoutARemoteTagByParties) {
  const std::string bob_b = bob + ";tag=b";
  const std::string carol_b = "<sip:carol@example.com>;tag=b";
  const std::string alice_a = alice + ";tag=a";
  const sip_dialog tagged = sip_dialog_init_as_uac(response(183, {.to = bob_b})).value();
  const sip_dialog untagged = sip_dialog_init_as_uac(response(180, {})).value();
  const struct {
    const sip_dialog& dialog;
    std::string local, remote, call_id;
    bool response_matches, request_matches, cancel_matches;
  } cases[] = {
      {tagged, alice_a, bob_b, "c1@example.com", true, true, true},
      {tagged, alice_a, carol_b, "c1@example.com", true, true, true},
      {tagged, alice_a, bob_b, "c1", false, false, false},
      {tagged, alice_a, bob + ";tag=fork", "c1@example.com", false, false, false},
      {tagged, alice_a, bob, "c1@example.com", false, false, false},
      {tagged, alice, bob_b, "c1@example.com", false, false, true},
      {tagged, alice + ";tag=x", bob_b, "c1@example.com", false, false, false},
      {untagged, alice_a, bob_b, "c1@example.com", true, true, true},
      {untagged, alice_a, carol_b, "c1@example.com", false, false, false},
      {untagged, "<sip:alice@elsewhere>;tag=a", bob_b, "c1@example.com", false, false, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &each - cases);
    const request_text ours{.from = each.local, .to = each.remote, .call_id = each.call_id};
    const request_text theirs{.from = each.remote, .to = each.local, .call_id = each.call_id};
    const request_text cancel{
        .method = "CANCEL", .from = each.remote, .to = each.local, .call_id = each.call_id};
    EXPECT_EQ(sip_dialog_match_as_uac(each.dialog, response(200, ours)), each.response_matches);
    EXPECT_EQ(sip_dialog_match_as_uas(each.dialog, theirs.parsed()), each.request_matches);
    EXPECT_EQ(sip_dialog_match_cancel_as_uas(each.dialog, cancel.parsed()), each.cancel_matches);
  }
}

}  // namespace
}  // namespace fxsipd
