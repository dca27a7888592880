// Challenges on the way: proxies of several realms, and the algorithms of a challenge.
#include "core/text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using credentials = scenario;

std::string challenge_of(std::string_view header, std::string_view realm, std::string_view more) {
  return concat({header, ": Digest realm=\"", realm, "\", nonce=\"n-", realm, "\"", more});
}

// 407 from a proxy of `realm`.
sip_text challenge_by(rig_peer& peer, const sip_text& request, std::string_view realm) {
  return peer.reply(request, 407, {{challenge_of("Proxy-Authenticate", realm, "")}});
}

// Each proxy that challenged an attempt finds its own credentials in every later one, the newest
// first.
void expect_credentials(const sip_text& request, const texts& realms) {
  texts found;
  for (const std::string& value : request.credentials()) {
    found.push_back(sip_text{"X: " + value}.param("X", "realm"));
  }
  EXPECT_EQ(found, realms);
  for (const std::string& realm : realms) {
    EXPECT_TRUE(request.is_authorized(OWN_PASSWORD, realm)) << realm;
  }
}

TEST_F(credentials, call_passes_two_proxies_that_each_challenge) {
  start_registered();
  sip_leg call = dial(phone);
  challenge_by(server, call.invite, "a");
  expect_credentials(call.expect_each({"ACK", "INVITE"}), {"a"});
  challenge_by(server, call.invite, "b");
  const sip_text invite = call.expect_each({"ACK", "INVITE"});
  expect_credentials(invite, {"b", "a"});

  // The ACK of the 2xx carries the same credentials as the INVITE (RFC 3261 section 13.2.2.4).
  const sip_text ack = call.answer();
  EXPECT_EQ(ack.cseq(), invite.cseq());
  EXPECT_EQ(ack.credentials(), invite.credentials());
  phone.expect({"ss", "callstate 555,,0", "SCRI", "LED:OFF", "CONNECTED"});
  phone.expect_media({"on ulaw " + call.rtp_address()});
  hang_up(phone, call);
}

TEST_F(credentials, reinvite_passes_two_proxies_that_each_challenge) {
  start_registered();
  sip_leg call = call_out(phone);
  phone.send(":hold");
  challenge_by(server, call.expect("INVITE"), "a");
  expect_credentials(call.expect_each({"ACK", "INVITE"}), {"a"});
  challenge_by(server, call.invite, "b");
  const sip_text hold = call.expect_each({"ACK", "INVITE"});
  expect_credentials(hold, {"b", "a"});

  // The ACK of the 2xx carries the same credentials as the re-INVITE (RFC 3261 section 13.2.2.4).
  const sip_text ack = call.answer();
  EXPECT_EQ(ack.cseq(), hold.cseq());
  EXPECT_EQ(ack.credentials(), hold.credentials());
  phone.send(":hold");
  call.accept_retrieve();
  phone.take();
  hang_up(phone, call);
}

// RFC 8760: of the challenges offered, the first that an MD5 digest can answer.
TEST_F(credentials, first_challenge_of_an_algorithm_we_have_is_answered) {
  start();
  const texts challenges = {
      challenge_of("WWW-Authenticate", "sha", ", algorithm=SHA-256"),
      challenge_of("WWW-Authenticate", "md5", ", algorithm=MD5"),
      challenge_of("WWW-Authenticate", "test", ""),
  };
  server.reply(server.expect("REGISTER"), 401, {challenges});
  const sip_text registering = server.expect("REGISTER");
  EXPECT_EQ(registering.param("Authorization", "algorithm"), "MD5");
  EXPECT_TRUE(registering.is_authorized(OWN_PASSWORD, "md5", server.host));
  finish_registration();
  server.reply(registering, 200);

  sip_leg call = dial(phone);
  server.reply(call.invite, 401, {{challenges[0], challenges[2]}});
  const sip_text invite = call.expect_each({"ACK", "INVITE"});
  EXPECT_EQ(invite.param("Authorization", "algorithm"), "");
  EXPECT_TRUE(invite.is_authorized(OWN_PASSWORD, "test"));
  call.refuse(486);
  phone.send("hu").take();
}

TEST_F(credentials, challenge_of_no_algorithm_we_have_fails_the_request) {
  start();
  const sip_parts sha_only = {{challenge_of("WWW-Authenticate", "sha", ", algorithm=SHA-256"),
                               challenge_of("Proxy-Authenticate", "sha", ", algorithm=SHA-512")}};
  // As after a 401 without any challenge: the next REGISTER goes without credentials.
  server.reply(server.expect("REGISTER"), 401, sha_only);
  const sip_text registering = server.expect("REGISTER");
  EXPECT_EQ(registering.credentials(), texts{});
  finish_registration();
  server.reply(registering, 200);

  sip_leg call = dial(phone);
  server.reply(call.invite, 407, sha_only);
  call.expect("ACK");
  phone.expect_among({"display LINE BUSY", "bz"});
  phone.send("hu").take();

  call = call_out(phone);
  phone.send("hu");
  server.reply(call.expect("BYE"), 401, sha_only);
  call.expect_nothing();
}

// The digest uri is a quoted string (RFC 2617 section 3.2.2), so a quote or a backslash in the far
// end's user, which its URI carries escaped, stays escaped in it.
TEST_F(credentials, far_user_with_a_quote_stays_escaped_in_the_digest_uri) {
  start_registered();
  sip_leg call = call_in(phone, "a%22b%5Cc");
  phone.send("hu");
  server.challenge(call.expect("BYE"));
  const sip_text bye = call.expect("BYE");
  EXPECT_EQ(bye.param("Authorization", "uri"), "sip:a%22b%5Cc@127.0.0.2");
  EXPECT_TRUE(bye.is_authorized(OWN_PASSWORD));
  call.reply(200);
  phone.take();
}

}  // namespace
}  // namespace fxsipd
