#include "core/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace fxsipd {
namespace {

TEST(Text, NumbersStopAtTheirLimitsInsteadOfWrapping) {
  const struct {
    std::string_view text;
    int decimal;
    int prefixed;
    std::optional<uint32_t> strict;
  } cases[] = {
      {"", 0, 0, {}},
      {"abc", 0, 0, {}},
      {"010", 10, 8, 10},
      {"0x1F", 0, 31, {}},
      {" +12;x", 12, 12, {}},
      {"-7", -7, -7, {}},
      {std::string_view("1234", 2), 12, 12, 12},
      {"4294967295", INT_MAX, INT_MAX, UINT32_MAX},
      {"4294967297", INT_MAX, INT_MAX, {}},
      {"-99999999999999999999", INT_MIN, INT_MIN, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_int(c.text), c.decimal);
    EXPECT_EQ(to_int_prefixed(c.text), c.prefixed);
    EXPECT_EQ(parse_decimal(c.text), c.strict);
  }
  EXPECT_EQ(parse_decimal("255", 255), 255U);
  EXPECT_EQ(parse_decimal("256", 255), std::nullopt);
}

TEST(Text, OnlyAsciiLettersHaveACase) {
  EXPECT_TRUE(iequals("Call-ID az", "cALL-id AZ"));
  EXPECT_FALSE(iequals("@[", "`{"));
  EXPECT_FALSE(iequals("\xc4", "\xe4"));
  EXPECT_TRUE(istarts_with("SIP/2.0", "sip/"));
  EXPECT_FALSE(istarts_with("SI", "sip/"));
}

TEST(Text, SplitsAndTrimsToTheVeryEnds) {
  std::string_view rest = "a,,b";
  for (const char* piece : {"a", "", "b", ""}) EXPECT_EQ(take_until(rest, ','), piece);
  EXPECT_EQ(trim(" \t a b\r\n"), "a b");
  EXPECT_EQ(trim(" \r\n"), "");
}

}  // namespace
}  // namespace fxsipd
