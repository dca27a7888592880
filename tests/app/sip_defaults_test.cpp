#include "app/sip_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/options.h"
#include "sip/uri.h"
#include "support/temp_syscfg.h"
#include "transaction/sip_timer.h"

namespace fxsipd {
namespace {

struct key_case {
  std::string key;
  std::variant<int*, milliseconds*> target;
  int by_default;
  std::vector<std::pair<std::string, int>> values;
};

// The setting that the key stands for, which is then put back to its default.
int take_setting(const key_case& c) {
  if (int* const* plain = std::get_if<int*>(&c.target)) return std::exchange(**plain, c.by_default);
  milliseconds& duration = *std::get<milliseconds*>(c.target);
  return static_cast<int>(std::exchange(duration, milliseconds(c.by_default)).count());
}

TEST(SipDefaults, EachKeyHasItsRangeAndItsFallback) {
  // 4294977 s is 9704 ms, and 4295068 s is 100704 ms, to arithmetic that wraps at 32 bits.
  // clang-format off
  const key_case cases[] = {
      {"RETRANSMIT_T1", &retransmit_t1, 500,
       {{"199", 500}, {"200", 200}, {"2000", 2000}, {"2001", 500}, {"0x100", 256}, {"0400", 256},
        {"4294967596", 500}}},
      {"RETRANSMIT_T2", &retransmit_t2, 4000,
       {{"1999", 4000}, {"2000", 2000}, {"8000", 8000}, {"8001", 4000}}},
      {"NON_INVITE_TS_EXP", &non_invite_ts_exp, 32000,
       {{"1", 32000}, {"2", 2000}, {"180", 180000}, {"181", 32000}, {"4294977", 32000}}},
      {"INVITE_TS_EXP", &invite_ts_exp, 32000,
       {{"4", 180000}, {"5", 5000}, {"360", 360000}, {"361", 180000}, {"soon", 180000}}},
      {"UNANSWER_EXP", &unanswer_exp, 180000,
       {{"31", 32000}, {"33", 33000}, {"600", 600000}, {"601", 32000}, {"4295068", 32000}}},
      {"UNANSWER_FW_EXP", &unanswer_fw_exp, 30000,
       {{"4", 30000}, {"5", 5000}, {"600", 600000}, {"601", 30000}, {"-10", 30000}}},
      {"CALLEE_UNANSWER_EXP", &gi_caller_drop_call_exp, 0,
       {{"15", 0}, {"16", 16000}, {"2147483", 2147483000}, {"2147484", 0}, {"4295068", 0}}},
      {"SIP_KEEPALIVE_INTERVAL", &keepalive_exp, 10,
       {{"0", 10}, {"1", 1}, {"600", 600}, {"601", 10}}},
  };
  // clang-format on
  temp_syscfg store;
  for (key_case c : cases) {
    c.values.emplace_back("", c.by_default);
    for (const auto& [text, expected] : c.values) {
      SCOPED_TRACE(c.key + "=" + text);
      store.write(c.key + "=" + text);
      set_sip_default_value();
      EXPECT_EQ(take_setting(c), expected);
      for (const key_case& other : cases)
        EXPECT_EQ(take_setting(other), other.by_default) << other.key;
    }
  }
}

TEST(SipDefaults, OnlyTheValueOneLeavesThePoundUnescaped) {
  temp_syscfg store;
  for (const std::string value : {"", "0", "01", "11", "1"}) {
    store.write("SIP_MSG_POUND_AS_POUND=" + value);
    set_sip_default_value();
    EXPECT_EQ(sip_uri_escape_userinfo("21#"), value == "1" ? "21#" : "21%23") << value;
  }
}

TEST(SipDefaults, TheSummaryShowsAnAbsentKeyAsMinusOne) {
  const temp_syscfg store("RETRANSMIT_T2=1\nINVITE_TS_EXP=32\n");
  testing::internal::CaptureStderr();
  set_sip_default_value();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.ends_with("t1=-1 t2=4000 iv_ts=32000 non_iv_ts=-1 unanswer_exp=180000\n")) << log;
}

}  // namespace
}  // namespace fxsipd
