#include "core/md5.h"

#include <gtest/gtest.h>

namespace fxsipd {
namespace {

// From the test suite of RFC 1321.
TEST(Md5, DigestsThePiecesAsOneText) {
  EXPECT_EQ(md5_hex({}), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex({"message", {}, " ", "digest"}), "f96b697d7cb7938d525a2f31aaf161d0");
}

}  // namespace
}  // namespace fxsipd
