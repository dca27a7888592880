/*
 * Tests how SIP URIs are read, written, looked up by parameter and compared. Parsing splits a sip
 * or sips URI into unescaped parts, and other schemes keep everything after the colon as one
 * string. Writing escapes again whatever may not stand raw, so most tests go from text to record
 * and back. Comparison works on the parsed records, where `%61` and `a` are already the same.
 */
#include "sip/uri.h"

#include <cstdlib>

#include "rewrite.h"

namespace fxsipd {
namespace {

TEST(SipUri, PartsAreStoredUnescaped) {
  // Each part is unescaped after the split, so the decoded ';' and '=' in Replaces do not start
  // new parameters. `y=` with nothing after it is stored like a name without a value, and the host
  // loses its brackets.
  EXPECT_EQ(sip_uri_parse("SIPS:a%20b:p%40w@[::1]:5061;x=%41;LR?Replaces=1%3Bt%3D2&y="),
            (sip_uri{.scheme = "SIPS",
                     .username = "a b",
                     .password = "p@w",
                     .host = "::1",
                     .port = "5061",
                     .params = {{"x", "A"}, {"LR"}},
                     .headers = {{"Replaces", "1;t=2"}, {"y"}}}));
  EXPECT_EQ(sip_uri_parse("tel:+1@2;a"), (sip_uri{.scheme = "tel", .string = "+1@2;a"}));
  // A scheme that merely begins with sip is not split into user and host.
  EXPECT_EQ(sip_uri_parse("sipx:a@h"), (sip_uri{.scheme = "sipx", .string = "a@h"}));
}

TEST(SipUri, Rewrites) {
  // In `sip:1;isub=2?@h` the ';' and '?' belong to the user name, because an '@' follows. A '%'
  // without two hex digits after it is taken literally, so it is written as `%25`. An empty port,
  // password or host refuses the whole URI, whereas a bad parameter only cuts its list short.
  expect_rewrites(sip_uri_parse, sip_uri_to_str,
                  {
                      {"sip:u:p@h:5060;a=b;lr?x=y&z=w"},
                      {"sip:[2001:db8::1]"},
                      {"sip:1;isub=2?@h"},
                      {"tel:+15550100;ext=1"},
                      // Only these two schemes are SIP's (RFC 3261 section 19.1).
                      {"SIP:a@h"},
                      {"sipx:a@h:5060;x?y"},
                      {"soap.beep://h:3002"},
                      {"sip:*21# \xe9@h", "sip:*21%23%20%E9@h"},
                      {"sip:100%@h;a=%zz", "sip:100%25@h;a=%25zz"},
                      // A bad pair ends its list and no more.
                      {"sip:h;a;;b?x=1", "sip:h;a?x=1"},
                      {"sip:h;a;b=;c", "sip:h;a"},
                      {"sip:h?a=1&b&c=2", "sip:h?a=1"},
                      {"sip:h?a=&b=1", "sip:h"},
                      // What was decoded cannot come out raw.
                      {"sip:a%00@h;p=1%0D%0A2?Replaces=1%0D%0AVia:%20x%00%3E"},
                      {"", refused},
                      {"example.org", refused},
                      {"s:host", refused},
                      {"<sip:a@h>", refused},
                      {"1ip:a@h", refused},
                      {"tel:1", refused},
                      {"sip:", refused},
                      {"sip:@h", refused},
                      {"sip:u:@h", refused},
                      {"sip:u@:5060", refused},
                      {"sip:h:", refused},
                      {"sip:h:12345678", refused},
                      {"sip:::1]", refused},
                      {"sip:h?a=1;b", refused},
                  });
}

TEST(SipUri, HeaderStoredEscapedIsNotEscapedTwice) {
  // The value goes in already escaped as `1%40a.b%3Bto-tag%3D2`, with '-' and '.' named as
  // characters to leave alone. If the writer escaped the '%' again, `%40` would become `%2540` and
  // the reader would get the wrong text back.
  const sip_uri uri{
      .host = "h",
      .headers = {{"Replaces", sip_uri_escape_nonascii_and_nondef("1@a.b;to-tag=2", "-.")}}};
  EXPECT_EQ(sip_uri_to_str(uri), "sip:h?Replaces=1%40a.b%3Bto-tag%3D2");
  // The canonical form writes the same stored value with its escapes resolved.
  EXPECT_EQ(sip_uri_to_str_canonical(uri), "sip:h?Replaces=1@a.b;to-tag=2");
}

TEST(SipUri, ParametersAreFoundByTheirWholeName) {
  sip_params params{{"lrx", "1"}, {"LR"}};
  // "lrx" comes first in the list, so a search that compared only the beginning of the name would
  // return the wrong entry.
  EXPECT_EQ(sip_uri_param_get_byname(params, "lr"), &params[1]);
  EXPECT_EQ(sip_uri_param_get_byname(params, "l"), nullptr);
  // An existing parameter keeps its place and its spelling and only takes the new value; an
  // unknown one is trimmed and appended.
  sip_uri_param_set(params, "LRX", "2");
  sip_uri_param_set(params, " new ", " 3 ");
  EXPECT_EQ(sip_generic_params_to_str(params), ";lrx=2;LR;new=3");
}

// The switch cannot be undone, so it is thrown in a child process.
TEST(SipUriDeathTest, PoundCanGoOutUnescaped) {
  // The second call tries to switch back and has no effect, so '#' still goes out raw while the
  // space is escaped.
  const auto written_plain = [] {
    set_sip_pound_as_alphanum(1);
    set_sip_pound_as_alphanum(0);
    return sip_uri_to_str({.username = "*21# ", .host = "h"}) == "sip:*21#%20@h";
  };
  // The lambda runs only in the child, which hands its result back as the exit code. `_Exit` ends
  // that process without running exit handlers or static destructors.
  EXPECT_EXIT(std::_Exit(written_plain() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// RFC 3261 section 19.1.4, its examples first. Each pair is compared both ways round.
TEST(SipUri, ComparedPartByPart) {
  struct pair {
    const char* a;
    const char* b;
    bool same;
  };
  // A parameter on one side only is ignored, as newparam is, unless it is transport, user, ttl,
  // method or maddr. One present on both sides must agree, so security=on and security=off differ.
  // Headers on one side only make a difference, while their order does not. User names are
  // case-sensitive and hosts are not, and a port of 5060 differs from no port.
  const pair pairs[] = {
      {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", true},
      {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", true},
      {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;newparam=5", true},
      {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
       "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", true},
      {"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
       "sip:alice@atlanta.com?priority=urgent&subject=project%20x", true},
      {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP", false},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", false},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", false},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000;transport=tcp", false},
      {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting", false},
      {"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4", false},
      {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;security=off", false},
      // Where a registrar may list another device of the same account.
      {"sip:1001@192.0.2.1:5060", "sip:1001@192.0.2.9:5060", false},
      {"sip:1001@192.0.2.1:5060", "sip:1002@192.0.2.1:5060", false},
      {"sip:1001@192.0.2.1:5060", "sip:1001@192.0.2.1:5062", false},
      {"sip:1001@192.0.2.1", "sips:1001@192.0.2.1", false},
      {"sip:1001@192.0.2.1", "sip:1001:pw@192.0.2.1", false},
      {"sip:1001@192.0.2.1", "sip:192.0.2.1", false},
      {"sip:1001@192.0.2.1;user=phone", "sip:1001@192.0.2.1", false},
      {"sip:1001@192.0.2.1;maddr=192.0.2.2", "sip:1001@192.0.2.1", false},
      {"sip:1001@192.0.2.1;ttl=1", "sip:1001@192.0.2.1", false},
      {"sip:1001@192.0.2.1;method=INVITE", "sip:1001@192.0.2.1;method=invite", true},
      {"sip:1001@192.0.2.1;lr;expires=60", "sip:1001@192.0.2.1;ob", true},
      {"sip:1001@[2001:DB8::1]:5060", "sip:1001@[2001:db8::1]:5060", true},
      {"tel:+15550100", "TEL:+15550100", true},
      {"tel:+15550100", "tel:+15550101", false},
  };
  for (const auto& [a, b, same] : pairs) {
    SCOPED_TRACE(std::string(a) + " and " + b);
    const auto first = sip_uri_parse(a);
    const auto second = sip_uri_parse(b);
    // Both are dereferenced next, so a pair that does not parse must stop the test here.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(sip_uri_compare(*first, *second), same);
    // Swapping the sides catches a comparison that looks only at the parameters of its first
    // argument.
    EXPECT_EQ(sip_uri_compare(*second, *first), same);
  }
}

}  // namespace
}  // namespace fxsipd
