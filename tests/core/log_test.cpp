#include "core/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace fxsipd {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(Log, ALineSaysWhereItComesFrom) {
  const auto place = [](int line) {
    return "log_test.cpp:" + std::to_string(line) + ":TestBody():";
  };
  CaptureStderr();
  const int line = __LINE__;
  LOG_MSG("fixed");
  LOG_FMT("n=%d %.*s\n", 7, LOG_VIEW(std::string_view("viewed").substr(0, 4)));
  LOG_TRACE("plain");
  EXPECT_EQ(GetCapturedStderr(), "\033[1;32m" + place(line + 1) + "\033[m\t\tfixed\n" +
                                     "\033[1;32m" + place(line + 2) + "\033[m\n\tn=7 view\n" +
                                     place(line + 3) + "plain\n");
}

TEST(Log, ALineOfAnyLengthIsWholeAndErrnoSurvives) {
  const std::string cause = ": Broken pipe";
  for (const size_t length : {2046U, 2047U, 2048U, 2049U, 70000U}) {
    const std::string text(length - cause.size(), 'x');
    testing::internal::CaptureStdout();
    errno = EPIPE;
    LOG_OUT("%s: %m", text.c_str());
    const int after = errno;
    EXPECT_TRUE(testing::internal::GetCapturedStdout() == text + cause + "\n") << length;
    EXPECT_EQ(after, EPIPE);
  }
}

}  // namespace
}  // namespace fxsipd
