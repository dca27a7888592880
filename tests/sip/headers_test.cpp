/*
 * Runs the parsers, writers and comparison functions of the smaller SIP headers over tables of
 * short inputs. Rewrite tables show which spellings are accepted and the single form the writer
 * gives them. The matching tests build records, by parsing or directly, and check which
 * differences count. Default records are compared too, since two empty headers must not pass for
 * the same call or hop.
 */
#include "sip/headers.h"

#include "rewrite.h"
#include "sip/from.h"
#include "sip/via.h"

namespace fxsipd {
namespace {

TEST(SipFrom, Rewrites) {
  // Angle brackets decide who owns a parameter: lr inside them belongs to the URI, tag after them
  // to the header. Without brackets, the semicolon before '@' stays in the user name and the one
  // after the host starts the header's parameters, so `sip:a;b@h;tag=1` becomes
  // `<sip:a;b@h>;tag=1`. Escapes in header parameters are left as received.
  expect_rewrites(sip_from_parse, sip_from_to_str,
                  {
                      {R"(" Lee, \"<A>\"" <sip:a@h;lr>;tag=1;x)"},
                      {"Lee  Kim<sip:a@h> ; tag = 1", "Lee  Kim <sip:a@h>;tag=1"},
                      {R"(<sip:a@h>;+sip.instance="<urn:x>")"},
                      {"sip:a;b@h;tag=1", "<sip:a;b@h>;tag=1"},
                      {"<sip:a@h>;a=%41;b= ,;c=", "<sip:a@h>;a=%41;b;c"},
                      {"sip:h", "<sip:h>"},
                      {"<sip:h>"},
                      {"sip:h;tag=1", "<sip:h>;tag=1"},
                      {"ab:cd", "<ab:cd>"},
                      {"<sip:a@h", refused},
                      {"\"Lee <sip:a@h>", refused},
                      {"<sip:a@h:>", refused},
                      {"<sip:a@h>;a=;b", refused},
                      {"<sip:a@h>;", refused},
                  });
  // A star contact is written without its parameters, while an address keeps them.
  expect_rewrites(sip_contact_parse, sip_contact_to_str,
                  {{"*;expires=0", "*"}, {"<sip:a@h>;expires=0"}});
}

// Party and tag are judged separately. Display name and port do not affect the party, user names
// are case-sensitive, and when one side has no user name the host decides. Two absent tags match,
// but two tags without a value do not.
TEST(SipFrom, PartiesAndTags) {
  const struct {
    const char* a;
    const char* b;
    bool same_party;
    bool same_tag;
  } cases[] = {
      {"<sip:a@h>;tag=1", "X <sip:a@h:5070>;tag=1", true, true},
      {"<sip:a@h>;tag=1", "<sip:a@h>", true, false},
      {"<sip:a@h>;tag=x", "<sip:a@h>;tag=X", false, false},
      {"<sip:a@h>;TAG=1", "<sip:a@h>;tag=1", true, true},
      {"<sip:a@h>;tag", "<sip:a@h>;tag", true, false},
      {"<sip:a@h>", "<sip:A@h>", false, true},
      {"<sip:a@hh>", "<sip:hh>", true, true},
      {"<sip:a@h>", "<sip:a@g>", false, true},
      {"<tel:123>", "<tel:123>", true, true},
      {"<tel:123>", "<tel:124>", false, true},
  };
  for (const auto& c : cases) {
    // `value()` throws if a table entry does not parse, so a mistyped address cannot pass as a
    // mere mismatch.
    const sip_from a = sip_from_parse(c.a).value(), b = sip_from_parse(c.b).value();
    EXPECT_EQ(sip_from_compare(a, b), c.same_party) << c.a << " and " << c.b;
    EXPECT_EQ(sip_from_tag_match(a, b), c.same_tag) << c.a << " and " << c.b;
  }
}

TEST(SipHeaders, Rewrites) {
  expect_rewrites(sip_call_id_parse, sip_call_id_to_str,
                  {{"1"}, {"1@"}, {"1 @ h@i", "1@h@i"}, {"@h", refused}});
  expect_rewrites(sip_cseq_parse, sip_cseq_to_str, {{"1   BYE", "1 BYE"}, {"1\tBYE", refused}});
  // The writer puts a space before the first parameter only, so `a/b;c=1;d=2` gains one space.
  expect_rewrites(sip_content_type_parse, sip_content_type_to_str,
                  {{"a / b", "a/b"},
                   {"a/b;c=1;d=2", "a/b ;c=1;d=2"},
                   {"a/b;c", "a/b ;c"},
                   {"a", refused},
                   {"/b", refused},
                   {"a/;c=1", refused}});
  expect_rewrites(sip_call_info_parse, sip_call_info_to_str,
                  {{"<http://h/;a> ;b=1;c", "<http://h/;a>;b=1;c"}, {"http://h/", refused}});
  expect_rewrites(sip_accept_encoding_parse, sip_accept_encoding_to_str,
                  {{"gzip ;q=1", "gzip;q=1"}, {";q=1", refused}});
}

TEST(SipHeaders, Matches) {
  // An ACK belongs to the INVITE with the same number, although the methods differ; a CANCEL does
  // not get this exception.
  EXPECT_TRUE(sip_cseq_match({"INVITE", "1"}, {"ACK", "1"}));
  EXPECT_FALSE(sip_cseq_match({"INVITE", "1"}, {"CANCEL", "1"}));
  EXPECT_FALSE(sip_cseq_match({"INVITE", "1"}, {"INVITE", "2"}));
  EXPECT_TRUE(sip_call_id_match({"a", "h"}, {"a", "h"}));
  // An empty host, as in `1@`, is not the same as no host at all.
  EXPECT_FALSE(sip_call_id_match({"a", ""}, {"a"}));
  EXPECT_FALSE(sip_call_id_match({}, {}));

  const sip_via via = sip_via_parse("SIP/2.0/UDP h;a;b").value();
  EXPECT_TRUE(sip_via_match(via, sip_via_parse("SIP/2.0/UDP  h ;a;b").value()));
  // The same parameters in another order make a different Via.
  EXPECT_FALSE(sip_via_match(via, sip_via_parse("SIP/2.0/UDP h;b;a").value()));
  EXPECT_FALSE(sip_via_match({}, {}));
}

TEST(SipVia, Parts) {
  // Brackets are removed from the IPv6 host here and put back by the writer. The semicolon inside
  // the parentheses belongs to the comment and starts no parameter.
  EXPECT_EQ(sip_via_parse("SIP / 2.0 / UDP  [::1] : 5060;rport;branch=abc(edge; 1)"),
            (sip_via{.version = "2.0",
                     .protocol = "UDP",
                     .host = "::1",
                     .port = "5060",
                     .comment = "edge; 1",
                     .params = {{"rport"}, {"branch", "abc"}}}));
}

TEST(SipVia, Rewrites) {
  // The protocol name is not kept, so X comes out as SIP. An empty parameter ends the list: in
  // `h;a;;b` only a survives.
  expect_rewrites(sip_via_parse, sip_via_to_str,
                  {
                      {"SIP/2.0/UDP h"},
                      {"SIP/2.0/UDP [::1]:5060;received=[::2] (c)"},
                      {"SIP/2.0/UDP h:5060(c)", "SIP/2.0/UDP h:5060 (c)"},
                      {"X/2.0/UDP h;a;;b", "SIP/2.0/UDP h;a"},
                      {"SIP/2.0/UDP", refused},
                      {"SIP/2.0 h", refused},
                      {"SIP//UDP h", refused},
                      {"SIP/2.0/UDP ;a", refused},
                      {"SIP/2.0/UDP h:", refused},
                      {"SIP/2.0/UDP [::1;a=]", refused},
                      {"SIP/2.0/UDP [::1]:5060[::2]", refused},
                      {"SIP/2.0/UDP h[1", refused},
                      {"SIP/2.0/UDP h (c", refused},
                      {"SIP/2.0/UDP h ()", refused},
                  });
}

}  // namespace
}  // namespace fxsipd
