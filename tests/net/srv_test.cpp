#include "net/srv.h"

#include <gtest/gtest.h>

#include "core/address.h"
#include "net/bytes.h"

namespace fxsipd {
namespace {

using records = std::vector<std::string>;

std::string srv(std::string_view target, uint16_t priority, uint16_t port = 5060) {
  return dns_record("_sip._udp.test", DNS_SRV,
                    be16(priority) + be16(0) + be16(port) + dns_name(target));
}

std::string answer(const records& answers, const records& authorities = {},
                   const records& additionals = {}) {
  std::string bytes = hex("0001 8180 0001") + be16(answers.size()) + be16(authorities.size()) +
                      be16(additionals.size()) + dns_name("_sip._udp.test") + hex("0021 0001");
  for (const records& section : {answers, authorities, additionals}) {
    for (const std::string& record : section) bytes += record;
  }
  return bytes;
}

records rows(const SRV_RECORD& table) {
  records texts;
  for (const srv_row& row : table) {
    texts.push_back(row.target + " " + in_addr_to_str(row.address) + ":" +
                    std::to_string(row.port));
  }
  return texts;
}

TEST(Srv, TargetsAreSortedAndGetTheAddressOfTheirWholeName) {
  const std::string other_class = hex("00 0029 1000 00000000 0000");
  SRV_RECORD table;
  ASSERT_TRUE(srv_read_answer(
      table, answer({srv("c.test", 20), srv("a.test", 10, 5070), srv("", 0), srv("b.test", 20)},
                    {dns_record("b.test", DNS_A, hex("0a000009"))},
                    {dns_record("A.Test", DNS_A, hex("0a000001")),
                     dns_record("a.test.evil", DNS_A, hex("0a000042")),
                     dns_record("b.test", DNS_A, hex("0a0000")),
                     dns_record("c.test", DNS_A, hex("0a000003")), other_class})));
  reorder_record(table);
  EXPECT_EQ(rows(table), (records{"a.test 10.0.0.1:5070", "c.test 10.0.0.3:5060",
                                  "b.test 255.255.255.255:5060"}));
}

TEST(Srv, KeepsSixteenDistinctTargets) {
  records many;
  for (int i = 0; i < 17; ++i) many.push_back(srv("t" + std::to_string(i), 1));
  many.push_back(srv("T0", 1, 5099));
  SRV_RECORD table;
  ASSERT_TRUE(srv_read_answer(table, answer(many)));
  ASSERT_EQ(table.size(), 16U);
  EXPECT_EQ(table.front().port, 5099);
  EXPECT_EQ(table.back().target, "t15");
}

TEST(Srv, AMalformedAnswerIsAFailure) {
  const std::string whole = answer({srv("a.test", 1)}, {srv("b.test", 1)}, {srv("c.test", 1)});
  records cases = {
      answer({hex("c020")}),                                              // A name in a loop.
      answer({dns_record("x", DNS_SRV, hex("0001")), srv("a.test", 1)}),  // No room for a target.
      answer({dns_record("x", DNS_SRV, hex("0001 0000 13c4 c0ff"))}),     // A pointer to nowhere.
      answer({dns_record("x", DNS_SRV, hex("0001 0000 13c4 0161"))}) + '\0',  // Runs past its data.
  };
  for (size_t size = 0; size < whole.size(); ++size) cases.push_back(whole.substr(0, size));
  for (const std::string& bytes : cases) {
    SRV_RECORD table;
    EXPECT_FALSE(srv_read_answer(table, bytes)) << testing::PrintToString(bytes);
  }
}

TEST(Srv, TellsAddressesFromNames) {
  for (const char* text : {"1.2.3.4", "999.22.3.444", "1.2.3.4:5060"}) EXPECT_TRUE(is_ip(text));
  for (const char* text : {"", "1.2.3", "1.2.3.", "1.2222.3.4", "1.2.3.4444", "a.2.3.4"}) {
    EXPECT_FALSE(is_ip(text)) << text;
  }
}

}  // namespace
}  // namespace fxsipd
