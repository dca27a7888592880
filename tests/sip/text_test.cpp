/*
 * Tests the helpers beneath the SIP parsers: a positional list, number reading, quoting, and the
 * search for tokens and line ends. The inputs sit at the edges, where a helper must report failure
 * and not return a wrong position or value.
 */
#include "sip/text.h"

#include <gtest/gtest.h>

#include "sip/list.h"

namespace fxsipd {
namespace {

TEST(SipList, PositionsOutOfRangeAppendOrFindNothing) {
  sip_list<int> list{1, 3};
  // Position 5 is past the end, so 4 is appended and the new size, 3, is returned.
  EXPECT_EQ(sip_list_add(list, 4, 5), 3);
  sip_list_add(list, 2, 1);
  sip_list_add(list, 0, 0);
  EXPECT_EQ(list, (sip_list<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(sip_list_get(list, -1), nullptr);
  EXPECT_EQ(sip_list_get(list, 5), nullptr);
  EXPECT_EQ(sip_list_remove(list, 5), -1);
  // Removal returns the remaining size, and later elements move down, so 2 is now at position 1.
  EXPECT_EQ(sip_list_remove(list, 1), 4);
  EXPECT_EQ(*sip_list_get(list, 1), 2);
}

TEST(SipText, NumberOutOfRangeIsMinusOne) {
  EXPECT_EQ(sip_atoi("abc"), 0);
  EXPECT_EQ(sip_atoi(" 12x"), 12);
  EXPECT_EQ(sip_atoi("12345678901"), -1);
  EXPECT_EQ(sip_atoi("-12345678901"), -1);
}

TEST(SipText, Quotes) {
  // The quote at index 2 is escaped, so the one at 4 is found. In the next line the backslash is
  // itself escaped, and the quote at 3 counts.
  EXPECT_EQ(sip_quote_find(R"(a\"b")"), 4u);
  EXPECT_EQ(sip_quote_find(R"(a\\"b")"), 3u);
  EXPECT_EQ(sip_quote_find(R"(a\")"), npos);
  EXPECT_EQ(sip_enquote("a\"b\\\r\n"), R"("a\"b\\  ")");
  EXPECT_EQ(sip_dequote(R"("a\"b\\")"), R"(a"b\)");
  EXPECT_EQ(sip_dequote(R"(a\b)"), R"(a\b)");
  EXPECT_EQ(sip_dequote(R"("a\")"), "a");
  // Only the outer quotes go; unlike `sip_dequote`, this leaves backslashes alone.
  EXPECT_EQ(sip_strdup_without_quote(R"("a\b")"), R"(a\b)");
  EXPECT_EQ(sip_strdup_without_quote("\""), "");
}

TEST(SipText, TokensAndLines) {
  std::string_view rest = "ab cd";
  EXPECT_EQ(sip_set_next_token(rest, ' '), "ab");
  EXPECT_EQ(rest, "cd");
  // No separator, an empty token, and a line end before the separator each fail.
  for (std::string_view bad : {"ab", " ab", "a\rb c"}) EXPECT_FALSE(sip_set_next_token(bad, ' '));

  // The result is the index just past the blank line, and the two line ends may differ in kind.
  EXPECT_EQ(sip_find_next_crlfcrlf("a\r\nb\n\r\nc"), 7u);
  EXPECT_EQ(sip_find_next_crlfcrlf("a\r\n b\r\n\r\n"), npos);
  EXPECT_EQ(sip_find_next_crlfcrlf("a\r\n"), npos);
}

}  // namespace
}  // namespace fxsipd
