// Where a CCP message is cut. The scenarios show the whole ones.
#include "line/ccp.h"

#include <gtest/gtest.h>

namespace fxsipd {
namespace {

TEST(ccp, state_report_is_cut_at_511_characters) {
  const std::string head = "STATE CCP/1.0\nphone-state: IDLE\n";
  // The head has 32 characters, so 477 are left for the text once two are kept for the closing
  // newlines.
  const std::string fitting(511 - head.size() - 2, 'x');
  EXPECT_EQ(build_state_message("IDLE", fitting), head + fitting + "\n\n");
  // With a longer text the cut takes the closing newlines too: 32 + 477 + 2 = 511.
  EXPECT_EQ(build_state_message("IDLE", std::string(600, 'x')), head + fitting + "xx");
}

TEST(ccp, body_of_a_call_record_is_cut_at_255_characters_and_still_ended) {
  const std::string head = "info-type: CDR\ndirection: OUT\nnumber: 1001\nname: ";
  // The first line does not count towards the 255. The 49 characters of head leave 206 for the
  // name, and the start and duration lines are lost.
  EXPECT_EQ(build_cdr("OUT", "1001", std::string(255, 'x'), 1, 12),
            "INFO CCP/1.0\n" + head + std::string(255 - head.size(), 'x') + "\n");
}

TEST(ccp, call_record_has_a_start_after_2038) {
  // This start is above 2147483647, so a signed 32-bit number could not hold it.
  EXPECT_EQ(build_cdr("OUT", "1001", "", 4'000'000'000, 12),
            "INFO CCP/1.0\ninfo-type: CDR\ndirection: OUT\nnumber: 1001\nname: \n"
            "start: 4000000000\nduration: 12\n\n");
}

}  // namespace
}  // namespace fxsipd
