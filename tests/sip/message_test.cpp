/*
 * Exercises changes to a `sip_message` in place: setting single headers, adding repeated ones, and
 * noting a request's source address in its top Via. The setters report success as a bool, and the
 * tests check both that result and what the message holds afterwards. The last test reads and
 * writes one MIME part on its own.
 */
#include "sip/message.h"

#include "rewrite.h"

namespace fxsipd {
namespace {

TEST(SipMessage, FailedSetterLeavesTheMessageAsItWas) {
  sip_message message;
  // True does not mean that something was stored: an empty From and a Content-Type without a slash
  // are both accepted, yet the message still equals a default one below.
  EXPECT_TRUE(sip_message_set_from(message, ""));
  EXPECT_TRUE(sip_message_set_content_type(message, "no-slash"));
  EXPECT_FALSE(sip_message_set_from(message, "Lee <sip:a@h:>"));
  EXPECT_FALSE(sip_message_set_via(message, "SIP/2.0/UDP h:"));
  EXPECT_FALSE(sip_message_append_via(message, ""));
  EXPECT_FALSE(sip_message_set_body_mime(message, ""));
  EXPECT_EQ(message, sip_message());

  ASSERT_TRUE(sip_message_set_from(message, "<sip:a@h>;tag=1"));
  // A message holds one From, so a second is refused and the first tag stays.
  EXPECT_FALSE(sip_message_set_from(message, "<sip:a@h>;tag=2"));
  EXPECT_EQ(sip_message_from_tag(message), "1");
}

TEST(SipMessage, RepeatedHeadersAreFoundInOrder) {
  sip_message message;
  sip_message_set_header(message, "Other", "x");
  sip_message_set_header(message, " supported ", " b ");
  sip_message_set_topheader(message, "Supported", "a");
  std::string values;
  // Each call resumes after the header it is given, and null starts at the top.
  // `sip_message_set_topheader` put its value first, hence "ab" and not "ba".
  for (const sip_header* header = nullptr;
       (header = sip_message_header_get_byname(message, "SUPPORTED", header));) {
    values += header->value;
  }
  EXPECT_EQ(values, "ab");
  EXPECT_EQ(sip_message_header_value(message, "Support"), "");
}

TEST(SipMessage, SourceIsNotedInTheTopViaOfARequest) {
  sip_message message{.sip_method = "BYE"};
  EXPECT_FALSE(sip_message_fix_last_via_header(message, "192.0.2.1", 5070));
  ASSERT_TRUE(sip_message_set_via(message, "SIP/2.0/UDP below;rport"));
  // Appending places the new Via ahead of the one already there, so index 0 is the top.
  ASSERT_TRUE(sip_message_append_via(message, "SIP/2.0/UDP top;rport"));
  EXPECT_TRUE(sip_message_fix_last_via_header(message, "192.0.2.1", 5070));
  // The bare rport receives the source port, and received is added after it.
  EXPECT_EQ(sip_via_to_str(message.vias[0]), "SIP/2.0/UDP top;rport=5070;received=192.0.2.1");
  EXPECT_EQ(sip_via_to_str(message.vias[1]), "SIP/2.0/UDP below;rport");
}

TEST(SipBody, MimePartsRewrite) {
  // The written part starts with its content type and uses CRLF for header lines, while the body's
  // own line end is left alone. Unlike in a whole message, a folded header line is refused here.
  expect_rewrites(sip_body_parse_mime,
                  [](const sip_body& body) { return sip_body_to_str(body).value_or(""); },
                  {
                      {"X-Info:  a b \nCONTENT-TYPE: text/plain\n\nhello\n",
                       "content-type: text/plain\r\nX-Info: a b\r\n\r\nhello\n"},
                      {"A: b\r\n\r\n"},
                      {"\r\nhello", refused},
                      {"A:\r\n\r\nhello", refused},
                      {"A\r\nB: c\r\n\r\nhello", refused},
                      {"A: b\r\n c\r\n\r\nhello", refused},
                      {"A: b\r\n", refused},
                      {"Content-Type: text\r\n\r\nhello", refused},
                      {std::string_view("A: b\0c\r\n\r\nhello", 16), refused},
                  });
}

}  // namespace
}  // namespace fxsipd
