// Challenges on the way: proxies of several realms.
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
  expect_credentials(call.expect_each({"ACK", "INVITE"}), {"b", "a"});

  const sip_text ack = call.answer();
  EXPECT_EQ(ack.cseq(), call.invite.cseq());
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

  // The ACK of the 2xx carries the newest credentials of a proxy (RFC 3261 section 13.2.2.4).
  const sip_text ack = call.answer();
  EXPECT_EQ(ack.cseq(), hold.cseq());
  EXPECT_EQ(ack.header("Proxy-Authorization"), hold.header("Proxy-Authorization"));
  phone.send(":hold");
  call.accept_retrieve();
  phone.take();
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
