/*
 * Checks Digest credentials and challenges in both directions, text to record and record to text.
 * The first two tests compare against records filled by position, so they pin the order of the
 * fields as well as the names looked up in the text. The remaining cases go through
 * `expect_rewrites`, which parses a string and compares what the writer makes of it.
 */
#include "sip/auth.h"

#include "rewrite.h"

namespace fxsipd {
namespace {

TEST(SipAuth, EveryCredentialHasItsFieldAndItsPlace) {
  // No two values are alike, so one that lands in the wrong field fails the comparison. Quoted
  // values keep their quotes in the record.
  constexpr std::string_view text =
      R"(Digest username="u", realm="r", nonce="n", uri="sip:a,b", response="0f", digest="d", )"
      R"(algorithm=MD5, cnonce="c", opaque="o\"", qop=auth, nc=1)";
  const sip_authorization credentials{"Digest",      "\"u\"",    "\"r\"", "\"n\"",
                                      "\"sip:a,b\"", "\"0f\"",   "\"d\"", "MD5",
                                      "\"c\"",       R"("o\"")", "auth",  "1"};
  EXPECT_EQ(sip_authorization_parse(text), credentials);
  EXPECT_EQ(sip_authorization_to_str(credentials), text);
  expect_rewrites(sip_authorization_parse, sip_authorization_to_str,
                  {{R"(Digest realm="r", nonce="n", response="0f", nc=1)"}});
}

TEST(SipAuth, EveryChallengeParameterHasItsFieldAndItsPlace) {
  const sip_www_authenticate challenge{"Digest", "\"r\"", "\"d\"", "\"n\"",
                                       "\"o\"",  "FALSE", "MD5",   "\"auth,auth-int\""};
  // Parameters are found by name, whatever their order or case, and domain is found even with no
  // comma before it.
  EXPECT_EQ(sip_www_authenticate_parse(R"(Digest qop="auth,auth-int",algorithm=MD5 ,stale=FALSE,)"
                                       R"(opaque="o",NONCE = "n" domain="d",realm="r")"),
            challenge);
  EXPECT_EQ(sip_www_authenticate_to_str(challenge),
            R"(Digest realm="r", domain="d", nonce="n", opaque="o", stale=FALSE, algorithm=MD5, )"
            R"(qop="auth,auth-int")");
}

TEST(SipAuth, ChallengesAsRegistrarsSendThem) {
  constexpr std::string_view plain = R"(Digest realm="r", nonce="n")";
  // Unknown and repeated parameters are dropped, and the nonce inside the quoted x is not taken
  // for the real one. An unclosed quote refuses the challenge even within an unknown parameter.
  expect_rewrites(
      sip_www_authenticate_parse, sip_www_authenticate_to_str,
      {
          {R"(Digest realm="r", nonce="n", a=1)", plain},
          {R"(Digest x="a, nonce=\"b\"", nonce_count="1", realm="r", nonce="n")", plain},
          {R"(Digest realm="r", opaque="", nonce="n", realm="second")", plain},
          {R"(Digest qop=auth, realm="r", nonce="n")", R"(Digest realm="r", nonce="n", qop=auth)"},
          {R"(Digest realm="r", nonce="n", qop=auth)"},
          {R"(Digest realm="", nonce="n")", unwritable},
          {R"(Digest realm=r, nonce="n")", refused},
          {R"(Digest realm="r", nonce="n)", refused},
          {R"(Digest stale=, realm="r", nonce="n")", refused},
          {R"(Digest realm="r", nonce="n", x="a,b)", refused},
          {"Digest", refused},
      });
}

}  // namespace
}  // namespace fxsipd
