/*
 * Feeds whole datagrams to the message parsers and checks the records, the refusals and the log
 * lines that tell which stage failed. Small helpers build a request around the headers under test
 * and capture stdout during a parse. `sip_message_parse` and `sip_message_parse2` differ in how
 * strict they are, while `sip_message_read` can also keep a broken request with the status code to
 * refuse it with. The tests move from the start line through headers to bodies, and end with round
 * trips and refusals.
 */
#include "sip/parser.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace fxsipd {
namespace {

using namespace std::literals;
using texts = std::vector<std::string>;

// Adds the line end of the last header and the blank line itself, so callers pass headers without
// a trailing CRLF.
std::string request(std::string_view headers, std::string_view body = "") {
  return concat({"INFO sip:a@h SIP/2.0\r\n", headers, "\r\n\r\n", body});
}

// Pairs the parser's result with what it printed, because the result alone does not tell which
// stage refused a datagram.
struct outcome {
  std::optional<sip_message> message;
  std::string log;
};

// GoogleTest allows one stdout capture at a time, so this must not be called while another is
// open.
outcome parse(std::string_view datagram) {
  testing::internal::CaptureStdout();
  auto message = sip_message_parse(datagram);
  return {std::move(message), testing::internal::GetCapturedStdout()};
}

texts bodies_of(const sip_message& message) {
  texts bodies;
  for (const sip_body& body : message.bodies) bodies.push_back(body.body);
  return bodies;
}

TEST(SipParser, CompactNamesFoldsAndAnyLineEnd) {
  // The same message is built with each line end, and one set of expectations has to hold for all
  // three.
  for (const std::string_view end : {"\r\n", "\n", "\r"}) {
    std::string datagram;
    // The line that starts with a tab continues the To header before it, which is where the to-tag
    // of 2 comes from. The final empty string produces the blank line that ends the headers.
    for (const char* line : {"PING sip:a@h SIP/3.0", "v: SIP/2.0/UDP h;branch=b1, SIP/2.0/UDP g",
                             "f: <sip:a@h>;tag=1", "T : <sip:b@h>", "\t;tag=2", "i:7@h", "m: *",
                             "CSEQ: 9 PING", "e: gzip", "c: text/plain", "l: 1", ""}) {
      datagram += concat({line, end});
    }
    const sip_message message = sip_message_parse(datagram + " ").value();
    EXPECT_EQ(message.sip_method, "PING");
    EXPECT_EQ(message.req_uri.username, "a");
    EXPECT_EQ(message.sip_version, "SIP/3.0");
    // One header line with a comma gives two Vias, and the branch is read from the first.
    EXPECT_EQ(message.vias.size(), 2u);
    EXPECT_EQ(sip_message_branch(message), "b1");
    EXPECT_EQ(sip_message_from_tag(message), "1");
    EXPECT_EQ(sip_message_to_tag(message), "2");
    EXPECT_EQ(message.call_id, (sip_call_id{"7", "h"}));
    EXPECT_EQ(sip_message_cseq_method(message), "PING");
    EXPECT_EQ(message.contacts.size(), 1u);
    EXPECT_EQ(message.content_encodings, texts{"gzip"});
    // Every header, compact or not, went to a field of its own, so none is left in the general
    // list.
    EXPECT_TRUE(message.headers.empty());
    EXPECT_EQ(bodies_of(message), texts{" "});  // a body is never a fold
  }
}

TEST(SipParser, StatusLine) {
  const auto busy = sip_message_parse("sip/2.0 486 Busy Here\r\nCSeq: 1 INVITE\r\n\r\n").value();
  EXPECT_EQ(busy.status_code, 486);
  EXPECT_EQ(busy.reason_phrase, "Busy Here");
  // With no Content-Length and no body, the length is filled in as "0".
  EXPECT_EQ(busy.content_length, "0");
  EXPECT_TRUE(sip_message_is_response_for(busy, "INVITE"));
  // The reason phrase may be empty, but the space before it is required: the next test refuses the
  // same line without it.
  EXPECT_EQ(sip_message_parse("SIP/2.0 200 \r\nA: b\r\n\r\n").value().reason_phrase, "");
}

TEST(SipParser, BadStartLineIsRefused) {
  // The status must be exactly three digits. 4294967496 is 2^32 + 200, so a number cut to 32 bits
  // would pass for 200.
  for (const std::string_view line :
       {"", "SIP/2.0 200", "SIP/2.0 OK 200", "SIP/2.0 486x Busy", "SIP/2.0 20 OK",
        "SIP/2.0 4294967496 OK", " BYE sip:a@h SIP/2.0", "BYE", "BYE sip:a@h", "BYE sip:a@h ",
        "BYE sip:h:12345678 SIP/2.0", "BYE <sip:a@h> SIP/2.0", "\r\nBYE sip:a@h SIP/2.0"}) {
    // The Subject line has several spaces, so a parser that looked for missing parts of the start
    // line beyond its end would find some there.
    const outcome result = parse(concat({line, "\r\nSubject: a b c\r\n\r\n"}));
    EXPECT_FALSE(result.message) << line;
    EXPECT_TRUE(result.log.ends_with(": Could not parse start line of message.\n")) << line;
  }
}

TEST(SipParser, BadHeaderIsRefused) {
  // Compact and full names count as the same header, so `l` with `Content-Length` is a duplicate.
  // The sv suffix keeps the zero bytes, which would otherwise end the string. The last three
  // datagrams have no headers or lack the blank line after them.
  for (const std::string& datagram :
       {request("No colon\r\nA: b"), request(": b"), request("A: b\0c"sv),
        request("Via: SIP/2.0/UDP"), request("Allow: A,,B"), request("Allow: ,A"),
        request("l: 0\r\nContent-Length: 0"), request("From: <sip:a@h>\r\nf: <sip:a@h>"),
        request("c: a/b\r\nc: a/b"),
        // What cannot be written back as itself: the brackets that keep the comma within the
        // Route are lost, and a reference follows the IPv6 one.
        request("Route: <sip:p1><;a,<sip:p2>>"), request("Via: SIP/2.0/UDP [::1]:5060[::2]"),
        // A zero byte is read only as a quoted pair: this one follows an escaped backslash.
        request("To: \"a\\\\\0b\" <sip:b@h>"sv), "BYE sip:a@h SIP/2.0\r\n\r\n"s,
        "BYE sip:a@h SIP/2.0\r\nA: b\r\n"s, "BYE sip:a@h SIP/2.0\r\nA: b\r\n "s}) {
    const outcome result = parse(datagram);
    EXPECT_FALSE(result.message) << datagram;
    // The ending of the log proves that the start line was accepted and the headers were refused.
    EXPECT_TRUE(result.log.ends_with(": error in msg_header_parse().\n")) << datagram;
  }
}

TEST(SipParser, UnknownHeadersAreLowerCasedAndSplitAtCommas) {
  const std::string long_name(65, 'x');
  // Commas split a value unless they stand in quotes or in a closed pair of angle brackets:
  // `<a,b>` stays whole, but `c<d, e` gives two headers. Each character of a fold becomes one
  // space, so CR, LF, tab and space between a and b turn into four. A header with nothing after
  // its colon keeps the case of its name, and an empty To leaves no entry.
  const std::pair<std::string, texts> cases[] = {
      {"Supported: a , b,c", {"supported: a", "supported: b", "supported: c"}},
      {"K: a,", {"k: a"}},
      {R"(X: "a,\",b" c, d\", e)", {R"(x: "a,\",b" c)", R"(x: d\")", "x: e"}},
      {"X: <a,b>, c<d, e", {"x: <a,b>", "x: c<d", "x: e"}},
      {"Date: Sat, 1 May", {"date: Sat, 1 May"}},
      {"Server-Id: a,,\"", {"server-id: a,,\""}},
      // What does not read as a list is one value.
      {"X: ;;,,;;,;", {"x: ;;,,;;,;"}},
      {"X: a, \"b, c", {"x: a, \"b, c"}},
      {"Subject: a\r\n\t b\n c", {"subject: a    b  c"}},
      {"Bare:\r\nBlank: \r\nTo:", {"Bare: ", "blank: "}},
      {long_name + ": a,b", {long_name + ": a,b"}},
  };
  for (const auto& [received, expected] : cases) {
    const sip_message message = sip_message_parse(request(received)).value();
    texts lines;
    for (const sip_header& header : message.headers) lines.push_back(sip_header_to_str(header));
    EXPECT_EQ(lines, expected);
  }
}

TEST(SipParser, CommasWithinAContactDoNotSplitIt) {
  const auto message =
      sip_message_parse(request(R"(Contact: <sip:1,2@h>, "Lee, A" <sip:3@h>,*)")).value();
  // The counts must match before the elements are indexed, so this check ends the test on failure.
  ASSERT_EQ(message.contacts.size(), 3u);
  EXPECT_EQ(message.contacts[0].url.username, "1,2");
  EXPECT_EQ(message.contacts[1].displayname, "\"Lee, A\"");
}

TEST(SipParser, Bodies) {
  // The s suffix keeps the zero bytes, so this body shows that reading does not stop at the first
  // of them.
  const std::string event = "\x00\x07\x00\xa0"s;
  // The closing delimiter is left off so that each case can add it, with or without text after it,
  // or omit it.
  const std::string two_parts = "pre\r\n--b\r\nA: 1\r\n\r\none\r\n--b\r\nA: 2\r\n\r\n" + event;
  // The length of 1 is far below the size of the bodies used with it, yet both parts are read
  // whole: the boundary, not the length, ends a multipart body.
  constexpr const char* multipart = "c: Multipart/mixed;BOUNDARY=b\r\nl: 1";
  const struct {
    std::string_view headers;
    std::string body;
    texts bodies;
    // Set where the body cannot be read. Parts completed before the failure are still expected in
    // `bodies`, as in the case that keeps "one" but loses the unclosed second part.
    bool fails = false;
  } cases[] = {
      {"c: audio/telephone-event\r\nl: 4", event, {event}},
      {"c: application/sdp\r\nl: 2", "abc", {"ab"}},
      {"c: application/sdp", "abc", {"abc"}},
      {"c: text\r\nl: 3", "abc", {}},
      {multipart, two_parts + "--b--post", {"one\r\n", event}},
      {"c: multipart/mixed;boundary=\"b\"", "--b\nContent-Type: a/b\n\none--b--", {"one"}},
      {multipart, two_parts, {"one\r\n"}, true},
      {multipart, "--b--b--", {}, true},
      {multipart, "--b--b: 1\r\n\r\none\r\n--b--", {}, true},
      {multipart, "--bx--b--", {}, true},
      {"c: multipart/mixed", two_parts + "--b--", {}, true},
  };
  for (const auto& c : cases) {
    const std::string datagram = request(c.headers, c.body);
    SCOPED_TRACE(datagram);
    const outcome result = parse(datagram);
    // A broken body does not make `sip_message_parse` refuse the message; only the log shows it.
    ASSERT_TRUE(result.message);
    EXPECT_EQ(bodies_of(*result.message), c.bodies);
    EXPECT_EQ(result.log.ends_with(": error in msg_body_parse().\n"), c.fails);
    // The strict variant refuses the messages whose body failed above.
    EXPECT_EQ(sip_message_parse2(datagram).has_value(), !c.fails);
  }
}

TEST(SipParser, OnlyTheStrictVariantNeedsALength) {
  const std::string datagram = request("Content-Type: text/plain", "abc");
  // When the header is absent, the length is taken from the body, three bytes here.
  EXPECT_EQ(sip_message_parse(datagram).value().content_length, "3");
  EXPECT_FALSE(sip_message_parse2(datagram));
}

// The parties and the grammar of RFC 3261 section 25.1 at their most unusual, which RFC 4475 sends.
TEST(SipParser, WhatTheGrammarAllowsIsReadAndWrittenBack) {
  // The To line carries a zero byte as a quoted pair, so it needs the sv suffix to reach the
  // parser whole. The From header is folded twice, with its semicolon alone on a line.
  const std::string datagram = request(
      concat({"To: \"NUL:\\\0 \\\"\" <sip:b;c@h>;tag=1\r\n"sv,
              "UnknownHeaderWithUnusualValue: ;;,,;;,;\r\nf:\"x\"<sip:a@h>\r\n ;\r\n tag = 2"}));
  const sip_message message = sip_message_parse(datagram).value();
  EXPECT_EQ(message.to->displayname, "\"NUL:\\\0 \\\"\""sv);
  EXPECT_EQ(message.to->url.username, "b;c");
  EXPECT_EQ(sip_message_from_tag(message), "2");
  ASSERT_EQ(message.headers.size(), 1u);
  EXPECT_EQ(message.headers[0].value, ";;,,;;,;");
  const std::string written = sip_message_to_str(message).value();
  // The records are compared and not the texts, because folds and spacing need not survive
  // writing.
  EXPECT_EQ(sip_message_parse(written), message) << written;
}

// A request that its response can be built for (RFC 3261 section 8.2.6.2).
std::string answerable(std::string_view request_line, std::string_view headers,
                       std::string_view body = "") {
  // CSeq is left to the caller, because many of the cases below vary it.
  return concat({request_line,
                 "\r\nVia: SIP/2.0/UDP h:5099;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\n"
                 "To: <sip:b@h>\r\nCall-ID: c@h\r\n",
                 headers, "\r\n\r\n", body});
}

TEST(SipParser, RequestThatBreaksTheRulesIsKeptOnlyToBeRefused) {
  constexpr std::string_view options = "OPTIONS sip:b@h SIP/2.0";
  constexpr std::string_view cseq = "CSeq: 1 OPTIONS";
  // Marks a case in which no message comes back. The refusal is then expected to be 0, which is
  // why the check below raises -1 to 0.
  constexpr int nothing = -1;
  // A refusal of 0 means the request is accepted; otherwise it is the status code to answer with.
  // 4294967295 is the largest CSeq number accepted, and one more is refused. The length 4294967299
  // is 2^32 + 3, so cut to 32 bits it would match the three-byte body. Bytes beyond the stated
  // length do no harm, but a body shorter than stated gets a 400.
  const struct {
    std::string datagram;
    int refusal;
    bool parsed;  // by sip_message_parse, which knows the grammar alone
  } cases[] = {
      {answerable(options, cseq), 0, true},
      {answerable("OPTIONS  sip:b@h sip/2.0  ", cseq), 0, true},
      {answerable("OPTIONS sip:b@h SIP/7.0", cseq), 505, true},
      {answerable("OPTIONS sip:b@h SIP/2", cseq), 400, true},
      {answerable("OPTIONS sip:b@h; lr SIP/2.0", cseq), 400, true},
      {answerable("OPTIONS <sip:b@h> SIP/2.0", cseq), 400, false},
      {answerable("OPT<IONS sip:b@h SIP/2.0", "CSeq: 1 OPT<IONS"), 400, true},
      {answerable(options, "CSeq: 4294967295 OPTIONS"), 0, true},
      {answerable(options, "CSeq: 4294967296 OPTIONS"), 400, true},
      {answerable(options, "CSeq: 1 INVITE"), 400, true},
      {answerable(options, "CSeq: 1 OPTIONS\r\nAllow: A,,B"), 400, false},
      {answerable(options, "CSeq: 1 OPTIONS\r\nCSeq: 2 OPTIONS"), 400, false},
      // RFC 3261 section 18.3.
      {answerable(options, "CSeq: 1 OPTIONS\r\nl: 3", "abcd"), 0, true},
      {answerable(options, "CSeq: 1 OPTIONS\r\nl: 4", "abc"), 400, false},
      {answerable(options, "CSeq: 1 OPTIONS\r\nl: 4"), 400, false},
      {answerable(options, "CSeq: 1 OPTIONS\r\nl: -1", "abc"), 400, false},
      {answerable(options, "CSeq: 1 OPTIONS\r\nl: 4294967299", "abc"), 400, false},
      {answerable(options, "CSeq: 1 OPTIONS\r\nl: 3\r\nl: 2", "abc"), 400, false},
      // Without what its response must echo, nothing; and a response is never answered.
      {"OPTIONS sip:b@h SIP/7.0\r\nCSeq: 1 OPTIONS\r\n\r\n", nothing, true},
      {request("Allow: A,,B\r\nCSeq: 1 INFO"), nothing, false},
      {"SIP/2.0 200 OK\r\nCSeq: 1 OPTIONS\r\nl: 4\r\n\r\nabc", nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datagram);
    // Keeps the parsers' messages out of the test output. The captured text is dropped below, and
    // that call must come before the next round opens a new capture.
    testing::internal::CaptureStdout();
    const sip_reading reading = sip_message_read(c.datagram);
    EXPECT_EQ(sip_message_parse(c.datagram).has_value(), c.parsed);
    testing::internal::GetCapturedStdout();
    // The message is kept even when the refusal is 400, since the response takes its headers from
    // it.
    EXPECT_EQ(reading.message.has_value(), c.refusal != nothing);
    EXPECT_EQ(reading.refusal, std::max(c.refusal, 0));
  }

  // What breaks the grammar in the parties is passed over, so that the refusal still names them.
  const sip_reading reading = sip_message_read(
      concat({options,
              "\r\nVia: SIP/2.0/UDP h:5099;;,;,,\r\nFrom: sip:a@h;;tag=1\r\nTo: \"B <sip:b@h>\r\n",
              "Call-ID: c@h\r\nf: <sip:c@h>\r\n", cseq, "\r\n\r\n"}));
  EXPECT_EQ(reading.refusal, 400);
  ASSERT_TRUE(reading.message);
  // The run of stray separators after the port is dropped and the Via survives.
  EXPECT_EQ(sip_via_to_str(reading.message->vias.at(0)), "SIP/2.0/UDP h:5099");
  // The first From stands although a second follows, and its tag is found behind the doubled
  // semicolon.
  EXPECT_EQ(sip_from_to_str(*reading.message->from), "<sip:a@h>;tag=1");
  // The unclosed quote costs the display name but not the address.
  EXPECT_EQ(sip_to_to_str(*reading.message->to), "<sip:b@h>");
}

}  // namespace
}  // namespace fxsipd
