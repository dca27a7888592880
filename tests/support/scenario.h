// The fixture of the scenario tests: a rig (rig.h) whose failures are the test's.
//
// A test ends its calls, and takes every SIP message that its peers get. The fixture checks the
// second, runs the clock on for an hour in which the daemon may only refresh and keep alive, and
// checks that it holds nothing any more.
//
// Options are globals, so each test case needs a process of its own, and a table of options is a
// TEST_P. ctest sees to that; by hand it is
//   scripts/sandbox build/asan/scenario_test --gtest_filter=suite.case
#pragma once

#include <gtest/gtest.h>

#include "support/rig.h"

namespace fxsipd {

class scenario : public testing::Test, public rig {
 protected:
  void SetUp() override;
  void TearDown() override;
};

template <class Case>
class scenario_with : public scenario, public testing::WithParamInterface<Case> {};

// Names the cases of INSTANTIATE_TEST_SUITE_P by their field `name`.
inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace fxsipd
