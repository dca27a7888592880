/*
 * Checks the STUN codec against literal bytes, then sends one full message through encoder and
 * parser. Datagrams are assembled from hex text and two small builders, so a test can break one
 * part and leave the rest valid. stunBuildReqSimple() leaves its id behind for
 * stunAnswersLastRequest(), which makes the order of those calls matter. The parser gives its
 * reason for a refusal on stdout, so the tests capture that stream around the call. The last tests
 * cover server names and generated credentials.
 */
#include "net/stun.h"

#include <gtest/gtest.h>

#include "net/bytes.h"
#include "net/stun_helpers.h"
#include "support/fake_clock.h"

namespace fxsipd {
namespace {

const std::string MAPPED = hex("0001 0008 0001 13c4 c0a80102");

// The length field counts the attributes alone, not the 20 bytes of header, and it matches what is
// passed in. A wrong total therefore has to be made outside, as in response(MAPPED) + "x".
std::string response(const std::string& attributes) {
  return hex("0101") + be16(attributes.size()) + "0123456789abcdef" + attributes;
}

// The declared size is true, so a refusal comes from the rules of the type itself. The filler 'x'
// is 0x78, which is what an address attribute then shows as its family.
std::string attribute(uint16_t type, size_t size) {
  return be16(type) + be16(size) + std::string(size, 'x');
}

TEST(Stun, BindingRequestHasItsOwnRandomId) {
  const stun_msg first = stunBuildReqSimple();
  const std::string id(text_of(first.header.id));
  EXPECT_EQ(stunEncodeMessage(first), hex("0001 0008") + id + hex("0003 0004 00000000"));
  // Unequal halves rule out an id made of one 8-byte value written twice.
  EXPECT_NE(id.substr(0, 8), id.substr(8));

  const stun_msg second = stunBuildReqSimple("bob", true, false, 7);
  // The last argument replaces the first byte of the id, so the comparison of the random part
  // starts at byte 1.
  EXPECT_EQ(second.header.id[0], 7);
  EXPECT_NE(text_of(second.header.id).substr(1), id.substr(1));
  // Skips the 20-byte header, whose id is random. "bob" is padded with a zero to 4 bytes and the
  // padding is counted in its length; the password given to the encoder adds the 20-byte integrity
  // attribute.
  EXPECT_EQ(
      stunEncodeMessage(second, "pass").substr(20),
      hex("0003 0004 00000002 0006 0004") + "bob" + hex("00 0008 0014") + "tgna-wil-dguryjycihq");
}

TEST(Stun, OnlyAResponseToTheLastRequestCounts) {
  stun_msg answer{.header = {.type = STUN_BINDING_RESPONSE}};
  EXPECT_FALSE(stunAnswersLastRequest(answer));  // An id of zeros, perhaps before any request.
  const stun_msg request = stunBuildReqSimple();
  answer.header.id = request.header.id;
  EXPECT_TRUE(stunAnswersLastRequest(answer));
  // The request carries the right id but is no response: type and id must both fit.
  EXPECT_FALSE(stunAnswersLastRequest(request));
  // Called for its side effect: the new id displaces the remembered one, so the earlier answer no
  // longer counts.
  stunBuildReqSimple();
  EXPECT_FALSE(stunAnswersLastRequest(answer));
}

TEST(Stun, ReadsTheMappedAddressAndKeepsWhatCameBeforeAFault) {
  const stun_address expected{.port = 5060, .address = 0xC0A80102};
  stun_msg msg;
  // An unknown type from 0x8000 up is optional and is skipped. Its 5 bytes are followed directly
  // by the next attribute, with no padding between them.
  EXPECT_TRUE(stunParseMessage(response(attribute(0x8020, 5) + MAPPED), msg));
  EXPECT_EQ(msg.mappedAddress, expected);
  EXPECT_EQ(text_of(msg.header.id), "0123456789abcdef");

  // An unknown type below 0x8000 must be understood, so parsing fails, but the address read before
  // it stays in msg.
  EXPECT_FALSE(stunParseMessage(response(MAPPED + attribute(0x0020, 8)), msg));
  EXPECT_EQ(msg.mappedAddress, expected);

  // One byte too many contradicts the length in the header. The header has been read by then, the
  // attributes have not; the missing address also shows that parsing clears what msg held from the
  // call before.
  EXPECT_FALSE(stunParseMessage(response(MAPPED) + "x", msg));
  EXPECT_EQ(msg.header.type, STUN_BINDING_RESPONSE);
  EXPECT_FALSE(msg.mappedAddress);
}

TEST(Stun, RefusesMalformedMessagesAndSaysWhy) {
  // Sizes sit just past a limit where there is one: 19 bytes is one short of a header, 21 one more
  // than an integrity value. In the SIP text, bytes 2 and 3 are "TI", read as length 0x5449
  // (21577). A trailing "x" or "8000 00" is too short for the 4 bytes of type and length that
  // start an attribute.
  const std::pair<std::string, const char*> cases[] = {
      {response("").substr(0, 19), "Bad message"},
      {"OPTIONS sip:a@b SIP/2.0\r\n\r\n", "length doesn't match message size"},
      {response(MAPPED + "x"), "claims attribute is larger"},
      {response(MAPPED + hex("8000 00")), "claims attribute is larger"},
      {response(MAPPED.substr(0, 11)), "claims attribute is larger"},
      {response(attribute(1, 7)), "hdrlen wrong for Address\nproblem parsing MappedAaddress"},
      {response(hex("0004 0008 0002 0000 00000000")), "ipv6 not supported"},
      {response(attribute(11, 8)), "bad address family: 78"},
      {response(attribute(3, 3)), "Incorrect size for ChangRequest"},
      {response(attribute(6, 256)), "String is too large"},
      {response(attribute(7, 5)), "Bad length string 5"},
      {response(attribute(8, 21)), "MessageIntegrity must be 20 bytes"},
      {response(attribute(9, 3)), "head on Error too large"},
      {response(attribute(9, 260)), "head on Error too large"},
      {response(attribute(10, 6)), "problem parsing UnknownAttribute"},
      {response(attribute(10, 20)), "problem parsing UnknownAttribute"},
  };
  for (const auto& [datagram, reason] : cases) {
    stun_msg msg;
    // The capture must be ended by GetCapturedStdout() before the next round starts another, so
    // nothing between the two may leave the loop.
    testing::internal::CaptureStdout();
    const bool parsed = stunParseMessage(datagram, msg);
    EXPECT_PRED2(contains, testing::internal::GetCapturedStdout(), reason);
    EXPECT_FALSE(parsed) << reason;
  }
}

TEST(Stun, EveryAttributeParsesBackAndNoTraceShowsThePassword) {
  // The username and password are 4 and 8 bytes long, so the encoder adds no padding that would
  // come back as part of the text.
  const stun_msg msg{.mappedAddress = stun_address{1, 0x0A000001},
                     .responseAddress = stun_address{2, 2},
                     .changeRequest = 6,
                     .sourceAddress = stun_address{3, 3},
                     .changedAddress = stun_address{4, 4},
                     .username = "user",
                     .password = "hunter22",
                     .errorCode = stun_error{4, 20, "Unknown"},
                     .unknownAttributes = std::vector<uint16_t>{0x20, 0x21, 0x22},
                     .reflectedFrom = stun_address{65535, 0xFFFFFFFF}};
  stun_msg back;
  testing::internal::CaptureStdout();
  const std::string datagram = stunEncodeMessage(msg, "hunter22", true);
  const bool parsed = stunParseMessage(datagram, back, true);
  const std::string trace = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(parsed);
  // The error is 4 bytes plus the 7 of "Unknown", hence 000b, with 4 and 20 as 04 14. Three
  // unknown types fill 6 bytes, so the last is repeated to reach 8.
  EXPECT_TRUE(contains(
      datagram, hex("0009 000b 0000 04 14") + "Unknown" + hex("000a 0008 0020 0021 0022 0022")));
  // Length and integrity exist only in the parsed message. Both are checked and reset here, before
  // the comparison of the whole structures, which would fail on them.
  EXPECT_EQ(std::exchange(back.header.length, 0), datagram.size() - 20);
  EXPECT_TRUE(std::exchange(back.messageIntegrity, std::nullopt));
  EXPECT_TRUE(back == msg);
  EXPECT_PRED2(contains, trace, "mappedAddress is 10.0.0.1:1\n");
  // Looks for a part of the password, so that a shortened one in the trace is found too.
  EXPECT_FALSE(contains(trace, "hunter"));
}

TEST(StunHelpers, ServerNames) {
  // 0xFFFF marks a name that must be refused. A port with a stray letter falls back to 3478, while
  // 1023 and 65535 lie just outside the accepted range. 4294970774 is 2^32 + 3478 and would pass
  // as 3478 if it wrapped at 32 bits.
  const std::pair<const char*, uint16_t> cases[] = {
      {"10.0.0.1", 3478},        {"10.0.0.1:1024", 1024},    {"10.0.0.1:12x", 3478},
      {"10.0.0.1:1023", 0xFFFF}, {"10.0.0.1:65535", 0xFFFF}, {"10.0.0.1:4294970774", 0xFFFF},
  };
  for (const auto& [text, port] : cases) {
    stun_address address;
    EXPECT_EQ(stunParseServerName(text, address), port != 0xFFFF) << text;
    // A refusal still writes the result: port 0xFFFF and address 0.
    EXPECT_EQ(address, (stun_address{port, port != 0xFFFF ? 0x0A000001U : 0})) << text;
  }
}

TEST(StunHelpers, Credentials) {
  // Holds the time still: 6553f100 in the username is 1700000000 seconds in hex. The checks pass
  // over the eight characters between the address and the time.
  const fake_clock clock;
  const stun_credentials made = stunGetUserNameAndPassword({.address = 0x0A000001});
  EXPECT_EQ(hex(made.password), "tgna-wil-dguryjycihq");
  EXPECT_EQ(made.username.substr(0, 9), "0a000001:");
  EXPECT_EQ(made.username.substr(17), ":6553f100:" + made.password);
}

}  // namespace
}  // namespace fxsipd
