#include <gtest/gtest.h>

#include "core/text.h"
#include "sip/message.h"

namespace fxsipd {
namespace {

using namespace std::literals;

const std::string parties = "From: <sip:a@h>\r\nTo: <sip:b@h>\r\n";

sip_message received(std::string_view headers = "") {
  return sip_message_parse(concat({"INFO sip:b@h SIP/2.0\r\n", parties, headers, "\r\n"})).value();
}

TEST(SipWriter, HeadersHaveOneOrderWhateverOrderTheyCameIn) {
  const std::string_view groups[] = {
      "Via: SIP/2.0/UDP h1\r\nVia: SIP/2.0/UDP h2\r\n",
      "Record-Route: <sip:p1;lr>\r\nRecord-Route: <sip:p2;lr>\r\n",
      "Route: <sip:p3;lr>\r\nRoute: <sip:p4;lr>\r\n",
      "From: <sip:a@h>;tag=1\r\n",
      "To: <sip:b@h>\r\n",
      "Call-ID: 1@h\r\n",
      "CSeq: 1 INVITE\r\n",
      "Contact: <sip:a@h>\r\nContact: *\r\n",
      "Authorization: Digest realm=\"1\", nonce=\"n\"\r\n",
      "WWW-Authenticate: Digest realm=\"2\", nonce=\"n\"\r\n",
      "Proxy-Authenticate: Digest realm=\"3\", nonce=\"n\"\r\n",
      "Proxy-Authorization: Digest realm=\"4\", nonce=\"n\"\r\n",
      "max-forwards: 70\r\nexpires: 5\r\n",
      "Allow: INVITE, ACK\r\n",
      "Content-Type: application/sdp\r\n",
      "Content-Encoding: gzip, tar\r\n",
      "Mime-Version: 1.0\r\n",
      "Call-Info: <http://1>\r\nCall-Info: <http://2>\r\n",
      "Alert-Info: <http://3>\r\n",
      "Error-Info: <http://4>\r\n",
      "Accept: a/b, c/d\r\n",
      "Accept-Encoding: gzip, tar;q=0\r\n",
      "Accept-Language: da, en\r\n",
      "Content-Length: 0\r\n",
  };
  std::string in_order, reversed;
  for (const std::string_view group : groups) {
    in_order += group;
    reversed.insert(0, group);
  }
  for (const std::string start : {"INVITE sip:b@h SIP/2.0\r\n", "SIP/2.0 180 Ringing\r\n"}) {
    EXPECT_EQ(sip_message_to_str(sip_message_parse(start + reversed + "\r\n").value()),
              start + in_order + "\r\n");
  }
}

TEST(SipWriter, EveryWriteShowsTheMessageAsItStands) {
  sip_message message = received("Route: <sip:p1>\r\nRecord-Route: <sip:p2>\r\n");
  EXPECT_TRUE(contains(sip_message_to_str(message).value(), "\nRoute: <sip:p1>"));
  sip_from_set_tag(*message.to, "9");
  EXPECT_EQ(sip_message_to_str_route(message, /*no_route=*/true),
            "INFO sip:b@h SIP/2.0\r\nRecord-Route: <sip:p2>\r\nFrom: <sip:a@h>\r\n"
            "To: <sip:b@h>;tag=9\r\nContent-Length: 0\r\n\r\n");
}

TEST(SipWriter, LengthIsCountedAndPaddedToFiveColumns) {
  const std::pair<size_t, const char*> cases[] = {{0, "    0"}, {263, "  263"}, {100000, "100000"}};
  for (const auto& [size, length] : cases) {
    sip_message message = received();
    message.content_length = "7";  // as received, which the writer does not take
    const std::string body(size, '\0');
    sip_message_set_body(message, body);
    EXPECT_TRUE(sip_message_to_str(message).value().ends_with(
        concat({parties, "Content-Length: ", length, "\r\n\r\n", body})))
        << size;
  }
}

TEST(SipWriter, MimePartsGetTheFixedBoundary) {
  sip_message message = received("Mime-Version: 1.0\r\n");
  ASSERT_TRUE(sip_message_set_body_mime(message, "Content-Type: a/b\r\n\r\none\r\n"));
  sip_message_set_body(message, "two");
  EXPECT_TRUE(sip_message_to_str(message).value().ends_with(
      "Content-Length:    49\r\n\r\n--++\r\ncontent-type: "
      "a/b\r\n\r\none\r\n--++\r\ntwo--++--\r\n"));
}

TEST(SipWriter, TelephoneEventSurvivesBothWays) {
  const std::string event = "\x00\x07\x00\xa0"s;
  sip_message message = received("Content-Type: audio/telephone-event\r\n");
  message.content_length = "4";
  EXPECT_FALSE(sip_message_to_str2(message));
  sip_message_set_body(message, event + "more");
  const std::string datagram = sip_message_to_str2(message).value();
  EXPECT_TRUE(datagram.ends_with("Content-Length:     4\r\n\r\n" + event));
  EXPECT_EQ(sip_message_body(sip_message_parse(datagram).value()), event);
}

void make_response(sip_message& message, int status_code, std::optional<std::string> reason) {
  message.sip_method.clear();
  message.status_code = status_code;
  message.reason_phrase = std::move(reason);
}

void expect_unwritable(std::initializer_list<void (*)(sip_message&)> changes) {
  for (const auto& change : changes) {
    sip_message message = received();
    ASSERT_TRUE(sip_message_to_str(message));
    change(message);
    EXPECT_EQ(sip_message_to_str(message), std::nullopt) << "case " << &change - changes.begin();
  }
}

TEST(SipWriter, IncompleteMessageFails) {
  expect_unwritable({
      [](sip_message& m) { m.to.reset(); },
      [](sip_message& m) { m.from.reset(); },
      [](sip_message& m) { m.req_uri = {}; },
      [](sip_message& m) { make_response(m, 99, "Low"); },
      [](sip_message& m) { make_response(m, 700, "High"); },
      [](sip_message& m) { make_response(m, 200, std::nullopt); },
      [](sip_message& m) { m.vias.emplace_back(); },
      [](sip_message& m) {
        m.accepts.assign({{}, {"a", "b"}});
      },
  });
}

// Whatever is read is written, and reads back as itself.
TEST(SipWriter, WritesWhatWasRead) {
  const struct {
    std::string_view received;
    std::string_view written;
  } cases[] = {
      {"To: sip:b", "To: <sip:b>\r\n"},
      {"To: ab:cd;tag=1", "To: <ab:cd>;tag=1\r\n"},
      {"Contact: sip:c", "Contact: <sip:c>\r\n"},
      {"Route: <sip:p>;lr, sip:q", "Route: <sip:p>;lr\r\nRoute: <sip:q>\r\n"},
      {"Content-Type: a/b;c", "Content-Type: a/b ;c\r\n"},
      {"Accept: a/b;c, d/e", "Accept: a/b ;c, d/e\r\n"},
      {"Allow: A, B\r\nAllow: C", "Allow: A, B, C\r\n"},
      // On one line the quotes would join the two.
      {"Content-Encoding: a\"b\r\nContent-Encoding: c\"d",
       "Content-Encoding: a\"b\r\nContent-Encoding: c\"d\r\n"},
  };
  for (const auto& [received, written] : cases) {
    const std::string datagram =
        concat({"INFO sip:b@h SIP/2.0\r\nFrom: <sip:a@h>\r\n", received, "\r\n\r\n"});
    sip_message message = sip_message_parse(datagram).value();
    if (!message.to) sip_message_set_to(message, "<sip:b@h>");
    const auto text = sip_message_to_str(message);
    ASSERT_TRUE(text) << received;
    EXPECT_TRUE(contains(*text, concat({"\r\n", written}))) << *text;
    EXPECT_EQ(sip_message_parse(*text), message) << received;
  }
}

TEST(SipWriter, NoValueCanBreakOutOfItsPlace) {
  expect_unwritable({
      [](sip_message& m) {
        const sip_uri target = sip_uri_parse("sip:h?Replaces=1%0D%0AVia:%20x").value();
        sip_message_set_header(m, "Replaces", sip_uri_param_value(target.headers, "replaces"));
      },
      [](sip_message& m) { sip_message_set_header(m, "A", "b\0c"sv); },
      [](sip_message& m) { m.from->displayname = "a\nb"; },
      [](sip_message& m) { m.to->url.host = "h>;tag=1"; },
      [](sip_message& m) { m.req_uri.host = "h SIP/2.0"; },
      [](sip_message& m) { make_response(m, 200, "OK\rA: b"); },
      // A comma that brackets hid when the route was read would now separate two.
      [](sip_message& m) { m.routes.push_back(sip_from_parse("<sip:p1><;a,<sip:p2>>").value()); },
      [](sip_message& m) { sip_body_set_header(m.bodies.emplace_back(), "A", "b\r\nC: d"); },
  });
}

}  // namespace
}  // namespace fxsipd
